// The text modes as the VGA shows them: which cells of text memory are on the screen, and what
// a cell's attribute byte means. The one reading of text memory that the picture, the terminal's
// cells and the change detection of the front ends share.
//
// The screen is 400 scan lines tall. A text mode shows 40 or 80 columns (a `columns` of 40 or
// less is 40) and as many rows as glyphs of `char_height` lines fit into 400 (25 of 16 lines,
// 50 of 8). Cells follow each other row by row from offset 0 of text memory, the character
// byte then the attribute byte; a row that runs past the end of text memory shows only as far
// as the memory goes.
//
// Attribute bits 0-3 are the foreground colour. With blinking enabled, bits 4-6 are the
// background and bit 7 makes the cell blink (its foreground shown only while the blink phase is
// on); else bits 4-7 are the background. Colours are attribute palette indices, 0..15.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>

#include "platform/hw/vga.h"

namespace vpc {

inline constexpr int kTextScanLines = 400;

// The blink phases the VGA derives from its frame counter: blinking characters every 32 frames
// (16 shown, 16 hidden), the cursor every 16 (8 shown, 8 hidden).
inline bool CharacterBlinkOn(std::uint64_t frame) { return (frame / 16) % 2 == 0; }
inline bool CursorBlinkOn(std::uint64_t frame) { return (frame / 8) % 2 == 0; }

// What an attribute byte shows.
struct CellColours {
  std::uint8_t foreground = 0;  // attribute palette index
  std::uint8_t background = 0;
  bool blinks = false;  // the foreground shows only while the character blink phase is on
};

// A view of the VGA's text screen; it reads the VGA as it stands whenever asked.
class TextMode {
 public:
  explicit TextMode(const Vga& vga)
      : vga_(vga),
        char_height_(std::clamp(vga.char_height, 1, static_cast<int>(Vga::kGlyphBytes))),
        columns_(vga.columns <= 40 ? 40 : 80),
        rows_(kTextScanLines / char_height_) {}

  int columns() const { return columns_; }
  int rows() const { return rows_; }
  // Scan lines of each row: the glyph lines shown, 1..32.
  int char_height() const { return char_height_; }

  // Whether the cell at `row`, `column` (within rows() and columns()) lies in text memory.
  bool Shown(int row, int column) const { return Offset(row, column) + 1 < vga_.text().size(); }
  // Its character and attribute bytes (the cell must be Shown).
  std::uint8_t Character(int row, int column) const { return vga_.text()[Offset(row, column)]; }
  std::uint8_t Attribute(int row, int column) const { return vga_.text()[Offset(row, column) + 1]; }

  // The character/attribute pairs on the screen, row by row.
  std::span<const std::uint8_t> Cells() const {
    const std::size_t bytes = static_cast<std::size_t>(rows_) * static_cast<std::size_t>(columns_) * 2;
    return vga_.text().first(std::min(bytes, vga_.text().size()));
  }
  // True when a cell on the screen blinks.
  bool AnyBlinking() const {
    if (!vga_.blink_enabled) return false;
    const std::span<const std::uint8_t> cells = Cells();
    for (std::size_t i = 1; i < cells.size(); i += 2) {
      if (Colours(cells[i]).blinks) return true;
    }
    return false;
  }

  CellColours Colours(std::uint8_t attribute) const {
    CellColours colours;
    colours.foreground = attribute & 0x0F;
    if (vga_.blink_enabled) {
      colours.background = (attribute >> 4) & 0x07;
      colours.blinks = (attribute & 0x80) != 0;
    } else {
      colours.background = static_cast<std::uint8_t>(attribute >> 4);
    }
    return colours;
  }

 private:
  std::size_t Offset(int row, int column) const {
    return (static_cast<std::size_t>(row) * static_cast<std::size_t>(columns_) + static_cast<std::size_t>(column)) * 2;
  }

  const Vga& vga_;
  int char_height_;
  int columns_;
  int rows_;
};

}  // namespace vpc
