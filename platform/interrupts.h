// The interrupt vector table: its entries and the vectors the machine uses. The DOS services
// that read and set them are in dos/int21_vectors.h.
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

}  // namespace vpc
