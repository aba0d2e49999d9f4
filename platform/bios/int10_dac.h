// The video BIOS's DAC service, interrupt 10h, and the standard palettes a mode set loads
// (int10_dac.cpp).
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "platform/hw/vga.h"

namespace vpc {

class Pc;

// Set block of DAC registers, AX = 1012h: `count` registers from `first`, 3 bytes each in `rgb`.
void LoadDacBlock(Pc& pc, std::uint16_t first, std::uint16_t count, std::span<const std::uint8_t> rgb);
// The standard DAC of mode 13h (the first 16 registers the text colours, then a grey ramp and
// hue rings) and of the text modes (the 64 EGA colours); register 255 of mode 13h is black.
const std::array<Rgb6, 256>& DefaultDac(std::uint8_t mode);

}  // namespace vpc
