// The VGA's DAC ports.
#include "platform/hw/vga.h"

namespace vpc {

void Vga::PortOut(std::uint16_t port, std::uint8_t value) {
  switch (port) {
    case 0x3C8:
      write_index_ = value;
      write_component_ = 0;
      break;
    case 0x3C7:
      read_index_ = value;
      read_component_ = 0;
      break;
    case 0x3C9: {
      const std::uint8_t level = value & 0x3F;
      if (write_component_ == 0) pending_.r = level;
      if (write_component_ == 1) pending_.g = level;
      if (write_component_ == 2) {
        pending_.b = level;
        dac_[write_index_] = pending_;
        ++write_index_;
        write_component_ = 0;
      } else {
        ++write_component_;
      }
      break;
    }
    default:
      break;
  }
}

std::uint8_t Vga::PortIn(std::uint16_t port) {
  if (port != 0x3C9) return 0xFF;
  const Rgb6 entry = dac_[read_index_];
  const std::uint8_t level = read_component_ == 0 ? entry.r : read_component_ == 1 ? entry.g : entry.b;
  if (++read_component_ == 3) {
    read_component_ = 0;
    ++read_index_;
  }
  return level;
}

}  // namespace vpc
