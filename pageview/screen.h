// The text screen of the viewer: text output, the character set, the retrace wait, the window
// copy, one DAC entry, and the status line's title.
//
// Text screen (B800:0000): 25 rows of 80 cells, row after row; the cell of row y and column x
// lies at byte 160 y + 2 x. Rows 0..23 show the window on the page, row 24 is the status line:
//
//   columns  0..8    first meter group     attribute 15   ShowMeters, every frame
//   columns 36..43   our title "KORVENTA"  attribute 15   once, at the end of start-up
//   columns 70..78   second meter group    attribute 15   ShowMeters, every frame
//   all others       never written
//
// The title is the group's (built in, TitlePart): n characters, 1 to 60, centred as ours is,
// starting at column 40 - n / 2 (ours, 8, at 36). The longest takes columns 10..69, so a title
// never reaches the meters, and the cells between it and them are never written.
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
inline constexpr std::size_t kMaxTitleLength = 60;

// The column the title of `length` characters (1..kMaxTitleLength) starts at.
constexpr std::uint16_t TitleColumn(std::size_t length) { return static_cast<std::uint16_t>(40 - length / 2); }
static_assert(TitleColumn(8) == 36 && TitleColumn(kMaxTitleLength) > 8 &&
              TitleColumn(kMaxTitleLength) + kMaxTitleLength <= 70);



// Writes the characters of a length-prefixed text with `attribute` as consecutive cells from
// (column, row) on. Nothing is clipped: past column 79 the text goes on at column 0 of the next
// row. Cells that would lie beyond the text memory are dropped, and a length byte larger than
// what follows it in `text` writes only the characters that are there.
void WriteText(vpc::Pc& pc, std::uint16_t column, std::uint16_t row, std::span<const std::uint8_t> text,
               std::uint8_t attribute);

// Writes the length-prefixed `title` on the status line at TitleColumn of its length, with
// attribute 15. A title longer than kMaxTitleLength is cut there (the build refuses one).
void ShowTitle(vpc::Pc& pc, std::span<const std::uint8_t> title);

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
