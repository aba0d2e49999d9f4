// Time on the virtual PC: the scheduler with its two clocks, and the timetables of the timer
// tick and of the VGA's lines with their vertical retrace. The BIOS and DOS services that keep
// and give the time are beside their code: bios/int08_timer.h, bios/int15_wait.h and
// dos/int21_time.h.
#pragma once

#include <chrono>
#include <cstdint>
#include <limits>
#include <numeric>

namespace vpc {

class Pc;

using Nanos = std::int64_t;  // nanoseconds since the machine was switched on
inline constexpr Nanos kForever = std::numeric_limits<Nanos>::max();

enum class ClockKind {
  kReal,     // the host's steady clock: waiting sleeps
  kVirtual,  // waiting jumps to the next event at once: fast and deterministic
};

// The 8253 timer, channel 0, as the BIOS leaves it: 1193182 Hz / 65536, 18.2 ticks a second.
inline constexpr std::int64_t kPitHz = 1193182;
inline constexpr std::int64_t kPitDivisor = 65536;
// The BIOS tick count goes back to 0 at midnight, after this many ticks (1800B0h).
inline constexpr std::uint32_t kTicksPerDay = 1573040;
inline constexpr std::int64_t kHundredthsPerDay = 24LL * 60 * 60 * 100;
// VGA timing of the 400-line modes (80x25 text and 320x200 double-scanned): a 28.322 MHz dot
// clock, 900 dots a line, 449 lines a frame (scheduler.cpp), the vertical sync on lines 412 and 413.
inline constexpr std::int64_t kRetraceStartLine = 412;
inline constexpr std::int64_t kRetraceEndLine = 414;

// a * b / c, rounded toward zero, exactly, for b and c > 0 whose reduced fraction keeps
// (c - 1) * b and a / c * b within 64 bits (as every clock ratio of the machine does): the
// fraction is reduced, then a is split into whole multiples of c and the rest.
constexpr std::int64_t MulDiv(std::int64_t a, std::int64_t b, std::int64_t c) {
  const std::int64_t g = std::gcd(b, c);
  b /= g;
  c /= g;
  return a / c * b + a % c * b / c;
}

// Start of timer tick n (tick 1 is the first after power-on).
Nanos TickTime(std::uint64_t tick);
// Start of line `line` of frame `frame`.
Nanos LineTime(std::uint64_t frame, std::int64_t line);
// Frame and line in progress at time t.
std::uint64_t FrameAt(Nanos t);
std::int64_t LineAt(Nanos t);
inline Nanos RetraceStart(std::uint64_t frame) { return LineTime(frame, kRetraceStartLine); }
inline Nanos RetraceEnd(std::uint64_t frame) { return LineTime(frame, kRetraceEndLine); }

// The host's clock for the real clock of every machine and for live sound: the steady clock,
// less the time the process spent stopped by job control (from a stop such as Ctrl+Z in a
// terminal until it is continued). A machine stopped with its process goes on where it stopped
// instead of racing through the time it missed. Nanoseconds from an arbitrary start.
Nanos HostNow();
// The process was stopped for `stopped` nanoseconds, as measured on HostNow: from now on
// HostNow leaves them out. Called by whoever stopped the process, once it runs again.
void SkipHostTime(Nanos stopped);

// Owns the present time of the machine and the next due event of each periodic source.
class Scheduler {
 public:
  explicit Scheduler(ClockKind clock);

  ClockKind clock() const { return clock_; }
  Nanos now() const { return now_; }
  // Host time (HostNow) elapsed since the machine started (real clock only).
  Nanos HostElapsed() const;
  // Sleeps the host until machine time t (real clock); returns at once on the virtual clock.
  // False when the wake descriptor woke it earlier.
  bool SleepUntil(Nanos t) const;
  // A descriptor whose becoming readable ends a sleep early (the host's call for attention, such
  // as a signal to end); the sleep takes what was written. -1: none.
  void set_wake_fd(int fd) { wake_fd_ = fd; }

  // Next timer tick and next presentation (start of a vertical retrace) still to be handled.
  std::uint64_t next_tick() const { return next_tick_; }
  std::uint64_t next_frame() const { return next_frame_; }
  Nanos NextTickTime() const { return TickTime(next_tick_); }
  Nanos NextPresentTime() const { return RetraceStart(next_frame_); }

 private:
  // The Pc's event loop moves time on and marks the events it handled.
  friend class Pc;
  void set_now(Nanos t) { now_ = t; }
  void TickHandled() { ++next_tick_; }
  void FrameHandled() { ++next_frame_; }

  ClockKind clock_;
  Nanos now_ = 0;
  std::uint64_t next_tick_ = 1;
  std::uint64_t next_frame_ = 0;
  Nanos host_start_;  // HostNow when the machine started
  int wake_fd_ = -1;
};

}  // namespace vpc
