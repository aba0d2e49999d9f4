// The VGA's DAC ports.
#include "platform/hw/vga.h"

#include "platform/hw/ports.h"

namespace vpc {

namespace {

// What port 3C7h reads: whether the DAC was last set up for reading or for writing.
constexpr std::uint8_t kDacStateWriting = 0x00;
constexpr std::uint8_t kDacStateReading = 0x03;

}  // namespace

// Writing either index restarts its red-green-blue sequence at red and sets what 3C7h reports; the
// other index and its progress stay as they were.
void Vga::PortOut(std::uint16_t port, std::uint8_t value) {
  switch (port) {
    case kDacWriteIndexPort:
      write_index_ = value;
      write_component_ = 0;
      reading_ = false;
      break;
    case kDacReadIndexPort:
      read_index_ = value;
      read_component_ = 0;
      reading_ = true;
      break;
    case kDacDataPort: {
      const std::uint8_t level = value & 0x3F;
      if (write_component_ == 0) pending_.r = level;
      if (write_component_ == 1) pending_.g = level;
      if (write_component_ == 2) {
        pending_.b = level;
        // A register changes only once blue arrives, so a half-written triple leaves the old
        // colour; the write index is 8 bits, so after register 255 it wraps to 0.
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
  switch (port) {
    case kDacReadIndexPort:
      return reading_ ? kDacStateReading : kDacStateWriting;
    case kDacWriteIndexPort:
      return write_index_;
    case kDacDataPort: {
      const Rgb6 entry = dac_[read_index_];
      const std::uint8_t level = read_component_ == 0 ? entry.r : read_component_ == 1 ? entry.g : entry.b;
      // Reads move on as writes do: after writing 10h to 3C7h, three data reads return red, green
      // and blue of register 10h and leave the read index at 11h.
      if (++read_component_ == 3) {
        read_component_ = 0;
        ++read_index_;
      }
      return level;
    }
    default:
      // Ports the DAC does not decode read FFh.
      return 0xFF;
  }
}

}  // namespace vpc
