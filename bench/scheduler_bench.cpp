// How fast the virtual clock runs a program that only waits for the retrace, and how little
// CPU the same loop costs on the real clock.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <thread>

#include "platform/pc.h"

namespace {

void WaitRetrace(vpc::Pc& pc) {
  while ((pc.PortIn(0x3DA) & 0x08) == 0) {
  }
  while ((pc.PortIn(0x3DA) & 0x08) != 0) {
  }
}

// Frames per second of machine time the virtual clock gets through.
void BM_VirtualRetraceLoop(benchmark::State& state) {
  vpc::Pc pc;
  for (auto _ : state) WaitRetrace(pc);
  state.counters["frames/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_VirtualRetraceLoop);

double CpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// The same loop for ten seconds on the real clock: the share of one core it costs.
void BM_RealRetraceLoopCpuShare(benchmark::State& state) {
  for (auto _ : state) {
    vpc::PcConfig config;
    config.clock = vpc::ClockKind::kReal;
    vpc::Pc pc(config);
    const double cpu_before = CpuSeconds();
    const auto wall_before = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() - wall_before < std::chrono::seconds(10)) WaitRetrace(pc);
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall_before).count();
    state.counters["cpu_share_%"] = 100.0 * (CpuSeconds() - cpu_before) / wall;
  }
}
BENCHMARK(BM_RealRetraceLoopCpuShare)->Iterations(1)->Unit(benchmark::kSecond);

// The floor under the figure above: a bare loop that only sleeps to the same 70 Hz beat costs
// the host this much on its own.
void BM_BareSleepLoopCpuShare(benchmark::State& state) {
  for (auto _ : state) {
    const double cpu_before = CpuSeconds();
    const auto start = std::chrono::steady_clock::now();
    auto wake = start;
    const auto frame = std::chrono::nanoseconds(vpc::RetraceStart(1) - vpc::RetraceStart(0));
    while (std::chrono::steady_clock::now() - start < std::chrono::seconds(10)) {
      wake += frame;
      std::this_thread::sleep_until(wake);
    }
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.counters["cpu_share_%"] = 100.0 * (CpuSeconds() - cpu_before) / wall;
  }
}
BENCHMARK(BM_BareSleepLoopCpuShare)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
