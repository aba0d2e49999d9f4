// DOS interrupt 21h, AH = 2Ch: the time of day (int21_time.cpp).
#pragma once

#include <cstdint>

namespace vpc {

class Pc;

struct TimeOfDay {
  std::uint8_t hour, minute, second, hundredths;
};
// DOS get time. Advances with the timer ticks.
TimeOfDay GetTimeOfDay(Pc& pc);
// "HH:MM:SS.hh" (or "HH:MM:SS", "HH:MM") to hundredths after midnight; -1 when malformed.
std::int64_t ParseTimeOfDay(const char* text);

}  // namespace vpc
