// BIOS interrupt 15h, AH = 86h: the timed wait (int15_wait.cpp).
#pragma once

#include <cstdint>

namespace vpc {

class Pc;

// Waits CX:DX microseconds of machine time. Returns the carry flag (false: the wait took place).
bool TimedWait(Pc& pc, std::uint32_t microseconds);

}  // namespace vpc
