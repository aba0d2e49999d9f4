// fontc: the typeface compiler. Turns a 256-glyph 8x16 character set into the 4096-byte table the
// VGA character generator loads. The set comes from our readable drawing (Parse) or from a font
// file of another kind (LoadFontFile).
//
// Drawing format, one glyph after another, in any order:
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
#include <vector>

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
  // Codes a font file's Unicode table gives no glyph, in rising order; their glyphs are blank.
  // Empty for a drawing and for a font taken in its own order.
  std::vector<std::uint8_t> missing;
};

// Compiles a typeface source held in memory.
ParseResult Parse(std::string_view source);

// What an inflated .psf.gz may hold at most: a console font is tens of KB, and a small hostile
// file that inflates without end is refused here rather than allowed to take the memory.
inline constexpr std::size_t kMaxInflatedBytes = 1 << 20;

// Loads a font file of the kind its name ends in, whatever the case of the letters:
//   .txt             the drawing above
//   .f16, .fnt       a raw character set: exactly 4096 bytes, the table itself
//   .psf             a PC Screen Font, version 1 or 2, of 8x16 glyphs and at least 256 of them;
//                    without a Unicode table the first 256 are taken as they stand; with one,
//                    each code gets the glyph the table names for its character (TableCharacter),
//                    from any of the font's glyphs, and a code the table does not name is missing
//   .psf.gz          the same, gzip-compressed
// A refused file has line 0 unless a drawing is wrong on one of its lines.
ParseResult LoadFontFile(std::string_view name, std::span<const std::uint8_t> bytes);

// The character a font's Unicode table names for a code of the character set: its look-alike
// in code page 437 (cp437::ToUnicode), U+0000 for code 0. Codes 01h..1Fh and 7Fh, which a table
// may name by their pictures or as control characters, take the glyph of their picture (U+263A
// for 01h, U+2302 for 7Fh), else that of the control character of their number (U+0001, U+007F);
// code 0 takes U+0000's glyph, else the space's.
char32_t TableCharacter(std::uint8_t code);

// Replaces glyphs 128..143 with the meter bars.
void ApplyMeterBars(std::span<std::uint8_t, kFontBytes> font);

// The fontc command itself: its command line, messages, files and exit code, as the program's
// entry (main.cpp) and the browser's converters module call it. Returns the exit code.
int Main(int argc, char** argv);

}  // namespace fontc
