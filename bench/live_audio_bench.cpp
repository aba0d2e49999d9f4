// What live sound costs next to the chip it plays: the chip alone, generating the viewer's tune at
// its own rate, and the whole path the audio device's thread takes for the same seconds of sound
// at the device's rate (the delayed chip taking the queued writes, resampling, volume). Both
// report the share of one core that real-time playing costs ("core_%").
#include <benchmark/benchmark.h>

#include <time.h>

#include <algorithm>
#include <cstdint>
#include <span>
#include <vector>

#include "pageview/resources.h"
#include "platform/host/audio/live_audio.h"
#include "platform/hw/opl2.h"
#include "platform/music/hsc_player.h"
#include "platform/timing.h"

namespace {

using vpc::Nanos;
using vpc::host::TimedWrite;

constexpr int kSeconds = 10;
constexpr Nanos kSecond = 1'000'000'000;

// The tune's register writes over kSeconds, stamped with the timer tick the player steps on.
const std::vector<TimedWrite>& TuneWrites() {
  static const std::vector<TimedWrite> writes = [] {
    std::vector<TimedWrite> out;
    Nanos now = 0;
    vpc::HscPlayer player([&](std::uint8_t reg, std::uint8_t value) { out.push_back({now, reg, value}); });
    player.Start(pageview::ModulePart());
    for (std::uint64_t tick = 0; (now = vpc::TickTime(tick)) < kSeconds * kSecond; ++tick) player.Step();
    return out;
  }();
  return writes;
}

// CPU time of this thread, in seconds.
double ThreadSeconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// The share of one core that playing `seconds` of sound in real time costs, in percent, from
// the CPU time the iterations took.
void ReportCoreShare(benchmark::State& state, double cpu_seconds, double seconds) {
  state.counters["core_%"] = 100 * cpu_seconds / (seconds * static_cast<double>(state.iterations()));
}

// The chip on its own at its own rate, each write on the sample its time falls on.
void BM_ChipAloneAtItsOwnRate(benchmark::State& state) {
  const std::vector<TimedWrite>& writes = TuneWrites();
  std::vector<std::int16_t> samples(static_cast<std::size_t>(vpc::Opl2::kNativeRate) * kSeconds);
  double cpu = 0;
  for (auto _ : state) {
    const double before = ThreadSeconds();
    vpc::Opl2 chip;
    std::size_t done = 0;
    for (const TimedWrite& write : writes) {
      const auto due = static_cast<std::size_t>(vpc::MulDiv(write.when, vpc::Opl2::kNativeRate, kSecond));
      if (due > done) chip.Generate(std::span(samples).subspan(done, due - done));
      done = std::max(done, due);
      chip.Write(write.reg, write.value);
    }
    chip.Generate(std::span(samples).subspan(done));
    benchmark::DoNotOptimize(samples.data());
    cpu += ThreadSeconds() - before;
  }
  ReportCoreShare(state, cpu, kSeconds);
}
BENCHMARK(BM_ChipAloneAtItsOwnRate)->Unit(benchmark::kMillisecond);

// The device thread's work for the same sound: blocks of 512 frames at the device's rate, asked
// for on time, with the program's thread queueing each write as its time comes.
void BM_LiveSoundAtTheDeviceRate(benchmark::State& state) {
  const int rate = static_cast<int>(state.range(0));
  const std::vector<TimedWrite>& writes = TuneWrites();
  constexpr std::size_t kFrames = 512;
  std::vector<std::int16_t> block(2 * kFrames);
  const std::size_t blocks = static_cast<std::size_t>(rate) * kSeconds / kFrames;
  double cpu = 0;
  for (auto _ : state) {
    const double before = ThreadSeconds();
    vpc::host::DelayedChip chip(rate, vpc::host::LiveAudio::kLatency);
    vpc::host::WriteQueue queue;
    std::size_t queued = 0;
    for (std::size_t k = 0; k < blocks; ++k) {
      // The machine is a latency ahead of the sound the device asks for.
      const Nanos host_now =
          vpc::MulDiv(static_cast<Nanos>(k * kFrames), kSecond, rate) + vpc::host::LiveAudio::kLatency;
      while (queued < writes.size() && writes[queued].when <= host_now) queue.Push(writes[queued++]);
      chip.Render(block, host_now, queue);
      benchmark::DoNotOptimize(block.data());
    }
    cpu += ThreadSeconds() - before;
  }
  ReportCoreShare(state, cpu, static_cast<double>(blocks * kFrames) / rate);
}
BENCHMARK(BM_LiveSoundAtTheDeviceRate)->Arg(48000)->Arg(44100)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
