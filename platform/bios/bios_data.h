// The BIOS data area (segment 0040h): the fields the machine keeps, written by the BIOS timer
// tick (int08_timer.cpp) and keyboard (int09_keyboard.cpp), read by the DOS time of day
// (dos/int21_time.cpp).
#pragma once

#include <cstdint>

namespace vpc {

struct BiosData {
  std::uint32_t tick_count = 0;        // 0040:006C ticks since midnight
  std::uint8_t midnight = 0;           // 0040:0070 day rolled over
  std::uint32_t days = 0;              // midnights since power-on (DOS keeps the date)
  std::uint8_t break_flag = 0;         // 0040:0071 bit 7: Ctrl-Break was pressed
  std::uint32_t start_ticks = 0;       // tick count at power-on
  std::uint32_t start_hundredths = 0;  // DOS time at power-on
};

}  // namespace vpc
