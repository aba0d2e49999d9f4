// The advert's palette: four ramps of 64 levels, built once and loaded into the DAC.
//
//   ramp  indices    level L      hue
//   0       0..63    (L, 0, 0)    red
//   1      64..127   (0, L, 0)    green
//   2     128..191   (0, 0, L)    blue
//   3     192..255   (0, L, L)    cyan
//
// A colour index is ramp base plus level: its level is index mod 64, its ramp index div 64.
// Level 0 is black in every ramp, so index 0 is the colour particles are erased with.
#pragma once

#include <array>
#include <cstdint>

namespace vpc {
class Pc;
}

namespace burstad {

inline constexpr int kRamps = 4;
inline constexpr int kLevels = 64;
inline constexpr int kPaletteEntries = kRamps * kLevels;  // 256

// 256 entries of red, green, blue (DAC levels 0..63) in index order, 768 bytes without gaps, as
// the BIOS block load reads them.
using PaletteBuffer = std::array<std::uint8_t, kPaletteEntries * 3>;

// The level (0..63) and the ramp base (0, 64, 128, 192) of a colour index.
constexpr std::uint8_t LevelOf(std::uint8_t colour) { return colour % kLevels; }
constexpr std::uint8_t RampBaseOf(std::uint8_t colour) { return static_cast<std::uint8_t>(colour / kLevels * kLevels); }

// Fills all 256 entries with the four ramps.
void BuildRamps(PaletteBuffer& buffer);

// Loads DAC registers 0..254 from the buffer with one BIOS block load. Register 255 keeps what
// the mode set gave it; nothing is ever drawn in it.
void SetPalette(vpc::Pc& pc, const PaletteBuffer& buffer);

}  // namespace burstad
