// The sound card heard through the host's audio device, on the real clock.
//
// The program's thread stamps every register write with machine time and queues it. The
// device's own thread keeps a second chip: each time the device asks for samples it plays the
// stretch of machine time that ended a fixed latency ago, applying each queued write at the
// chip's own sample its time stamp falls on. Sound stays sample-accurate however the program's
// thread is scheduled, as long as it is less than the latency late. The device's clock and the
// host's clock (HostNow, timing.h) drift apart slowly; the stretch of machine time a sample
// stands for is nudged (by at most half a percent, which changes timing, never pitch) to keep
// the latency fixed.
//
// The chip runs at its own rate (Opl2::kNativeRate) and its samples are brought to the
// device's rate once, by a windowed-sinc filter of kTaps taps (a Kaiser window), whose
// coefficients are tabulated for kPhases positions between two chip samples and interpolated
// between those. It is linear-phase and centred on the sample it makes, so it moves no write in
// time. At 48 kHz it passes the chip's sound flat (within 0.1 dB) to 19 kHz, and what it lets
// fold back from above the device's half rate lands above 23 kHz; at 44.1 kHz, flat to 17 kHz,
// and what folds back below 20 kHz is over 60 dB down. Our own, in place of a general resampler:
// the device asks for an exact number of frames at moments of its own, and each chip sample
// must be made with the registers as they were at its own moment of machine time, so the filter
// pulls chip samples as it needs them.
//
// Volume, mute and pause (set from the program's thread at any time) never click: the level
// glides to its new value over kRamp. A pause glides the sound out, then holds the chip where it
// stopped: its time does not advance while paused. The session takes the paused time out of the
// host's clock (SkipHostTime) before it resumes; the sound then goes on from where it stopped,
// a latency behind the machine as before, after as much silence as the glide out took.
//
// The device is opened only when the program first writes to the sound card: a program that
// never plays opens none, and says nothing about sound. Opening takes a while (tens of
// milliseconds with a sound server); the device's chip starts at the time of that first write
// all the same, so that no note is lost, and makes up the delay by playing slightly fast.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "platform/host/audio/audio_device.h"
#include "platform/hw/opl2.h"
#include "platform/machine_view.h"
#include "platform/scheduler.h"

namespace vpc::host {

struct TimedWrite {
  Nanos when = 0;
  std::uint8_t reg = 0;
  std::uint8_t value = 0;
};

// Register writes on their way from the program's thread (the one producer) to the device's
// thread (the one consumer), without locks. A full queue drops the newest write: that takes a
// device that has stopped asking for samples for a second or more.
class WriteQueue {
 public:
  static constexpr std::size_t kCapacity = 1 << 14;

  bool Push(const TimedWrite& write);
  const TimedWrite* Front() const;  // nullptr when empty
  void Pop();

 private:
  std::array<TimedWrite, kCapacity> slots_{};
  std::atomic<std::size_t> head_{0};  // next to read
  std::atomic<std::size_t> tail_{0};  // next to write
};

// The device thread's chip and its clock: renders what the machine played `latency` ago.
class DelayedChip {
 public:
  // Further off than this on the mean, or than kStall at once, the clock jumps instead of
  // being nudged.
  static constexpr Nanos kResync = 40'000'000;
  static constexpr Nanos kStall = 120'000'000;
  static constexpr double kMaxNudge = 0.005;
  // A start well over `latency` after `start` (a slow device) is made up this much faster, up to
  // kMaxStartDelay; a start later still loses the sound before.
  static constexpr double kCatchUp = 0.02;
  static constexpr Nanos kMaxStartDelay = 500'000'000;
  // The resampling filter: taps (chip samples) it weighs for each device sample, and positions
  // between two chip samples it has coefficients for.
  static constexpr int kTaps = 32;
  static constexpr int kPhases = 128;
  // How long the level takes to glide from silence to full or back.
  static constexpr Nanos kRamp = 5'000'000;

  // The first sound rendered is that of machine time `start` (the first register write).
  DelayedChip(int sample_rate, Nanos latency, Nanos start = 0);

  // Fills `stereo` (interleaved frames) with the sound of the machine time that ends `latency`
  // before host time `host_now` (machine time and host time run together on the real clock),
  // taking the queued writes that fall due.
  void Render(std::span<std::int16_t> stereo, Nanos host_now, WriteQueue& writes);

  // The level (0..1, of the amplitude) the sound glides to from the next Render on.
  void SetGain(double gain);
  // Paused: the next Render glides the sound out, then holds the chip and its time.
  void Pause(bool paused);
  // The sound is out and the chip's time stands still.
  bool held() const { return held_; }

  // Machine time of the next sample to be rendered.
  Nanos position() const { return static_cast<Nanos>(time_); }

