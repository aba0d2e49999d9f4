/*
 * Turns the VGA picture into a grid of terminal cells, then into the escape sequences that update
 * the terminal. ComposeText or ComposeGraphics fills the canvas's wanted picture through Set. Text
 * uses GlyphMap to pick a character for each code, while graphics uses half blocks placed by
 * FitHalfBlocks. Flush then compares wanted cells with shown ones and writes only the differences,
 * tracking the cursor and pen to skip needless moves and colour changes. GlyphMap::Update has to
 * see the current font before ComposeText for bar glyphs to become block characters.
 */
#include "platform/host/terminal_screen.h"

#include <algorithm>
#include <charconv>

#include "platform/cp437.h"
#include "platform/host/rasterizer.h"
#include "platform/hw/text_mode.h"

namespace vpc::host {
namespace {

constexpr char32_t kSpace = U' ';
constexpr char32_t kFullBlock = U'\u2588';
constexpr char32_t kUpperHalf = U'\u2580';
constexpr char32_t kLowerEighth = U'\u2581';  // the lower blocks run on to kFullBlock
constexpr int kMaxHalfBlockWidth = 320;
constexpr int kMaxHalfBlockHeight = 240;

void AppendNumber(std::string& out, int value) {
  // Twelve characters hold any int, sign included, so to_chars cannot run out of room.
  char digits[12];
  const auto result = std::to_chars(digits, digits + sizeof digits, value);
  out.append(digits, result.ptr);
}

// Writes the SGR parameter for a 24-bit colour: '4' with (10,20,30) gives "48;2;10;20;30", and the
// caller adds ESC [ and m.
void AppendColour(std::string& out, char which, Rgb8 c) {
  out += which;  // '3' foreground, '4' background
  out += "8;2;";
  AppendNumber(out, c.r);
  out += ';';
  AppendNumber(out, c.g);
  out += ';';
  AppendNumber(out, c.b);
}

}  // namespace

// --- Glyphs ----------------------------------------------------------------------------------

char32_t BarGlyph(std::span<const std::uint8_t> rows) {
  const std::size_t height = rows.size();
  std::size_t bar = 0;
  while (bar < height && rows[height - 1 - bar] == 0xFF) ++bar;
  // No fully set bottom row means no bar, which includes a blank glyph.
  if (bar == 0) return 0;
  // Every row above the bar must be empty, or the glyph is not a bar.
  for (std::size_t row = 0; row < height - bar; ++row) {
    if (rows[row] != 0x00) return 0;
  }
  // The nearest eighth, a half rounded down, so that only a full cell is a full block.
  const int eighths = std::clamp(static_cast<int>((bar * 8 + height / 2 - 1) / height), 1, 8);
  // Example: height 16 with an 8-row bar gives (64 + 7) / 16 = 4 eighths, U+2584. A 15-row bar
  // gives 127 / 16 = 7, so only all 16 rows reach 8, the full block.
  return kLowerEighth + static_cast<char32_t>(eighths - 1);
}

GlyphMap::GlyphMap() {
  for (std::size_t code = 0; code < chars_.size(); ++code) {
    chars_[code] = cp437::ToUnicode(static_cast<std::uint8_t>(code));
  }
}

void GlyphMap::Update(std::span<const std::uint8_t> font, int char_height) {
  // Comparing with the stored copy skips rescanning all 256 glyphs when nothing changed.
  if (char_height == char_height_ && std::equal(font.begin(), font.end(), font_.begin(), font_.end())) return;
  font_.assign(font.begin(), font.end());
  char_height_ = char_height;
  // Each glyph takes kGlyphBytes bytes of the font, but only its first char_height rows are
  // examined, with the height kept between 1 and kGlyphBytes.
  const auto height = static_cast<std::size_t>(std::clamp(char_height, 1, static_cast<int>(Vga::kGlyphBytes)));
  for (std::size_t code = 0; code < chars_.size(); ++code) {
    const std::size_t at = code * Vga::kGlyphBytes;
    char32_t ch = 0;
    // A font too short to hold this code leaves the code at its code page 437 look-alike.
    if (at + height <= font.size()) ch = BarGlyph(font.subspan(at, height));
    chars_[code] = ch != 0 ? ch : cp437::ToUnicode(static_cast<std::uint8_t>(code));
  }
}

// --- Canvas ----------------------------------------------------------------------------------

void TerminalCanvas::Resize(int columns, int rows) {
  columns_ = std::max(0, columns);
  rows_ = std::max(0, rows);
  const std::size_t cells = static_cast<std::size_t>(columns_) * static_cast<std::size_t>(rows_);
  // shown_ is reset too, but full_ makes the next Flush ignore it and redraw every cell.
  want_.assign(cells, TermCell{});
  shown_.assign(cells, TermCell{});
  full_ = true;
}

void TerminalCanvas::Set(int x, int y, TermCell cell) {
  if (x < 0 || y < 0 || x >= columns_ || y >= rows_) return;
  // Setting the unseen colour makes cells that look alike compare equal, so Flush does not send
  // them again.
  if (cell.ch == kSpace) cell.fg = cell.bg;
  if (cell.ch == kFullBlock) cell.bg = cell.fg;
  want_[static_cast<std::size_t>(y * columns_ + x)] = cell;
}

void TerminalCanvas::Fill(TermCell cell) {
  for (int y = 0; y < rows_; ++y) {
    for (int x = 0; x < columns_; ++x) Set(x, y, cell);
  }
}

void TerminalCanvas::Flush(std::string& out) {
  if (full_) {
    // After a full repaint the terminal's cursor and pen are unknown. This forces a cursor move
    // before the first cell and a colour reset.
    cursor_x_ = cursor_y_ = -1;
    fg_known_ = bg_known_ = false;
  }
  for (int y = 0; y < rows_; ++y) {
    for (int x = 0; x < columns_; ++x) {
      const auto i = static_cast<std::size_t>(y * columns_ + x);
      const TermCell& cell = want_[i];
      if (!full_ && cell == shown_[i]) continue;
      // Positions are 1-based, so cell (0,0) is "\x1b[1;1H". The move is skipped when the last
      // character written left the cursor here.
      if (x != cursor_x_ || y != cursor_y_) {
        out += "\x1b[";
        AppendNumber(out, y + 1);
        out += ';';
        AppendNumber(out, x + 1);
        out += 'H';
      }
      // A space needs no foreground and a full block no background, so the pen keeps its old
      // colour for those.
      const bool set_fg = cell.ch != kSpace && (!fg_known_ || cell.fg != pen_fg_);
      const bool set_bg = cell.ch != kFullBlock && (!bg_known_ || cell.bg != pen_bg_);
      if (set_fg || set_bg) {
        out += "\x1b[";
        // The first colours after a full repaint also clear whatever attributes were set.
        if (!fg_known_ && !bg_known_) out += "0;";
        if (set_fg) AppendColour(out, '3', cell.fg);
        if (set_fg && set_bg) out += ';';
        if (set_bg) AppendColour(out, '4', cell.bg);
        out += 'm';
        if (set_fg) pen_fg_ = cell.fg;
        if (set_bg) pen_bg_ = cell.bg;
        fg_known_ |= set_fg;
        bg_known_ |= set_bg;
      }
      cp437::AppendUtf8(out, cell.ch);
      shown_[i] = cell;
      cursor_y_ = y;
      // After the last column the cursor waits to wrap; place it again before the next cell.
      cursor_x_ = x + 1 < columns_ ? x + 1 : -1;
    }
  }
  full_ = false;
}

// --- Composition -----------------------------------------------------------------------------

HalfBlockLayout FitHalfBlocks(int columns, int rows) {
  HalfBlockLayout layout;
  // Three limits bound the pixel height: two pixels per cell row, the width a 4:3 picture of that
  // height needs, and 240. The result is then rounded down to even. Example: 80x24 gives min(48,
  // 60, 240) = 48, width min(80, 64, 320) = 64, column 8, row 0.
  int height = std::min({2 * rows, columns * 3 / 4, kMaxHalfBlockHeight});
  height = std::max(0, height & ~1);
  layout.height = height;
  layout.width = std::min({columns, height * 4 / 3, kMaxHalfBlockWidth});
  layout.column = (columns - layout.width) / 2;
  // height / 2 is the number of cell rows the picture covers.
  layout.row = (rows - layout.height / 2) / 2;
  return layout;
}

void ComposeText(const Vga& vga, bool blink_on, bool cursor_on, const GlyphMap& glyphs, TerminalCanvas& canvas) {
  const std::array<Rgb8, 16> colours = TextColours(vga);
  const TextMode text(vga);
  // The screen is centred, with the offset clamped to 0 when it is wider or taller than the
  // terminal; Set drops cells past the canvas edge.
  const int left = std::max(0, (canvas.columns() - text.columns()) / 2);
  const int top = std::max(0, (canvas.rows() - text.rows()) / 2);
  const int first_row = std::max(0, text.rows() - canvas.rows());
  const bool show_cursor = cursor_on && vga.cursor_visible();

  canvas.Fill(TermCell{});
  for (int row = first_row; row < text.rows(); ++row) {
    // A row stops at its first column for which Shown is false.
    for (int column = 0; column < text.columns() && text.Shown(row, column); ++column) {
      const CellColours colour = text.Colours(text.Attribute(row, column));
      TermCell cell;
      cell.fg = colours[colour.foreground];
      cell.bg = colours[colour.background];
      // A blinking cell shows as a space while blink is off, and Set turns that into plain
      // background.
      cell.ch = colour.blinks && !blink_on ? kSpace : glyphs[text.Character(row, column)];
      if (show_cursor && row == vga.cursor_row && column == vga.cursor_column) std::swap(cell.fg, cell.bg);
      canvas.Set(left + column, top + row - first_row, cell);
    }
  }
}

void ComposeGraphics(const Vga& vga, TerminalCanvas& canvas) {
  const std::array<Rgb8, 256> colours = DacColours(vga);
  const HalfBlockLayout layout = FitHalfBlocks(canvas.columns(), canvas.rows());
  const auto pixels = vga.graphics();

  canvas.Fill(TermCell{});
  if (layout.width == 0 || layout.height == 0) return;
  for (int y = 0; y < layout.height; y += 2) {
    // Sampling is nearest-neighbour: layout row y reads source row y * kGraphicsHeight / height,
    // and each cell takes two consecutive layout rows.
    const std::size_t upper_row = static_cast<std::size_t>(y * kGraphicsHeight / layout.height) * kGraphicsWidth;
    const std::size_t lower_row = static_cast<std::size_t>((y + 1) * kGraphicsHeight / layout.height) * kGraphicsWidth;
    for (int x = 0; x < layout.width; ++x) {
      const std::size_t source_x = static_cast<std::size_t>(x * kGraphicsWidth / layout.width);
      const Rgb8 upper = colours[pixels[upper_row + source_x]];
      const Rgb8 lower = colours[pixels[lower_row + source_x]];
      // Two equal pixels make a space, so a flat area needs no foreground colour change.
      canvas.Set(layout.column + x, layout.row + y / 2, {upper == lower ? kSpace : kUpperHalf, upper, lower});
    }
  }
}

}  // namespace vpc::host
