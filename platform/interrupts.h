// Interrupt vectors and the 8259A programmable interrupt controller.
#pragma once

#include <cstdint>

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
inline constexpr std::uint8_t kTimerVector = 0x08;     // IRQ 0, BIOS timer interrupt
inline constexpr std::uint8_t kKeyboardVector = 0x09;  // IRQ 1, keyboard interrupt
inline constexpr std::uint8_t kBreakVector = 0x1B;     // BIOS Ctrl-Break
inline constexpr std::uint8_t kUserTickVector = 0x1C;  // BIOS user timer tick

// 8259A programmable interrupt controller, master only (IRQ 0-7 on vectors 08h-0Fh).
//
//   port 20h  write  OCW2     bit 5 EOI: 20h = non-specific end of interrupt, clears the
//                              highest-priority in-service bit
//             read   IRR      one bit per line with a request waiting
//   port 21h  write  OCW1     interrupt mask register, bit n set = IRQ n masked
//             read   IMR
//
// A request moves from IRR to ISR when the CPU takes it. While a line is in service, that line
// and every line of lower priority (higher number) is held back until its EOI.
class Pic {
 public:
  void Raise(int irq) { irr_ |= static_cast<std::uint8_t>(1u << irq); }
  // The line the CPU would take now, or -1.
  int Deliverable() const;
  // The CPU takes the line: IRR -> ISR.
  void Acknowledge(int irq);
  void PortOut(std::uint16_t port, std::uint8_t value);
  std::uint8_t PortIn(std::uint16_t port) const;

  std::uint8_t irr() const { return irr_; }
  std::uint8_t isr() const { return isr_; }
  std::uint8_t imr() const { return imr_; }

 private:
  std::uint8_t irr_ = 0;
  std::uint8_t isr_ = 0;
  std::uint8_t imr_ = 0;
};

// DOS vector services (interrupt 21h, AH = 35h and AH = 25h): both change or read the two words
// of a vector with interrupts held off.
Vector GetVector(Pc& pc, std::uint8_t number);
void SetVector(Pc& pc, std::uint8_t number, Vector vector);

}  // namespace vpc
