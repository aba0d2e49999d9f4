// The scheduler's clocks, the timer and retrace timetables, the BIOS wait and the DOS clock.
#include "platform/timing.h"

#include <cstdio>
#include <string_view>
#include <thread>

#include "platform/pc.h"

namespace vpc {

namespace {

constexpr std::int64_t kNanosPerSecond = 1'000'000'000;
constexpr std::int64_t kHundredthsPerDay = 24LL * 60 * 60 * 100;

Nanos LineNumberTime(std::int64_t line) {
  return MulDiv(line, kDotsPerLine * kNanosPerSecond, kDotClockHz);
}

std::int64_t LineNumberAt(Nanos t) {
  auto line = MulDiv(t, kDotClockHz, kDotsPerLine * kNanosPerSecond);
  while (LineNumberTime(line + 1) <= t) ++line;
  while (line > 0 && LineNumberTime(line) > t) --line;
  return line;
}

}  // namespace

Nanos TickTime(std::uint64_t tick) {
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

void Scheduler::SleepUntil(Nanos t) const {
  if (clock_ != ClockKind::kReal || t == kForever) return;
  std::this_thread::sleep_until(host_start_ + std::chrono::nanoseconds(t));
}

bool TimedWait(Pc& pc, std::uint32_t microseconds) {
  pc.Service();
  const Nanos until = pc.scheduler().now() + Nanos{microseconds} * 1000;
  while (pc.scheduler().now() < until) pc.WaitForEvent(until);
  return false;
}

TimeOfDay GetTimeOfDay(Pc& pc) {
  pc.Service();
  const BiosData& bios = pc.bios_data();
  // DOS keeps no clock of its own: it counts the BIOS ticks since it was set.
  const std::int64_t ticks = (static_cast<std::int64_t>(bios.tick_count) - bios.start_ticks +
                              (static_cast<std::int64_t>(bios.days) * 0x1800B0));
  std::int64_t hundredths = bios.start_hundredths + ticks * kPitDivisor * 100 / kPitHz;
  hundredths %= kHundredthsPerDay;
  TimeOfDay time{};
  time.hundredths = static_cast<std::uint8_t>(hundredths % 100);
  time.second = static_cast<std::uint8_t>(hundredths / 100 % 60);
  time.minute = static_cast<std::uint8_t>(hundredths / 6000 % 60);
  time.hour = static_cast<std::uint8_t>(hundredths / 360000);
  return time;
}

std::int64_t ParseTimeOfDay(const char* text) {
  unsigned h = 0, m = 0, s = 0, hh = 0;
  char tail = 0;
  int fields = std::sscanf(text, "%2u:%2u:%2u.%2u%c", &h, &m, &s, &hh, &tail);
  if (fields == 5 || fields < 2) return -1;
  // "HH:MM" and "HH:MM:SS" are fine too, but nothing may follow what was read.
  char check[32];
  if (fields == 2) std::snprintf(check, sizeof check, "%02u:%02u", h, m);
  if (fields == 3) std::snprintf(check, sizeof check, "%02u:%02u:%02u", h, m, s);
  if (fields == 4) std::snprintf(check, sizeof check, "%02u:%02u:%02u.%02u", h, m, s, hh);
  if (std::string_view(check) != text) return -1;
  if (h > 23 || m > 59 || s > 59 || hh > 99) return -1;
  return ((static_cast<std::int64_t>(h) * 60 + m) * 60 + s) * 100 + hh;
}

}  // namespace vpc
