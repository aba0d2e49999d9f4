#include "platform/host/live_audio.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <chrono>
#include <cmath>
#include <thread>

namespace vpc::host {
namespace {

constexpr double kNanosPerSecond = 1e9;
// The nudge closes the gap between where the clock is and where it should be over this long.
constexpr double kNudgeHorizon = 0.5e9;
// How much of each new measure of the gap goes into its running mean.
constexpr double kDriftSmoothing = 0.05;

// The audio libraries under SDL report on stderr in many lines of their own: a missing device,
// a missing XDG_RUNTIME_DIR, a sound server that is not running. The one line that matters is
// the session's notice. They are kept quiet while a device is sought and while it is closed.
class QuietStderr {
 public:
  QuietStderr() {
    std::fflush(stderr);
    saved_ = ::dup(STDERR_FILENO);
    const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (saved_ >= 0 && null >= 0) ::dup2(null, STDERR_FILENO);
    if (null >= 0) ::close(null);
  }
  ~QuietStderr() {
    if (saved_ < 0) return;
    ::dup2(saved_, STDERR_FILENO);
    ::close(saved_);
  }
  QuietStderr(const QuietStderr&) = delete;
  QuietStderr& operator=(const QuietStderr&) = delete;

 private:
  int saved_ = -1;
};

}  // namespace

// --- WriteQueue ------------------------------------------------------------------------------

bool WriteQueue::Push(const TimedWrite& write) {
  const std::size_t tail = tail_.load(std::memory_order_relaxed);
  if (tail - head_.load(std::memory_order_acquire) >= kCapacity) return false;
  slots_[tail % kCapacity] = write;
  tail_.store(tail + 1, std::memory_order_release);
  return true;
}

const TimedWrite* WriteQueue::Front() const {
  const std::size_t head = head_.load(std::memory_order_relaxed);
  if (head == tail_.load(std::memory_order_acquire)) return nullptr;
  return &slots_[head % kCapacity];
}

void WriteQueue::Pop() { head_.store(head_.load(std::memory_order_relaxed) + 1, std::memory_order_release); }

// --- DelayedChip -----------------------------------------------------------------------------

DelayedChip::DelayedChip(int sample_rate, Nanos latency, Nanos start)
    : chip_(static_cast<std::uint32_t>(sample_rate)),
      latency_(latency),
      step_(kNanosPerSecond / sample_rate),
      start_(start) {}

void DelayedChip::Render(std::span<std::int16_t> stereo, Nanos host_now, WriteQueue& writes) {
  const double on_time = static_cast<double>(host_now - latency_);
  if (!started_) {
    // The sound begins with the first write however late the device came, within reason.
    time_ = std::max(std::min(on_time, static_cast<double>(start_)), on_time - static_cast<double>(kMaxStartDelay));
    // A little late is made up by the usual nudge; more, faster.
    if (on_time - time_ > static_cast<double>(kResync) / 2) behind_ = on_time - time_;
    started_ = true;
  }
  // Devices ask at uneven moments (in bursts, or late after a busy spell): the clock follows
  // the mean of how far off it is, and jumps only when far off on the mean or at once.
  const double off = on_time - behind_ - time_;
  drift_ += (off - drift_) * kDriftSmoothing;
  if (std::abs(off) > static_cast<double>(kStall) || std::abs(drift_) > static_cast<double>(kResync)) {
    time_ = on_time;
    behind_ = 0;
    drift_ = 0;
  }
  const double nudge = std::clamp(drift_ / kNudgeHorizon, -kMaxNudge, kMaxNudge) + (behind_ > 0 ? kCatchUp : 0);
  const double step = step_ * (1 + nudge);

  const std::size_t frames = stereo.size() / 2;
  std::size_t done = 0;
  while (done < frames) {
    std::size_t run = frames - done;
    if (const TimedWrite* write = writes.Front()) {
      const double due = static_cast<double>(write->when);
      if (due <= time_) {
        // Due now, or late: the program's thread fell more than the latency behind.
        chip_.Write(write->reg, write->value);
        written_ = true;
        writes.Pop();
        continue;
      }
      run = std::min(run, static_cast<std::size_t>(std::max(1.0, std::ceil((due - time_) / step))));
    }
    const std::span<std::int16_t> block = stereo.subspan(done * 2, run * 2);
    if (written_) {
      chip_.Render(block);
    } else {
      std::fill(block.begin(), block.end(), std::int16_t{0});
    }
    time_ += static_cast<double>(run) * step;
    done += run;
  }
  if (behind_ > 0) behind_ = std::max(0.0, behind_ - static_cast<double>(frames) * step_ * kCatchUp);
}

// --- LiveAudio -------------------------------------------------------------------------------

LiveAudio::LiveAudio() : shared_(std::make_shared<Shared>()) {}

LiveAudio::~LiveAudio() {
  Silence();
  Close(0);
  shared_->first_write = nullptr;
}

void LiveAudio::Listen(MachineView& machine, std::function<void(Nanos when)> first_write) {
  shared_->first_write = std::move(first_write);
  machine.ListenToRegisters([shared = shared_](Nanos when, std::uint8_t reg, std::uint8_t value) {
    if (!shared->written) {
      shared->written = true;
      if (shared->first_write) shared->first_write(when);
    }
    if (shared->listening.load(std::memory_order_relaxed)) shared->queue.Push({when, reg, value});
  });
}

bool LiveAudio::Open(MachineView& machine, Nanos from, std::string& why) {
  QuietStderr quiet;
  if (!subsystem_.Init(SDL_INIT_AUDIO)) {
    why = SDL_GetError();
    return false;
  }
  SDL_AudioSpec want{};
  want.freq = kSampleRate;
  want.format = AUDIO_S16SYS;
  want.channels = 2;
  want.samples = 512;
  want.callback = &LiveAudio::Callback;
  want.userdata = this;
  SDL_AudioSpec have{};
  if (!device_.Open(want, have, SDL_AUDIO_ALLOW_FREQUENCY_CHANGE)) {
    why = SDL_GetError();
    subsystem_.Quit();
    return false;
  }
  chip_ = std::make_unique<DelayedChip>(have.freq, kLatency, from);
  machine_start_ = HostNow() - machine.HostElapsed();
  shared_->listening = true;
  SDL_PauseAudioDevice(device_.id(), 0);
  return true;
}

void LiveAudio::Callback(void* self, std::uint8_t* stream, int bytes) {
  auto& audio = *static_cast<LiveAudio*>(self);
  const std::span<std::int16_t> samples(reinterpret_cast<std::int16_t*>(stream),
                                        static_cast<std::size_t>(bytes) / sizeof(std::int16_t));
  audio.chip_->Render(samples, HostNow() - audio.machine_start_, audio.shared_->queue);
  audio.position_.store(audio.chip_->position(), std::memory_order_release);
}

void LiveAudio::Silence() {
  shared_->listening = false;
  if (device_) SDL_PauseAudioDevice(device_.id(), 1);
}

void LiveAudio::Close(Nanos end) {
  if (!device_ && !subsystem_) return;
  QuietStderr quiet;
  if (device_) {
    if (SDL_GetAudioDeviceStatus(device_.id()) == SDL_AUDIO_PLAYING) {
      // The last notes are still on their way through the latency.
      const auto give_up = std::chrono::steady_clock::now() + std::chrono::nanoseconds(4 * kLatency);
      while (position_.load(std::memory_order_acquire) < end && std::chrono::steady_clock::now() < give_up) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
      }
    }
    shared_->listening = false;
    device_.Close();
  }
  subsystem_.Quit();
}

}  // namespace vpc::host
