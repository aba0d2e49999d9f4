// fontc: the typeface compiler. Turns the readable drawing of a 256-glyph 8x16 character set into
// the 4096-byte table the VGA character generator loads.
//
// Source format, one glyph after another, in any order:
//
//   ; a comment line (blank lines are ignored too)
//   0x41 A                 header: the code in hex (0x00..0xFF), then a free label
//   ..####..               16 rows of 8 marks, top row first:
//   .##..##.                 '.' a clear pixel, '#' a set pixel
//   ...
//
// Every code from 0x00 to 0xFF appears exactly once.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace fontc {

inline constexpr std::size_t kGlyphs = 256;
inline constexpr std::size_t kRows = 16;    // bytes per glyph, one per pixel row from the top
inline constexpr std::size_t kColumns = 8;  // bit 7 is the leftmost pixel
inline constexpr std::size_t kFontBytes = kGlyphs * kRows;

// The meter bars of the viewer's set: glyph kFirstMeterBar + k shows the lowest k + 1 rows.
inline constexpr std::size_t kFirstMeterBar = 128;
inline constexpr std::size_t kMeterBars = 16;

using Font = std::array<std::uint8_t, kFontBytes>;

struct ParseResult {
  Font font{};
  bool ok = false;
  int line = 0;        // where the source is wrong (1-based), when !ok
  std::string reason;  // what is wrong, when !ok
};

// Compiles a typeface source held in memory.
ParseResult Parse(std::string_view source);

// Replaces glyphs 128..143 with the meter bars.
void ApplyMeterBars(std::span<std::uint8_t, kFontBytes> font);

}  // namespace fontc
