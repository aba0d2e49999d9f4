// DOS interrupt 21h, AH = 35h and 25h: get and set an interrupt vector (int21_vectors.cpp).
#pragma once

#include <cstdint>

#include "platform/interrupts.h"

namespace vpc {

class Pc;

// AH = 35h (get) and AH = 25h (set): both read or change the two words of a vector with
// interrupts held off.
Vector GetVector(Pc& pc, std::uint8_t number);
void SetVector(Pc& pc, std::uint8_t number, Vector vector);

}  // namespace vpc
