// The sound card heard through the host's audio device, on the real clock.
//
// The program's thread stamps every register write with machine time and queues it. The
// device's own thread keeps a second chip: each time the device asks for samples it plays the
// stretch of machine time that ended a fixed latency ago, applying each queued write at the
// sample its time stamp falls on. Sound stays sample-accurate however the program's thread is
// scheduled, as long as it is less than the latency late. The device's clock and the host's
// steady clock drift apart slowly; the stretch of machine time a sample stands for is nudged
// (by at most half a percent, which changes timing, never pitch) to keep the latency fixed.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "platform/host/sdl.h"
#include "platform/hw/opl2.h"
#include "platform/machine_view.h"
#include "platform/timing.h"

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

  DelayedChip(int sample_rate, Nanos latency);

  // Fills `stereo` (interleaved frames) with the sound of the machine time that ends `latency`
  // before host time `host_now` (machine time and host time run together on the real clock),
  // taking the queued writes that fall due.
  void Render(std::span<std::int16_t> stereo, Nanos host_now, WriteQueue& writes);

  // Machine time of the next sample to be rendered.
  Nanos position() const { return static_cast<Nanos>(time_); }

 private:
  Opl2 chip_;
  Nanos latency_;
  double step_;  // machine nanoseconds a sample stands for, before nudging
  double time_ = 0;
  double drift_ = 0;  // running mean of how far the clock is behind where it should be
  bool started_ = false;
  // Until the first write the chip is known to be silent, and nothing needs computing.
  bool written_ = false;
};

// The audio device. Open it, then it plays until Close; Silence stops it at once. The session
// (session.h) opens it with a window or terminal on the real clock, when sound is asked for (on
// the virtual clock there is no present to play in step with).
class LiveAudio {
 public:
  static constexpr Nanos kLatency = 25'000'000;  // plus the device's own buffer of ~11 ms
  static constexpr int kSampleRate = 48000;

  LiveAudio();
  ~LiveAudio();
  LiveAudio(const LiveAudio&) = delete;
  LiveAudio& operator=(const LiveAudio&) = delete;

  // Opens the default device and starts listening to the machine's sound card. False, with a
  // one-line reason in `why` ("no sound: ..."), when no device can be had; the machine then
  // plays silently.
  bool Open(MachineView& machine, std::string& why);
  // Stops all sound now (the person has closed the program).
  void Silence();
  // Lets the sound up to machine time `end` play out, then closes the device.
  void Close(Nanos end);
  bool is_open() const { return static_cast<bool>(device_); }

 private:
  static void Callback(void* self, std::uint8_t* stream, int bytes);

  // What the card's register listener shares with the device; the card may outlive this.
  struct Shared {
    WriteQueue queue;
    std::atomic<bool> listening{false};
  };

  SdlSubsystem subsystem_;
  SdlAudioDevice device_;
  std::shared_ptr<Shared> shared_;
  std::unique_ptr<DelayedChip> chip_;
  std::atomic<Nanos> position_{0};
  std::int64_t machine_start_ = 0;  // steady-clock nanoseconds at machine time 0
};

}  // namespace vpc::host
