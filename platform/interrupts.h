// The interrupt vector table: its entries, the vectors the machine uses, and the DOS services
// that read and set them (dos/int21_vectors.cpp).
#pragma once

#include <cstdint>

#include "platform/hw/pic.h"

namespace vpc {

class Pc;

// One entry of the interrupt vector table. On the machine it is a far pointer (offset word at
// 4n, segment word at 4n+2); here it is a handler and the data it works on. A null handler is
// an unused vector: INT n through it returns at once, as through an IRET stub.
using HandlerFn = void (*)(Pc& pc, void* context);
struct Vector {
  HandlerFn handler = nullptr;
  void* context = nullptr;
  friend bool operator==(const Vector&, const Vector&) = default;
};

// Vector numbers the machine uses.
inline constexpr std::uint8_t kTimerVector = kFirstIrqVector + kTimerIrq;        // 08h, BIOS timer tick
inline constexpr std::uint8_t kKeyboardVector = kFirstIrqVector + kKeyboardIrq;  // 09h, BIOS keyboard
inline constexpr std::uint8_t kBreakVector = 0x1B;                               // BIOS Ctrl-Break
inline constexpr std::uint8_t kUserTickVector = 0x1C;                            // user timer tick

// DOS vector services, interrupt 21h, AH = 35h (get) and AH = 25h (set): both read or change the
// two words of a vector with interrupts held off.
Vector GetVector(Pc& pc, std::uint8_t number);
void SetVector(Pc& pc, std::uint8_t number, Vector vector);

}  // namespace vpc
