// The interrupt controller: requests, priorities and the end of interrupt.
#include "platform/hw/pic.h"

#include "platform/hw/ports.h"

namespace vpc {

int Pic::Deliverable() const {
  const std::uint8_t requests = irr_ & static_cast<std::uint8_t>(~imr_);
  for (int line = 0; line < 8; ++line) {
    const std::uint8_t bit = static_cast<std::uint8_t>(1u << line);
    if (isr_ & bit) return -1;  // this line or a higher-priority one is being served
    if (requests & bit) return line;
  }
  return -1;
}

void Pic::Acknowledge(int irq) {
  const std::uint8_t bit = static_cast<std::uint8_t>(1u << irq);
  irr_ &= static_cast<std::uint8_t>(~bit);
  isr_ |= bit;
}

void Pic::PortOut(std::uint16_t port, std::uint8_t value) {
  if (port == kPicMaskPort) {
    imr_ = value;
  } else if (port == kPicCommandPort && value == kEndOfInterrupt) {
    // Non-specific EOI: the highest-priority line in service is done.
    isr_ &= static_cast<std::uint8_t>(isr_ - 1);
  }
}

std::uint8_t Pic::PortIn(std::uint16_t port) const { return port == kPicMaskPort ? imr_ : irr_; }

}  // namespace vpc
