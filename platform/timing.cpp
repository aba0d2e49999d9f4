// The scheduler's clocks, and the timetables of the timer ticks and the VGA's lines.
#include "platform/timing.h"

#include <poll.h>
#include <unistd.h>

#include <ctime>
#include <thread>

namespace vpc {

namespace {

constexpr std::int64_t kNanosPerSecond = 1'000'000'000;
// One line lasts 900 / 28322000 s, about 31777 ns, and a frame of 449 lines lasts about 14.27 ms,
// about 70.087 frames a second.
constexpr std::int64_t kDotClockHz = 28322000;
constexpr std::int64_t kDotsPerLine = 900;
constexpr std::int64_t kLinesPerFrame = 449;

Nanos LineNumberTime(std::int64_t line) {
  return MulDiv(line, kDotsPerLine * kNanosPerSecond, kDotClockHz);
}

// The first estimate can be one off because each line start is rounded down. The two loops settle
// on the line with LineNumberTime(line) <= t < LineNumberTime(line + 1).
std::int64_t LineNumberAt(Nanos t) {
  auto line = MulDiv(t, kDotClockHz, kDotsPerLine * kNanosPerSecond);
  while (LineNumberTime(line + 1) <= t) ++line;
  while (line > 0 && LineNumberTime(line) > t) --line;
  return line;
}

}  // namespace

Nanos TickTime(std::uint64_t tick) {
  // Multiplying by the divisor before dividing by kPitHz keeps each tick exact instead of adding
  // up a rounded period: tick 1 starts at about 54.925 ms.
  return MulDiv(static_cast<std::int64_t>(tick) * kPitDivisor, kNanosPerSecond, kPitHz);
}

Nanos LineTime(std::uint64_t frame, std::int64_t line) {
  return LineNumberTime(static_cast<std::int64_t>(frame) * kLinesPerFrame + line);
}

std::uint64_t FrameAt(Nanos t) { return static_cast<std::uint64_t>(LineNumberAt(t) / kLinesPerFrame); }

std::int64_t LineAt(Nanos t) { return LineNumberAt(t) % kLinesPerFrame; }

Scheduler::Scheduler(ClockKind clock) : clock_(clock), host_start_(std::chrono::steady_clock::now()) {}

Nanos Scheduler::HostElapsed() const {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - host_start_)
      .count();
}

bool Scheduler::SleepUntil(Nanos t) const {
  // The virtual clock never sleeps, and kForever returns at once instead of waiting without end.
  if (clock_ != ClockKind::kReal || t == kForever) return true;
  if (wake_fd_ < 0) {
    // Without a wake descriptor, one sleep aims at an absolute point on the steady clock, so a
    // wake-up from a signal does not shorten the wait.
    std::this_thread::sleep_until(host_start_ + std::chrono::nanoseconds(t));
    return true;
  }
  for (;;) {
    // The time left is measured again on each pass, so ppoll cut short by a signal goes on with
    // only the remainder.
    const Nanos left = t - HostElapsed();
    if (left <= 0) return true;
    const timespec timeout{static_cast<time_t>(left / kNanosPerSecond), static_cast<long>(left % kNanosPerSecond)};
    pollfd wake{wake_fd_, POLLIN, 0};
    if (::ppoll(&wake, 1, &timeout, nullptr) > 0) {
      char bytes[64];
      // Draining up to 64 bytes stops the next sleep from seeing the same wake at once. False
      // tells the caller it was woken early.
      [[maybe_unused]] const ssize_t taken = ::read(wake_fd_, bytes, sizeof bytes);
      return false;
    }
    // Timed out, or a signal broke in: the time left decides.
  }
}

}  // namespace vpc
