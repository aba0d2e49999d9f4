// The VGA picture as terminal cells, and the escape sequences that bring a terminal up to date.
//
// Text modes map cell for cell: a character becomes its Unicode look-alike in the cell's
// 24-bit colours. The terminal has its own font, so a glyph the program drew itself can only
// be guessed from its bitmap: a bar standing on the bottom of the cell becomes the block of
// nearest height (▁▂▃▄▅▆▇█), and anything else the look-alike of its code. Mode 13h is drawn
// with half blocks, two pixels to a cell (▀ in the upper pixel's colour on the lower one's),
// scaled to the largest 4:3 picture the terminal holds.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "platform/host/rasterizer.h"
#include "platform/hw/vga.h"

namespace vpc::host {

struct TermCell {
  char32_t ch = U' ';
  Rgb8 fg, bg;
  friend bool operator==(const TermCell&, const TermCell&) = default;
};

// The character each of the 256 codes is shown as, from the font the VGA holds.
class GlyphMap {
 public:
  GlyphMap();
  // Looks at the glyphs again when the font or the character height has changed.
  void Update(std::span<const std::uint8_t> font, int char_height);
  char32_t operator[](std::uint8_t code) const { return chars_[code]; }

 private:
  std::array<char32_t, 256> chars_{};
  std::vector<std::uint8_t> font_;
  int char_height_ = 0;
};

// The lower block (U+2581..U+2588) for a glyph that is a solid bar standing on the bottom of
// its cell, by the nearest eighth of the cell; 0 for any other glyph (blank ones included).
char32_t BarGlyph(std::span<const std::uint8_t> rows);

// A terminal's worth of cells: the picture wanted, and the picture the terminal shows.
class TerminalCanvas {
 public:
  // A new terminal size: everything is drawn again at the next Flush.
  void Resize(int columns, int rows);
  // Everything is drawn again at the next Flush (the terminal's content was lost).
  void Invalidate() { full_ = true; }
  int columns() const { return columns_; }
  int rows() const { return rows_; }

  // Sets a cell of the wanted picture (outside the canvas: nothing). A space shows no
  // foreground and a full block no background, so neither counts for them.
  void Set(int x, int y, TermCell cell);
  void Fill(TermCell cell);

  // Appends to `out` what turns the terminal's picture into the wanted one: cursor moves,
  // colour changes and characters for the cells that differ, nothing when none does.
  void Flush(std::string& out);

 private:
  int columns_ = 0, rows_ = 0;
  std::vector<TermCell> want_, shown_;
  bool full_ = true;
  // The terminal's cursor and pen as the last Flush left them.
  int cursor_x_ = -1, cursor_y_ = -1;
  bool fg_known_ = false, bg_known_ = false;
  Rgb8 pen_fg_, pen_bg_;
};

// Where the half-block picture goes: its top-left cell, and its size in pixels (two pixel
// rows to a cell row).
struct HalfBlockLayout {
  int column = 0, row = 0;
  int width = 0, height = 0;
  friend bool operator==(const HalfBlockLayout&, const HalfBlockLayout&) = default;
};

// The largest 4:3 picture of half-block pixels on a terminal of `columns` x `rows` cells
// (a cell taken as twice as tall as wide), at most 320x240 pixels, centred.
HalfBlockLayout FitHalfBlocks(int columns, int rows);

// The screen drawn onto the canvas. Text is shown cell for cell, centred; a terminal shorter
// than the screen leaves out the screen's top rows, so a status line at the bottom stays in
// sight. A visible cursor shows as its cell in reverse colours.
void ComposeText(const Vga& vga, bool blink_on, bool cursor_on, const GlyphMap& glyphs, TerminalCanvas& canvas);
void ComposeGraphics(const Vga& vga, TerminalCanvas& canvas);

}  // namespace vpc::host
