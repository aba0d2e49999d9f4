// The OPL2 on the Nuked OPL3 core, and its two ports.
#include "platform/hw/opl2.h"

#include "platform/hw/ports.h"

extern "C" {
#include <adplug/nukedopl.h>
}

namespace vpc {

void Opl2::ChipDeleter::operator()(_opl3_chip* chip) const { delete chip; }

Opl2::Opl2(std::uint32_t sample_rate)
    : sample_rate_(sample_rate == 0 ? 48000 : sample_rate),
      chip_(new opl3_chip{}) {
  Reset();
}

Opl2::~Opl2() = default;

void Opl2::Reset() {
  OPL3_Reset(chip_.get(), sample_rate_);
  regs_.fill(0);
  latch_ = 0;
}

void Opl2::Write(std::uint8_t reg, std::uint8_t value) {
  regs_[reg] = value;
  OPL3_WriteReg(chip_.get(), reg, value);
}

void Opl2::Render(std::span<std::int16_t> stereo_interleaved) {
  const std::size_t frames = stereo_interleaved.size() / 2;
  std::int16_t* out = stereo_interleaved.data();
  // The OPL2 has one output; the core computes its right side a sample
  // later than its left, so the left side feeds both.
  for (std::size_t i = 0; i < frames; ++i) {
    OPL3_GenerateResampled(chip_.get(), out + 2 * i);
    out[2 * i + 1] = out[2 * i];
  }
  if (stereo_interleaved.size() % 2 != 0) stereo_interleaved.back() = 0;
}

void Opl2::Generate(std::span<std::int16_t> mono) {
  std::int16_t pair[2];
  for (std::int16_t& sample : mono) {
    OPL3_Generate(chip_.get(), pair);
    sample = pair[0];
  }
}

bool Opl2::PortOut(std::uint16_t port, std::uint8_t value) {
  if (port == kOplAddressPort) {
    latch_ = value;
  } else if (port == kOplDataPort) {
    Write(latch_, value);
    return true;
  }
  return false;
}

// The status byte at 388h (and whatever 389h gives): no timer runs, so no flag is ever set.
std::uint8_t Opl2::PortIn(std::uint16_t port) const {
  (void)port;
  return 0x00;
}

}  // namespace vpc