 private:
  static constexpr std::uint64_t kUnit = std::uint64_t{1} << 32;  // a chip sample, in `at_`
  static constexpr std::size_t kHalf = kTaps / 2;
  static constexpr std::size_t kHistory = 2048;  // chip samples kept for the filter

  // Makes the chip samples the device sample at `at_` needs, each with the writes due by its
  // time.
  void Generate(double chip_step, WriteQueue& writes);
  // The filter's output at `at_`.
  float Resample() const;

  Opl2 chip_;
  Nanos latency_;
  double step_;  // machine nanoseconds a sample stands for, before nudging
  Nanos start_;
  double time_ = 0;
  double behind_ = 0;  // of the latency, still to be made up since a late start
  double drift_ = 0;  // running mean of how far the clock is behind where it should be
  bool started_ = false;
  // Until the first write the chip is known to be silent, and nothing needs computing.
  bool written_ = false;

  // The chip's samples, oldest first; the device sample to make next lies at `at_` (in
  // 1/kUnit of a chip sample from history_[0]), and stands for machine time `time_`.
  std::vector<float> filter_;  // (kPhases + 1) rows of kTaps
  std::vector<float> history_;
  std::vector<std::int16_t> scratch_;
  std::size_t have_ = 0;
  std::uint64_t at_ = 0;
  std::uint64_t ratio_ = 0;  // chip samples a device sample advances by, in 1/kUnit

  float gain_ = 1;  // the level now
  float target_ = 1;  // the level it glides to
  float ramp_step_;  // the most the level moves in a sample
  bool paused_ = false;
  bool held_ = false;
  bool resuming_ = false;  // held until now: the clock takes up where the host's is
};

// The audio device. Listen to the machine's sound card, Open the device at its first write, then
// it plays until Close; Silence stops it at once. The session (session.h) opens it with a
// window or terminal on the real clock, when sound is asked for (on the virtual clock there is
// no present to play in step with).
class LiveAudio {
 public:
  static constexpr Nanos kLatency = 25'000'000;  // plus the device's own buffer of ~11 ms
  static constexpr int kSampleRate = 48000;

  LiveAudio();
  ~LiveAudio();
  LiveAudio(const LiveAudio&) = delete;
  LiveAudio& operator=(const LiveAudio&) = delete;

  // Listens to the machine's sound card from now on. At its first register write `first_write`
  // is called with the write's machine time, before the write goes on: the moment to Open.
  void Listen(MachineView& machine, std::function<void(Nanos when)> first_write);
  // Opens the default device (audio_device.h), to play from machine time `from` on. False, with
  // a one-line reason in `why`, when no device can be had; the machine then plays silently.
  bool Open(MachineView& machine, Nanos from, std::string& why);
  // Stops all sound now (the person has closed the program).
  void Silence();
  // Lets the sound up to machine time `end` play out, then closes the device.
  void Close(Nanos end);
  bool is_open() const { return device_.is_open(); }

  // For the person's keys, from the program's thread at any time, before or after Open. Each
  // change glides over DelayedChip::kRamp. Paused, the sound stops and the device's chip holds
  // still until resumed; a session that pauses its machine takes the paused time out of the
  // host's clock (SkipHostTime) first, then resumes this, so that the sound goes on a latency
  // behind the machine as before. Muted, the chip plays on unheard.
  void Pause(bool paused) { paused_.store(paused, std::memory_order_relaxed); }
  void SetMuted(bool muted) { muted_.store(muted, std::memory_order_relaxed); }
  // `level` from 0 to 1 (clamped); the amplitude is its square, so that equal steps of level
  // sound like about equal steps of loudness. 1 at the start.
  void SetVolume(double level);
  double volume() const { return volume_.load(std::memory_order_relaxed); }
  bool muted() const { return muted_.load(std::memory_order_relaxed); }
  bool paused() const { return paused_.load(std::memory_order_relaxed); }

 private:
  static void Callback(void* self, std::uint8_t* stream, int bytes);

  // What the card's register listener shares with the device; the card may outlive this.
  struct Shared {
    WriteQueue queue;
    std::atomic<bool> listening{false};
    bool written = false;  // the card was written to (the program's thread only)
    std::function<void(Nanos)> first_write;
  };

  AudioDevice device_;
  std::shared_ptr<Shared> shared_;
  std::unique_ptr<DelayedChip> chip_;
  std::atomic<Nanos> position_{0};
  std::int64_t machine_start_ = 0;  // steady-clock nanoseconds at machine time 0
  std::atomic<bool> paused_{false};
  std::atomic<bool> muted_{false};
  std::atomic<double> volume_{1.0};
};

}  // namespace vpc::host
