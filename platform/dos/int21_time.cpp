// DOS interrupt 21h, AH = 2Ch: the time of day, and the form it is given in on the command line.
#include "platform/dos/int21_time.h"

#include <cstdio>
#include <string_view>

#include "platform/bios/bios_data.h"
#include "platform/pc.h"
#include "platform/scheduler.h"

namespace vpc {

TimeOfDay GetTimeOfDay(Pc& pc) {
  pc.Service();
  const BiosData& bios = pc.bios_data();
  // DOS keeps no clock of its own: it counts the BIOS ticks since it was set.
  const std::int64_t ticks = (static_cast<std::int64_t>(bios.tick_count) - bios.start_ticks +
                              (static_cast<std::int64_t>(bios.days) * kTicksPerDay));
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
