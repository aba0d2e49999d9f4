// The channel meters: the nine OPL2 channels of the playing module as two identical groups of
// one-character bars in the status line, and the one place where the viewer lets the music move.
//
// A meter value v (0..15, or 255 while the channel is idle) shows as glyph 128 + v, a bar v + 1
// pixel rows high, and 255 as a space. Meter i (1..9) stands for channel i - 1 and stands in
// columns i - 1 and 69 + i of row 24, attribute 15.
#pragma once

#include <array>
#include <cstdint>

#include "pageview/music.h"

namespace vpc {
class Pc;
}

namespace pageview {

inline constexpr std::uint16_t kFirstMeterColumn = 0;
inline constexpr std::uint16_t kSecondMeterColumn = 70;
inline constexpr std::uint8_t kMeterGlyphs = 128;  // glyph of level 0; level 15 is 143
inline constexpr std::uint8_t kSpace = 0x20;

// A length-prefixed text of nine characters, nine spaces to begin with; its length never changes.
struct MeterLine {
  std::array<std::uint8_t, 1 + kChannels> text{9, ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '};
};

// The character of one meter value: a space for 255, else 128 + v (modulo 256).
constexpr std::uint8_t MeterCharacter(std::uint8_t v) {
  return v == kMeterIdle ? kSpace : static_cast<std::uint8_t>(kMeterGlyphs + v);
}

// One music poll, the player's state fetched, MeterLine rebuilt from the ChannelMeters and
// written at both places of the status line.
void ShowMeters(vpc::Pc& pc, MusicUnit& music, MeterLine& line);

}  // namespace pageview
