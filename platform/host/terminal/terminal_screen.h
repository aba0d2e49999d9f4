// The VGA picture as terminal cells, and the escape sequences that bring a terminal up to date.
//
// What a terminal can show is taken from its environment (LookFromEnvironment): 24-bit colour
// only where it says so, else the 256-colour palette or the 16 ANSI colours, each colour the
// nearest the terminal has; Unicode characters only in a UTF-8 locale, else ASCII stand-ins.
//
// Text modes map cell for cell: a character becomes its look-alike in the cell's colours. The
// terminal has its own font, so a glyph the program drew itself can only be guessed from its
// bitmap: a bar standing on the bottom of the cell becomes the block of nearest height
// (▁▂▃▄▅▆▇█, in ASCII the digit of its eighths), and anything else the look-alike of its code.
// Mode 13h is drawn with half blocks, two pixels to a cell (▀ in the upper pixel's colour on
// the lower one's; in ASCII one pixel to a cell), scaled to the largest 4:3 picture the
// terminal holds; where it is shrunk, each pixel is the brightest of those it covers, so that
// thin lit lines stay in the picture. A terminal too small for the screen shows a note naming
// the size it needs instead. A note of the host's (front_end.h) lies over the bottom-right
// corner, apart from the picture, which comes back from under it when it goes.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/host/picture/rasterizer.h"
#include "platform/hw/vga.h"

namespace vpc::host {

// The colours a terminal shows.
enum class ColourDepth {
  kAnsi16,  // the 16 ANSI colours (SGR 30-37, 90-97 and their backgrounds)
  kPalette256,  // the 256-colour palette: its 6x6x6 cube and its grey ramp (SGR 38;5)
  kDirect,  // 24-bit colour (SGR 38;2)
};

// What a terminal can show.
struct TerminalLook {
  ColourDepth colours = ColourDepth::kDirect;
  bool utf8 = true;  // false: ASCII only
  friend bool operator==(const TerminalLook&, const TerminalLook&) = default;
};

// The colours a terminal offers by its TERM and COLORTERM variables, conservatively: 24-bit
// where COLORTERM says "truecolor" or "24bit", TERM names a direct-colour entry ("...-direct")
// or a terminal known to show 24-bit colour; 256 where TERM says "256color"; else 16.
ColourDepth ColourDepthOf(std::string_view term, std::string_view colorterm);
// True for a locale's character set (as nl_langinfo(CODESET) names it, or the codeset part of
// a locale name such as "en_GB.UTF-8") that is UTF-8.
bool IsUtf8Codeset(std::string_view codeset);
// The look of the terminal of this process: TERM, COLORTERM, and the character set of the
// locale LC_ALL, LC_CTYPE or LANG choose.
TerminalLook LookFromEnvironment();

// The nearest colour a terminal of that depth shows: its number in the 256-colour palette
// (16..255; the first 16 are the terminal's own choice) or among the 16 ANSI colours (0..7,
// 8..15 bright), and what it looks like.
int NearestPaletteColour(Rgb8 colour);
int NearestAnsiColour(Rgb8 colour);
Rgb8 ShownColour(Rgb8 colour, ColourDepth depth);

struct TermCell {
  char32_t ch = U' ';
  Rgb8 fg, bg;
  friend bool operator==(const TermCell&, const TermCell&) = default;
};

// The character each of the 256 codes is shown as, from the font the VGA holds.
class GlyphMap {
 public:
  GlyphMap();
  // ASCII stand-ins only, for a terminal that does not show UTF-8.
  void set_ascii(bool ascii);
  // Looks at the glyphs again when the font or the character height has changed.
  void Update(std::span<const std::uint8_t> font, int char_height);
  char32_t operator[](std::uint8_t code) const { return chars_[code]; }

 private:
  void Rebuild();

  std::array<char32_t, 256> chars_{};
  std::vector<std::uint8_t> font_;
  int char_height_ = 0;
  bool ascii_ = false;
};

// The eighths of the cell (1..8, the nearest) that a glyph fills when it is a solid bar
// standing on the bottom of its cell; 0 for any other glyph (blank ones included).
int BarEighths(std::span<const std::uint8_t> rows);
// The lower block (U+2581..U+2588) of those eighths; 0 for a glyph that is no such bar.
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
  // What the terminal shows; the colours of the cells are written as the nearest it has.
  void set_look(const TerminalLook& look);
  const TerminalLook& look() const { return look_; }
  // The colour the terminal shows for `colour`. Cells are composed in these, so that colours
  // the terminal shows alike make no change to write.
  Rgb8 Shown(Rgb8 colour) const { return ShownColour(colour, look_.colours); }

  // Sets a cell of the wanted picture (outside the canvas: nothing). A space shows no
  // foreground and a full block no background, so neither counts for them.
  void Set(int x, int y, TermCell cell);
  void Fill(TermCell cell);
  // A cell of the wanted picture (outside the canvas: a blank one).
  TermCell At(int x, int y) const;
  // A short line of the host's (ASCII) over the bottom-right corner, dark on light grey, on
  // top of the wanted picture and never part of it; empty: none.
  void set_note(std::string_view note);

  // Appends to `out` what turns the terminal's picture into the wanted one: cursor moves,
  // colour changes and characters for the cells that differ, nothing when none does.
  void Flush(std::string& out);

 private:
  void AppendColour(std::string& out, bool foreground, Rgb8 colour) const;

  // The cell the terminal is to show: the note's where it lies, else the wanted picture's.
  TermCell Wanted(int x, int y) const;

  int columns_ = 0, rows_ = 0;
  TerminalLook look_;
  std::vector<TermCell> want_, shown_;
  std::string note_;  // with a space either side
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

// The screen drawn onto the canvas: the text or the graphics, or, on a terminal smaller than
// the screen needs, a note naming that size. Text needs a cell for each of the screen's
// columns and all its rows but one (TextRowsNeeded): 80x24 for 80x25 text, the usual size of a
// terminal, which then shows the screen without its next-to-last row, the last one (a status
// line) at the bottom. The graphics need 80x24 cells (kGraphicsColumns x kGraphicsRows), where
// the picture is 64x48 pixels.
void ComposeScreen(const Vga& vga, bool blink_on, bool cursor_on, const GlyphMap& glyphs, TerminalCanvas& canvas);
inline constexpr int kGraphicsColumns = 80;
inline constexpr int kGraphicsRows = 24;
inline constexpr int TextRowsNeeded(int screen_rows) { return screen_rows > 1 ? screen_rows - 1 : screen_rows; }

// The parts of it. Text is shown cell for cell, centred. A canvas narrower than the screen
// leaves out its right columns; one shorter keeps the screen's last row in its own last row and
// leaves out the rows above that one, from the next-to-last up. A visible cursor shows as its
// cell in reverse colours.
void ComposeText(const Vga& vga, bool blink_on, bool cursor_on, const GlyphMap& glyphs, TerminalCanvas& canvas);
void ComposeGraphics(const Vga& vga, TerminalCanvas& canvas);
// "make the terminal at least WxH; it is wxh", centred, in lines as wide as the canvas allows.
void ComposeSizeNote(int columns, int rows, TerminalCanvas& canvas);

}  // namespace vpc::host
