// The pulsing banner: a dot picture of the board's name above its telephone number, plotted
// every frame at one place in a colour that climbs one ramp level per frame up to 62, falls back
// to 0, and then jumps to a new random place and ramp. The picture at an old place is never
// erased; it stays in level 1 of its ramp until particles wipe it out pixel by pixel.
//
// BannerRows: 11 rows back to back, each a length byte and that many characters; "1" is a lit
// dot, every other character is skipped. Rows and columns count from 1, so the picture's top-left
// cell lands on (BannerX + 1, BannerY + 1). With BannerX 252..254 the right-most dots pass column
// 319 and PutPixel wraps them to the start of the next row.
#pragma once

#include <cstdint>
#include <span>

namespace vpc {
class Pc;
}

namespace burstad {

inline constexpr int kBannerRowCount = 11;
inline constexpr std::uint16_t kBannerPlacesX = 255;  // BannerX 0..254
inline constexpr std::uint16_t kBannerPlacesY = 189;  // BannerY 0..188: the picture ends on row 199
inline constexpr std::uint8_t kBannerTopLevel = 62;   // the pulse turns here, never reaching 63

// The banner's place and colour pulse.
struct BannerState {
  std::int16_t BannerX = 0;       // column offset of the picture
  std::int16_t BannerY = 0;       // row offset of the picture
  std::int16_t BannerColour = 0;  // ramp base + level 0..62
  std::int16_t PulseDir = 0;      // +1 rising, -1 falling
};

// The rows built into the program.
std::span<const std::uint8_t> BannerRows();

// A new random place: x, then y.
void PlaceBanner(vpc::Pc& pc, std::int16_t& x, std::int16_t& y);
// Plots every lit dot of `rows` at the banner's place in the low byte of BannerColour.
void DrawBanner(vpc::Pc& pc, const BannerState& banner, std::span<const std::uint8_t> rows = BannerRows());
// Steps the colour by PulseDir; turns down at level 62, and at level 0 turns up at a new place
// and a new ramp (drawn after the place).
void PulseBanner(vpc::Pc& pc, BannerState& banner);

}  // namespace burstad
