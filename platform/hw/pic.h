// The 8259A programmable interrupt controller.
#pragma once

#include <cstdint>

namespace vpc {

// The lines the machine's devices raise, and where the BIOS puts them: IRQ n on vector 08h + n.
inline constexpr int kTimerIrq = 0;
inline constexpr int kKeyboardIrq = 1;
inline constexpr std::uint8_t kFirstIrqVector = 0x08;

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

}  // namespace vpc
