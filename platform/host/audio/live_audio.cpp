#include "platform/host/audio/live_audio.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <numbers>
#include <thread>

namespace vpc::host {
namespace {

constexpr double kNanosPerSecond = 1e9;
// The nudge closes the gap between where the clock is and where it should be over this long.
constexpr double kNudgeHorizon = 0.5e9;
// How much of each new measure of the gap goes into its running mean.
constexpr double kDriftSmoothing = 0.05;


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

namespace {

// The zeroth modified Bessel function of the first kind, for the Kaiser window.
double BesselI0(double x) {
  double sum = 1, term = 1;
  for (int k = 1; k < 50 && term > sum * 1e-12; ++k) {
    term *= (x / (2 * k)) * (x / (2 * k));
    sum += term;
  }
  return sum;
}

// The Kaiser window's shape: its side lobes lie about 80 dB down.
constexpr double kKaiserBeta = 8;
// Where the filter's response is half down, as a share of the lower half rate: far enough
// below the device's half rate that little of what lies above folds back.
constexpr double kCutoff = 0.92;

}  // namespace

DelayedChip::DelayedChip(int sample_rate, Nanos latency, Nanos start)
    : chip_(Opl2::kNativeRate),
      latency_(latency),
      step_(kNanosPerSecond / sample_rate),
      start_(start),
      filter_(static_cast<std::size_t>(kPhases + 1) * kTaps),
      history_(kHistory, 0.0f),
      scratch_(kHistory),
      have_(kHalf),
      at_(kHalf * kUnit),
      ratio_(static_cast<std::uint64_t>(
          std::llround(static_cast<double>(Opl2::kNativeRate) / sample_rate * static_cast<double>(kUnit)))),
      ramp_step_(static_cast<float>(step_ / static_cast<double>(kRamp))) {
  // Row p weighs the chip samples around a device sample that lies p / kPhases of the way from
  // one chip sample to the next: tap i is the chip sample i - kHalf + 1 whole samples on.
  const double native = Opl2::kNativeRate;
  const double cutoff = 0.5 * kCutoff * std::min(1.0, sample_rate / native);  // in cycles a chip sample
  for (int p = 0; p <= kPhases; ++p) {
    float* row = &filter_[static_cast<std::size_t>(p) * kTaps];
    double sum = 0;
    for (int i = 0; i < kTaps; ++i) {
      const double x = i - static_cast<int>(kHalf) + 1 - static_cast<double>(p) / kPhases;
      const double edge = x / static_cast<double>(kHalf);
      const double window = BesselI0(kKaiserBeta * std::sqrt(std::max(0.0, 1 - edge * edge))) / BesselI0(kKaiserBeta);
      const double arg = std::numbers::pi * 2 * cutoff * x;
      const double sinc = x == 0 ? 1 : std::sin(arg) / arg;
      row[i] = static_cast<float>(sinc * window);
      sum += sinc * window;
    }
    // Every row passes a steady level unchanged.
    for (int i = 0; i < kTaps; ++i) row[i] = static_cast<float>(row[i] / sum);
  }
}

void DelayedChip::SetGain(double gain) { target_ = static_cast<float>(std::clamp(gain, 0.0, 1.0)); }

void DelayedChip::Pause(bool paused) { paused_ = paused; }

void DelayedChip::Generate(double chip_step, WriteQueue& writes) {
  // The newest tap of the device sample at at_.
  while (have_ <= static_cast<std::size_t>(at_ / kUnit) + kHalf) {
    std::size_t run = static_cast<std::size_t>(at_ / kUnit) + kHalf + 1 - have_;
    // The machine time chip sample have_ stands for.
    const double now = time_ + (static_cast<double>(have_) - static_cast<double>(at_) / kUnit) * chip_step;
    if (const TimedWrite* write = writes.Front()) {
      const double due = static_cast<double>(write->when);
      if (due <= now) {
        // Due now, or late: the program's thread fell more than the latency behind.
        chip_.Write(write->reg, write->value);
        written_ = true;
        writes.Pop();
        continue;
      }
      run = std::min(run, static_cast<std::size_t>(std::max(1.0, std::ceil((due - now) / chip_step))));
    }
    if (have_ == kHistory) {
      // Keep what the filter still needs, from the oldest tap of the next device sample.
      const std::size_t keep = static_cast<std::size_t>(at_ / kUnit) + 1 - kHalf;
      std::copy(history_.begin() + static_cast<std::ptrdiff_t>(keep), history_.end(), history_.begin());
      have_ -= keep;
      at_ -= keep * kUnit;
    }
    run = std::min(run, kHistory - have_);
    const auto out = history_.begin() + static_cast<std::ptrdiff_t>(have_);
    if (written_) {
      const std::span<std::int16_t> block(scratch_.data(), run);
      chip_.Generate(block);
      std::copy(block.begin(), block.end(), out);
    } else {
      std::fill_n(out, run, 0.0f);
    }
    have_ += run;
  }
}

float DelayedChip::Resample() const {
  const std::size_t whole = static_cast<std::size_t>(at_ / kUnit);
  const std::uint64_t fraction = at_ % kUnit;
  // The two rows about the device sample's place between chip samples, and how far between.
  const std::uint64_t scaled = fraction * kPhases;
  const std::size_t phase = static_cast<std::size_t>(scaled / kUnit);
  const float blend = static_cast<float>(scaled % kUnit) / static_cast<float>(kUnit);
  const float* x = &history_[whole + 1 - kHalf];
  const float* a = &filter_[phase * kTaps];
  const float* b = a + kTaps;
  float sum_a = 0, sum_b = 0;
  for (int i = 0; i < kTaps; ++i) {
    sum_a += x[i] * a[i];
    sum_b += x[i] * b[i];
  }
  return sum_a + (sum_b - sum_a) * blend;
}

void DelayedChip::Render(std::span<std::int16_t> stereo, Nanos host_now, WriteQueue& writes) {
  const std::size_t frames = stereo.size() / 2;
  std::size_t done = 0;
  if (held_) {
    if (paused_) {
      std::fill(stereo.begin(), stereo.end(), std::int16_t{0});
      return;
    }
    held_ = false;
    resuming_ = true;
  }
  const double on_time = static_cast<double>(host_now - latency_);
  if (!started_) {
    // The sound begins with the first write however late the device came, within reason.
    time_ = std::max(std::min(on_time, static_cast<double>(start_)), on_time - static_cast<double>(kMaxStartDelay));
    // A little late is made up by the usual nudge; more, faster.
    if (on_time - time_ > static_cast<double>(kResync) / 2) behind_ = on_time - time_;
    // Nothing was heard yet: the level starts where it is set, with nothing to glide from.
    gain_ = paused_ ? 0.0f : target_;
    started_ = true;
  }
  if (resuming_) {
    // Back from a pause: the host's clock left the paused time out, and the chip stands where
    // the glide out ended, a little ahead of it. Silence until the clock is there.
    resuming_ = false;
    drift_ = 0;
    const double ahead = time_ - on_time;
    if (ahead > 0 && ahead < static_cast<double>(kStall)) {
      done = std::min(frames, static_cast<std::size_t>(std::llround(ahead / step_)));
      std::fill_n(stereo.begin(), 2 * done, std::int16_t{0});
    }
  } else {
    // Devices ask at uneven moments (in bursts, or late after a busy spell): the clock follows
    // the mean of how far off it is, and jumps only when far off on the mean or at once.
    drift_ += (on_time - behind_ - time_ - drift_) * kDriftSmoothing;
  }
  // Where the clock should be at the first sample heard.
  const double off = on_time + static_cast<double>(done) * step_ - behind_ - time_;
  if (std::abs(off) > static_cast<double>(kStall) || std::abs(drift_) > static_cast<double>(kResync)) {
    time_ = on_time + static_cast<double>(done) * step_;
    behind_ = 0;
    drift_ = 0;
  }
  const double nudge = std::clamp(drift_ / kNudgeHorizon, -kMaxNudge, kMaxNudge) + (behind_ > 0 ? kCatchUp : 0);
  const double step = step_ * (1 + nudge);
  const double chip_step = step * static_cast<double>(kUnit) / static_cast<double>(ratio_);

  const float target = paused_ ? 0.0f : target_;
  for (; done < frames; ++done) {
    if (gain_ == 0 && paused_) {
      // Glided out: the chip holds where it is until resumed.
      held_ = true;
      std::fill(stereo.begin() + static_cast<std::ptrdiff_t>(2 * done), stereo.end(), std::int16_t{0});
      break;
    }
    Generate(chip_step, writes);
    if (gain_ < target) gain_ = std::min(target, gain_ + ramp_step_);
    if (gain_ > target) gain_ = std::max(target, gain_ - ramp_step_);
    std::int16_t sample = 0;
    if (written_ && gain_ > 0) {
      const float value = std::round(Resample() * gain_);
      sample = static_cast<std::int16_t>(std::clamp(value, -32768.0f, 32767.0f));
    }
    stereo[2 * done] = sample;
    stereo[2 * done + 1] = sample;
    at_ += ratio_;
    time_ += step;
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
  int rate = kSampleRate;
  if (!device_.Open(rate, 512, &LiveAudio::Callback, this, why)) return false;
  chip_ = std::make_unique<DelayedChip>(rate, kLatency, from);
  machine_start_ = HostNow() - machine.HostElapsed();
  shared_->listening = true;
  device_.Play(true);
  return true;
}

void LiveAudio::Callback(void* self, std::uint8_t* stream, int bytes) {
  auto& audio = *static_cast<LiveAudio*>(self);
  const std::span<std::int16_t> samples(reinterpret_cast<std::int16_t*>(stream),
                                        static_cast<std::size_t>(bytes) / sizeof(std::int16_t));
  const double level = audio.volume_.load(std::memory_order_relaxed);
  audio.chip_->SetGain(audio.muted_.load(std::memory_order_relaxed) ? 0.0 : level * level);
  audio.chip_->Pause(audio.paused_.load(std::memory_order_relaxed));
  audio.chip_->Render(samples, HostNow() - audio.machine_start_, audio.shared_->queue);
  audio.position_.store(audio.chip_->position(), std::memory_order_release);
}

void LiveAudio::SetVolume(double level) {
  volume_.store(std::isnan(level) ? 0.0 : std::clamp(level, 0.0, 1.0), std::memory_order_relaxed);
}

void LiveAudio::Silence() {
  shared_->listening = false;
  device_.Play(false);
}

void LiveAudio::Close(Nanos end) {
  if (!device_.is_open()) return;
  if (device_.playing()) {
    // The last notes are still on their way through the latency.
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::nanoseconds(4 * kLatency);
    while (position_.load(std::memory_order_acquire) < end && std::chrono::steady_clock::now() < give_up) {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }
  shared_->listening = false;
  device_.Close();
}

}  // namespace vpc::host
