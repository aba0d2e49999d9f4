// The text screen of the viewer: text output, the character set, the retrace wait, the window
// copy, one DAC entry, and the status line's title.
//
// Text screen (B800:0000): 25 rows of 80 cells, row after row; the cell of row y and column x
// lies at byte 160 y + 2 x. Rows 0..23 show the window on the page, row 24 is the status line:
//
//   columns  0..8    first meter group     attribute 15   ShowMeters, every frame
//   columns 36..43   the title "KORVENTA"  attribute 15   once, at the end of start-up
//   columns 70..78   second meter group    attribute 15   ShowMeters, every frame
//   all others       never written
//
// Attribute 15 is white on background colour 0, so the status line flashes with DAC entry 0.
//
// Length-prefixed text: one length byte (0..255), then that many characters.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "pageview/resources.h"

namespace vpc {
class Pc;
}

namespace pageview {

inline constexpr std::size_t kScreenRows = 25;
inline constexpr std::size_t kWindowRows = 24;                       // screen rows 0..23
inline constexpr std::size_t kWindowCells = kWindowRows * kRowCells;  // 1920
inline constexpr std::size_t kScreenCells = kScreenRows * kRowCells;  // 2000
inline constexpr std::uint16_t kStatusRow = 24;
inline constexpr std::uint8_t kStatusAttribute = 15;  // white on background colour 0
inline constexpr std::uint16_t kTitleColumn = 36;

// A length-prefixed text of N characters, built from a string literal at compile time.
template <std::size_t N>
struct Text {
  std::array<std::uint8_t, N + 1> bytes{};
  constexpr Text(const char (&s)[N + 1]) {
    static_assert(N <= 255);
    bytes[0] = static_cast<std::uint8_t>(N);
    for (std::size_t i = 0; i < N; ++i) bytes[i + 1] = static_cast<std::uint8_t>(s[i]);
  }
  constexpr operator std::span<const std::uint8_t>() const { return bytes; }
};
template <std::size_t M>
Text(const char (&)[M]) -> Text<M - 1>;

inline constexpr Text kTitle("KORVENTA");

// Writes the characters of a length-prefixed text with `attribute` as consecutive cells from
// (column, row) on. Nothing is clipped: past column 79 the text goes on at column 0 of the next
// row. Cells that would lie beyond the text memory are dropped, and a length byte larger than
// what follows it in `text` writes only the characters that are there.
void WriteText(vpc::Pc& pc, std::uint16_t column, std::uint16_t row, std::span<const std::uint8_t> text,
               std::uint8_t attribute);

// Loads a 4096-byte character set, 256 glyphs of 16 rows, into block 0 through the video BIOS.
// The screen shows its content in the new glyphs at once.
void LoadFont(vpc::Pc& pc, std::span<const std::uint8_t> font);

// Returns at the end of a vertical retrace: waits for bit 3 of port 3DAh to be set, then clear.
void WaitRetrace(vpc::Pc& pc);

// Copies the 1920 cells from `first` on to screen rows 0..23. Row 24 is never touched.
void ShowWindow(vpc::Pc& pc, std::span<const Cell> first);

// Sets DAC entry `index` to (red, green, blue), each 0..63, through ports 3C8h and 3C9h.
void SetDacEntry(vpc::Pc& pc, std::uint8_t index, std::uint8_t red, std::uint8_t green, std::uint8_t blue);

// Fills all 2000 cells of the screen, status line included, with `cell`.
void FillScreen(vpc::Pc& pc, Cell cell);

}  // namespace pageview
