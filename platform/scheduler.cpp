// The scheduler's clocks, and the timetables of the timer ticks and the VGA's lines.
#include "platform/scheduler.h"

#include <poll.h>
#include <unistd.h>
#ifdef __EMSCRIPTEN__
#include <emscripten.h>
#endif

#include <atomic>
#include <ctime>

namespace vpc {

namespace {

constexpr std::int64_t kNanosPerSecond = 1'000'000'000;
constexpr std::int64_t kDotClockHz = 28322000;
constexpr std::int64_t kDotsPerLine = 900;
constexpr std::int64_t kLinesPerFrame = 449;

Nanos LineNumberTime(std::int64_t line) {
  return MulDiv(line, kDotsPerLine * kNanosPerSecond, kDotClockHz);
}

std::int64_t LineNumberAt(Nanos t) {
  auto line = MulDiv(t, kDotClockHz, kDotsPerLine * kNanosPerSecond);
  while (LineNumberTime(line + 1) <= t) ++line;
  while (line > 0 && LineNumberTime(line) > t) --line;
  return line;
}

// The host time left out of HostNow: the time the process spent stopped.
std::atomic<Nanos> g_skipped{0};

}  // namespace

Nanos HostNow() {
  const Nanos steady =
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
          .count();
  return steady - g_skipped.load(std::memory_order_relaxed);
}

void SkipHostTime(Nanos stopped) {
  if (stopped > 0) g_skipped.fetch_add(stopped, std::memory_order_relaxed);
}

Nanos TickTime(std::uint64_t tick) {
  return MulDiv(static_cast<std::int64_t>(tick) * kPitDivisor, kNanosPerSecond, kPitHz);
}

Nanos LineTime(std::uint64_t frame, std::int64_t line) {
  return LineNumberTime(static_cast<std::int64_t>(frame) * kLinesPerFrame + line);
}

std::uint64_t FrameAt(Nanos t) { return static_cast<std::uint64_t>(LineNumberAt(t) / kLinesPerFrame); }

std::int64_t LineAt(Nanos t) { return LineNumberAt(t) % kLinesPerFrame; }

Scheduler::Scheduler(ClockKind clock) : clock_(clock), host_start_(HostNow()) {}

Nanos Scheduler::HostElapsed() const { return HostNow() - host_start_; }

bool Scheduler::SleepUntil(Nanos t) const {
  if (clock_ != ClockKind::kReal || t == kForever) return true;
#ifdef __EMSCRIPTEN__
  // In a web page a sleep hands control back to the browser until it is time.
  for (;;) {
    const Nanos left = t - HostElapsed();
    if (left <= 0) return true;
    emscripten_sleep(static_cast<unsigned>((left + 999'999) / 1'000'000));
  }
#else
  for (;;) {
    const Nanos left = t - HostElapsed();
    if (left <= 0) return true;
    const timespec timeout{static_cast<time_t>(left / kNanosPerSecond), static_cast<long>(left % kNanosPerSecond)};
    if (wake_fd_ < 0) {
      ::nanosleep(&timeout, nullptr);
      continue;
    }
    pollfd wake{wake_fd_, POLLIN, 0};
    if (::ppoll(&wake, 1, &timeout, nullptr) > 0) {
      char bytes[64];
      [[maybe_unused]] const ssize_t taken = ::read(wake_fd_, bytes, sizeof bytes);
      return false;
    }
    // Timed out, or a signal broke in: the time left decides.
  }
#endif
}

}  // namespace vpc
