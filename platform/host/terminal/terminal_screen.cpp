/*
 * Shows the emulated screen in a terminal. The environment sets the colour depth and whether UTF-8
 * can be written. PC colours are mapped to the nearest colour the terminal has, and font glyphs to
 * characters. Composers fill a TerminalCanvas: ComposeScreen picks text mode, graphics as
 * half-block cells, or a note asking for a bigger terminal, and each of these calls Fill and then
 * Set into want_. Flush compares want_ with shown_ and writes cursor moves, colour sequences and
 * characters only for cells that changed. It tracks cursor and pen state between calls, and after
 * Resize or set_look it forgets that state and repaints everything.
 */
#include "platform/host/terminal/terminal_screen.h"

#include <langinfo.h>
#include <locale.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdlib>

#include "platform/cp437.h"
#include "platform/host/picture/rasterizer.h"
#include "platform/hw/text_mode.h"

namespace vpc::host {
namespace {

constexpr char32_t kSpace = U' ';
constexpr char32_t kFullBlock = U'\u2588';
constexpr char32_t kUpperHalf = U'\u2580';
// The lower block characters rise one eighth at a time, so kLowerEighth + n - 1 is n eighths high.
constexpr char32_t kLowerEighth = U'\u2581';  // the lower blocks run on to kFullBlock
constexpr int kMaxHalfBlockWidth = 320;
// At most 320 by 240 picture pixels, which is 320 columns by 120 rows of half-block cells.
constexpr int kMaxHalfBlockHeight = 240;

// Terminals known to show 24-bit colour whose TERM does not say so.
constexpr std::string_view kDirectColourTerminals[] = {"xterm-kitty", "alacritty", "foot", "foot-extra", "wezterm",
                                                       "contour"};

// The 16 colours of the PC's text modes, by their number there: the ANSI colours' look.
constexpr std::array<Rgb8, 16> kPcColours = {{{0, 0, 0},
                                              {0, 0, 170},
                                              {0, 170, 0},
                                              {0, 170, 170},
                                              {170, 0, 0},
                                              {170, 0, 170},
                                              {170, 85, 0},
                                              {170, 170, 170},
                                              {85, 85, 85},
                                              {85, 85, 255},
                                              {85, 255, 85},
                                              {85, 255, 255},
                                              {255, 85, 85},
                                              {255, 85, 255},
                                              {255, 255, 85},
                                              {255, 255, 255}}};
// The levels of each channel in the 256-colour palette's 6x6x6 cube.
constexpr std::array<int, 6> kCubeLevels = {0, 95, 135, 175, 215, 255};
constexpr int kFirstCube = 16;
// Palette numbers 16 to 231 are the cube and 232 to 255 the greys.
constexpr int kFirstGrey = 232;  // 24 greys from 8 in steps of 10

std::string Lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// How different two colours look: RGB distance weighted by the mean red level, close enough
// to the eye's judgement to pick among a palette.
int Difference(Rgb8 a, Rgb8 b) {
  const int mean = (a.r + b.r) / 2;
  const int dr = a.r - b.r, dg = a.g - b.g, db = a.b - b.b;
  // Green differences weigh 4, while red and blue weigh between 2 and 3 each, shifting with the
  // mean red: the redder the pair, the more red differences count and the less blue ones do.
  return (((512 + mean) * dr * dr) >> 8) + 4 * dg * dg + (((767 - mean) * db * db) >> 8);
}

// The index of the nearest cube level: below 48 it is 0, below 115 it is 1 (95), and above that
// (level - 35) / 40. For example, 200 gives 4, which is 215.
int CubeStep(std::uint8_t level) { return level < 48 ? 0 : level < 115 ? 1 : (level - 35) / 40; }

// Expects 16 to 255. For example, 196 is cube entry 180: 180/36 = 5, 180/6 % 6 = 0, 180 % 6 = 0,
// giving (255, 0, 0).
Rgb8 PaletteColour(int number) {
  if (number >= kFirstGrey) {
    const auto v = static_cast<std::uint8_t>(8 + 10 * (number - kFirstGrey));
    return {v, v, v};
  }
  const int cube = number - kFirstCube;
  return {static_cast<std::uint8_t>(kCubeLevels[static_cast<std::size_t>(cube / 36)]),
          static_cast<std::uint8_t>(kCubeLevels[static_cast<std::size_t>(cube / 6 % 6)]),
          static_cast<std::uint8_t>(kCubeLevels[static_cast<std::size_t>(cube % 6)])};
}

std::size_t NearestPcColour(Rgb8 colour) {
  std::size_t best = 0;
  for (std::size_t i = 1; i < kPcColours.size(); ++i) {
    // Strict less-than: on a tie the lower PC number wins.
    if (Difference(colour, kPcColours[i]) < Difference(colour, kPcColours[best])) best = i;
  }
  return best;
}

// How bright a colour looks, to pick the brightest of several pixels.
int Lightness(Rgb8 c) { return 299 * c.r + 587 * c.g + 114 * c.b; }

// Twelve characters hold any int, sign included.
void AppendNumber(std::string& out, int value) {
  char digits[12];
  const auto result = std::to_chars(digits, digits + sizeof digits, value);
  out.append(digits, result.ptr);
}

}  // namespace

// --- What the terminal shows ------------------------------------------------------------------

ColourDepth ColourDepthOf(std::string_view term, std::string_view colorterm) {
  const std::string colours = Lower(colorterm);
  const std::string name = Lower(term);
  if (colours == "truecolor" || colours == "24bit") return ColourDepth::kDirect;
  // TERM names such as xterm-direct.
  if (name.find("direct") != std::string::npos) return ColourDepth::kDirect;
  for (const std::string_view known : kDirectColourTerminals) {
    if (name == known) return ColourDepth::kDirect;
  }
  if (name.find("256color") != std::string::npos) return ColourDepth::kPalette256;
  return ColourDepth::kAnsi16;
}

bool IsUtf8Codeset(std::string_view codeset) {
  // A locale name: the part between '.' and any '@modifier'.
  if (const std::size_t at = codeset.find('@'); at != std::string_view::npos) codeset = codeset.substr(0, at);
  if (const std::size_t dot = codeset.rfind('.'); dot != std::string_view::npos) codeset = codeset.substr(dot + 1);
  std::string plain;
  for (const char c : Lower(codeset)) {
    if (c != '-' && c != '_') plain += c;
  }
  return plain == "utf8";
}

TerminalLook LookFromEnvironment() {
  const auto variable = [](const char* name) {
    const char* value = std::getenv(name);
    return std::string_view(value != nullptr ? value : "");
  };
  TerminalLook look;
  look.colours = ColourDepthOf(variable("TERM"), variable("COLORTERM"));
  // The character set of the locale the environment chooses, without changing the process's.
  if (const locale_t locale = ::newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(nullptr))) {
    look.utf8 = IsUtf8Codeset(::nl_langinfo_l(CODESET, locale));
    ::freelocale(locale);
  } else {
    // A locale that is not installed: its name still says what the terminal was set up for.
    std::string_view name;
    // The first one set, in the usual order of precedence.
    for (const char* which : {"LC_ALL", "LC_CTYPE", "LANG"}) {
      name = variable(which);
      if (!name.empty()) break;
    }
    look.utf8 = IsUtf8Codeset(name);
  }
  return look;
}

int NearestPaletteColour(Rgb8 colour) {
  // The nearest cube entry is found channel by channel, and the nearest grey by the channels'
  // mean. The two are compared and a tie goes to the cube. For example, a mean of 128 gives grey
  // (128 - 3) / 10 = 12, which is 232 + 12 = 244, level 128.
  const int cube = kFirstCube + 36 * CubeStep(colour.r) + 6 * CubeStep(colour.g) + CubeStep(colour.b);
  const int mean = (colour.r + colour.g + colour.b) / 3;
  const int grey = kFirstGrey + std::clamp((mean - 3) / 10, 0, 23);
  return Difference(colour, PaletteColour(grey)) < Difference(colour, PaletteColour(cube)) ? grey : cube;
}

int NearestAnsiColour(Rgb8 colour) {
  // The PC numbers its colours blue 1, green 2, red 4, ANSI red 1, green 2, blue 4; both add 8
  // for bright.
  const std::size_t pc = NearestPcColour(colour);
  // Swaps bits 0 and 2: PC 1 (blue) becomes ANSI 4, PC 6 (brown) becomes ANSI 3, and PC 12 (bright
  // red) becomes ANSI 9.
  return static_cast<int>((pc & 8) | ((pc & 4) >> 2) | (pc & 2) | ((pc & 1) << 2));
}

// The colour the terminal will really show, so that cells compare by what appears on screen.
Rgb8 ShownColour(Rgb8 colour, ColourDepth depth) {
  switch (depth) {
    case ColourDepth::kAnsi16:
      return kPcColours[NearestPcColour(colour)];
    case ColourDepth::kPalette256:
      return PaletteColour(NearestPaletteColour(colour));
    case ColourDepth::kDirect:
      break;
  }
  return colour;
}

// --- Glyphs ----------------------------------------------------------------------------------

int BarEighths(std::span<const std::uint8_t> rows) {
  // `rows` runs top to bottom. A bar is a run of fully set rows at the bottom with every row above
  // it empty.
  const std::size_t height = rows.size();
  std::size_t bar = 0;
  while (bar < height && rows[height - 1 - bar] == 0xFF) ++bar;
  if (bar == 0) return 0;
  for (std::size_t row = 0; row < height - bar; ++row) {
    if (rows[row] != 0x00) return 0;
  }
  // The nearest eighth, a half rounded down, so that only a full cell is a full block.
  return std::clamp(static_cast<int>((bar * 8 + height / 2 - 1) / height), 1, 8);
}

char32_t BarGlyph(std::span<const std::uint8_t> rows) {
  const int eighths = BarEighths(rows);
  // 0 when the glyph is no bar.
  return eighths == 0 ? 0 : kLowerEighth + static_cast<char32_t>(eighths - 1);
}

GlyphMap::GlyphMap() { Rebuild(); }

void GlyphMap::set_ascii(bool ascii) {
  if (ascii == ascii_) return;
  ascii_ = ascii;
  Rebuild();
}

void GlyphMap::Update(std::span<const std::uint8_t> font, int char_height) {
  // An unchanged font and height skip the rebuild.
  if (char_height == char_height_ && std::equal(font.begin(), font.end(), font_.begin(), font_.end())) return;
  font_.assign(font.begin(), font.end());
  char_height_ = char_height;
  Rebuild();
}

void GlyphMap::Rebuild() {
  // Glyphs sit kGlyphBytes apart whatever the character height; only the first `height` rows of
  // each are looked at.
  const auto height = static_cast<std::size_t>(std::clamp(char_height_, 1, static_cast<int>(Vga::kGlyphBytes)));
  for (std::size_t code = 0; code < chars_.size(); ++code) {
    const std::size_t at = code * Vga::kGlyphBytes;
    // With no font loaded, or one too short for this code, no character is taken as a bar.
    const int eighths = char_height_ > 0 && at + height <= font_.size()
                            ? BarEighths(std::span<const std::uint8_t>(font_).subspan(at, height))
                            : 0;
    const auto byte = static_cast<std::uint8_t>(code);
    const char32_t bar = eighths != 0 ? kLowerEighth + static_cast<char32_t>(eighths - 1) : 0;
    if (!ascii_) {
      chars_[code] = bar != 0 ? bar : cp437::ToUnicode(byte);
    } else if (bar != 0 && bar != cp437::ToUnicode(byte)) {
      // A bar the program drew in place of another character: its height as a digit.
      chars_[code] = static_cast<char32_t>('0' + eighths);
    } else {
      chars_[code] = static_cast<char32_t>(cp437::ToAscii(byte));
    }
  }
}

// --- Canvas ----------------------------------------------------------------------------------

void TerminalCanvas::Resize(int columns, int rows) {
  // Negative sizes become 0, leaving an empty canvas.
  columns_ = std::max(0, columns);
  rows_ = std::max(0, rows);
  const std::size_t cells = static_cast<std::size_t>(columns_) * static_cast<std::size_t>(rows_);
  want_.assign(cells, TermCell{});
  shown_.assign(cells, TermCell{});
  // The next Flush repaints every cell.
  full_ = true;
}

void TerminalCanvas::set_look(const TerminalLook& look) {
  look_ = look;
  full_ = true;
}

void TerminalCanvas::Set(int x, int y, TermCell cell) {
  if (x < 0 || y < 0 || x >= columns_ || y >= rows_) return;
  // A colour that cannot be seen is set equal to the visible one. Cells that look the same then
  // compare equal, and Flush skips them.
  if (cell.ch == kSpace) cell.fg = cell.bg;
  if (cell.ch == kFullBlock) cell.bg = cell.fg;
  want_[static_cast<std::size_t>(y * columns_ + x)] = cell;
}

TermCell TerminalCanvas::At(int x, int y) const {
  // Outside the canvas: a default cell.
  if (x < 0 || y < 0 || x >= columns_ || y >= rows_) return {};
  return want_[static_cast<std::size_t>(y * columns_ + x)];
}

void TerminalCanvas::set_note(std::string_view note) {
  note_.clear();
  if (note.empty()) return;
  note_.reserve(note.size() + 2);
  note_.append(1, ' ').append(note).append(1, ' ');
}

TermCell TerminalCanvas::Wanted(int x, int y) const {
  const int width = std::min(columns_, static_cast<int>(note_.size()));
  const int left = columns_ - width;
  // The note is drawn right-aligned over the last row. If it is wider than the canvas it starts at
  // column 0, and its end is cut.
  if (y != rows_ - 1 || x < left) return want_[static_cast<std::size_t>(y * columns_ + x)];
  const auto byte = static_cast<unsigned char>(note_[static_cast<std::size_t>(x - left)]);
  const Rgb8 paper = Shown({170, 170, 170});
  // Black on grey; any byte that is not printable ASCII shows as '?'.
  TermCell cell{byte >= 0x20 && byte < 0x7F ? char32_t{byte} : U'?', Shown({0, 0, 0}), paper};
  if (cell.ch == kSpace) cell.fg = paper;
  return cell;
}

void TerminalCanvas::Fill(TermCell cell) {
  for (int y = 0; y < rows_; ++y) {
    for (int x = 0; x < columns_; ++x) Set(x, y, cell);
  }
}

void TerminalCanvas::Flush(std::string& out) {
  if (full_) {
    // After a full repaint the cursor and the pen are unknown, so the first cell gets a cursor
    // move and an attribute reset.
    cursor_x_ = cursor_y_ = -1;
    fg_known_ = bg_known_ = false;
  }
  for (int y = 0; y < rows_; ++y) {
    for (int x = 0; x < columns_; ++x) {
      const auto i = static_cast<std::size_t>(y * columns_ + x);
      const TermCell cell = Wanted(x, y);
      if (!full_ && cell == shown_[i]) continue;
      // Changed cells in a row follow on with no move. For example, the cell at x=4, y=2 is
      // reached with "ESC [3;5H".
      if (x != cursor_x_ || y != cursor_y_) {
        out += "\x1b[";
        AppendNumber(out, y + 1);
        out += ';';
        AppendNumber(out, x + 1);
        out += 'H';
      }
      // A space shows no foreground and a full block no background, so that colour is neither sent
      // nor tracked.
      const bool set_fg = cell.ch != kSpace && (!fg_known_ || cell.fg != pen_fg_);
      const bool set_bg = cell.ch != kFullBlock && (!bg_known_ || cell.bg != pen_bg_);
      if (set_fg || set_bg) {
        out += "\x1b[";
        // The first colours after a full repaint also clear whatever attributes were set.
        if (!fg_known_ && !bg_known_) out += "0;";
        if (set_fg) AppendColour(out, true, cell.fg);
        if (set_fg && set_bg) out += ';';
        if (set_bg) AppendColour(out, false, cell.bg);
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

void TerminalCanvas::AppendColour(std::string& out, bool foreground, Rgb8 colour) const {
  switch (look_.colours) {
    case ColourDepth::kAnsi16: {
      const int number = NearestAnsiColour(colour);
      // ANSI 0 to 7 become 30 to 37 (40 to 47 for the background), and 8 to 15 become 90 to 97
      // (100 to 107). For example, bright red 9 as foreground is 30 + 60 + 1 = 91.
      AppendNumber(out, (foreground ? 30 : 40) + (number < 8 ? number : 60 + number - 8));
      return;
    }
    case ColourDepth::kPalette256:
      out += foreground ? "38;5;" : "48;5;";
      AppendNumber(out, NearestPaletteColour(colour));
      return;
    case ColourDepth::kDirect:
      out += foreground ? "38;2;" : "48;2;";
      AppendNumber(out, colour.r);
      out += ';';
      AppendNumber(out, colour.g);
      out += ';';
      AppendNumber(out, colour.b);
      return;
  }
}

// --- Composition -----------------------------------------------------------------------------

HalfBlockLayout FitHalfBlocks(int columns, int rows) {
  HalfBlockLayout layout;
  // Each cell is two pixels high. The height is the least of twice the rows, the height of a 4:3
  // picture at full width, and 240, rounded down to even. For example, 100x30 gives height 60,
  // width 80, column 10, row 0.
  int height = std::min({2 * rows, columns * 3 / 4, kMaxHalfBlockHeight});
  height = std::max(0, height & ~1);
  layout.height = height;
  layout.width = std::min({columns, height * 4 / 3, kMaxHalfBlockWidth});
  layout.column = (columns - layout.width) / 2;
  layout.row = (rows - layout.height / 2) / 2;
  return layout;
}

void ComposeScreen(const Vga& vga, bool blink_on, bool cursor_on, const GlyphMap& glyphs, TerminalCanvas& canvas) {
  int columns = kGraphicsColumns, rows = kGraphicsRows;
  if (!vga.graphics_mode()) {
    const TextMode text(vga);
    columns = text.columns();
    rows = TextRowsNeeded(text.rows());
  }
  // A terminal too small for the mode shows the size note instead of a cut-off screen.
  if (canvas.columns() < columns || canvas.rows() < rows) {
    ComposeSizeNote(columns, rows, canvas);
  } else if (vga.graphics_mode()) {
    ComposeGraphics(vga, canvas);
  } else {
    ComposeText(vga, blink_on, cursor_on, glyphs, canvas);
  }
}

void ComposeText(const Vga& vga, bool blink_on, bool cursor_on, const GlyphMap& glyphs, TerminalCanvas& canvas) {
  std::array<Rgb8, 16> colours = TextColours(vga);
  // The palette is mapped to shown colours once, so each cell compares by what the terminal
  // displays.
  for (Rgb8& colour : colours) colour = canvas.Shown(colour);
  const TextMode text(vga);
  const int left = std::max(0, (canvas.columns() - text.columns()) / 2);
  const int top = std::max(0, (canvas.rows() - text.rows()) / 2);
  const bool whole = canvas.rows() >= text.rows();
  const int last_row = text.rows() - 1;
  const bool show_cursor = cursor_on && vga.cursor_visible();

  canvas.Fill(TermCell{});
  for (int row = 0; row < text.rows(); ++row) {
    // Short of rows: the last one in the canvas's last row, those above it from the top down
    // as far as they go.
    int y = top + row;
    if (!whole) {
      if (row == last_row) {
        y = canvas.rows() - 1;
      } else if (row >= canvas.rows() - 1) {
        continue;
      }
    }
    // The row ends at the first column the text mode does not show; the cells after it stay blank
    // from Fill.
    for (int column = 0; column < text.columns() && text.Shown(row, column); ++column) {
      const CellColours colour = text.Colours(text.Attribute(row, column));
      TermCell cell;
      cell.fg = colours[colour.foreground];
      cell.bg = colours[colour.background];
      cell.ch = colour.blinks && !blink_on ? kSpace : glyphs[text.Character(row, column)];
      // The cursor is drawn as its cell with the colours swapped.
      if (show_cursor && row == vga.cursor_row && column == vga.cursor_column) std::swap(cell.fg, cell.bg);
      canvas.Set(left + column, y, cell);
    }
  }
}

void ComposeGraphics(const Vga& vga, TerminalCanvas& canvas) {
  const std::array<Rgb8, 256> dac = DacColours(vga);
  std::array<Rgb8, 256> shown;
  std::array<int, 256> lightness;
  for (std::size_t i = 0; i < dac.size(); ++i) {
    shown[i] = canvas.Shown(dac[i]);
    // Brightness is judged on the true DAC colour, not the nearest shown colour.
    lightness[i] = Lightness(dac[i]);
  }
  const HalfBlockLayout layout = FitHalfBlocks(canvas.columns(), canvas.rows());
  const auto pixels = vga.graphics();

  canvas.Fill(TermCell{});
  // A canvas too small for any picture stays blank.
  if (layout.width == 0 || layout.height == 0) return;
  // The source pixels a picture pixel covers: columns [x0, x1), rows [y0, y1), at least one.
  const auto first_column = [&](int x) { return x * kGraphicsWidth / layout.width; };
  // For example, with a source twice as wide as the picture, picture column x covers source
  // columns 2x and 2x+1. When scaling up, the max in brightest keeps at least one pixel.
  const auto first_row = [&](int y) { return y * kGraphicsHeight / layout.height; };
  // The brightest of them.
  const auto brightest = [&](int x, int y) {
    const int x0 = first_column(x), x1 = std::max(x0 + 1, first_column(x + 1));
    const int y0 = first_row(y), y1 = std::max(y0 + 1, first_row(y + 1));
    std::uint8_t best = pixels[static_cast<std::size_t>(y0 * kGraphicsWidth + x0)];
    for (int sy = y0; sy < y1; ++sy) {
      const std::size_t row = static_cast<std::size_t>(sy * kGraphicsWidth);
      for (int sx = x0; sx < x1; ++sx) {
        const std::uint8_t pixel = pixels[row + static_cast<std::size_t>(sx)];
        if (lightness[pixel] > lightness[best]) best = pixel;
      }
    }
    return best;
  };
  const bool half_blocks = canvas.look().utf8;
  for (int y = 0; y < layout.height; y += 2) {
    for (int x = 0; x < layout.width; ++x) {
      const std::uint8_t upper = brightest(x, y);
      const std::uint8_t lower = brightest(x, y + 1);
      // The upper pixel is the foreground and the lower the background. When both are equal the
      // cell stays a space, which Set gives one colour.
      TermCell cell{kSpace, shown[upper], shown[lower]};
      if (!half_blocks) {
        // One colour to a cell: the brighter half.
        cell.bg = lightness[upper] >= lightness[lower] ? shown[upper] : shown[lower];
      } else if (cell.fg != cell.bg) {
        cell.ch = kUpperHalf;
      }
      canvas.Set(layout.column + x, layout.row + y / 2, cell);
    }
  }
}

void ComposeSizeNote(int columns, int rows, TerminalCanvas& canvas) {
  std::string note = "make the terminal at least ";
  AppendNumber(note, columns);
  note += 'x';
  AppendNumber(note, rows);
  note += "; it is ";
  AppendNumber(note, canvas.columns());
  note += 'x';
  AppendNumber(note, canvas.rows());

  // Words to lines as wide as the canvas (a word wider than that is cut).
  std::vector<std::string> lines;
  // At least 1, so that the loop always moves forward.
  const auto width = static_cast<std::size_t>(std::max(1, canvas.columns()));
  std::size_t at = 0;
  while (at < note.size()) {
    std::size_t end = std::min(note.size(), at + width);
    if (end < note.size()) {
      const std::size_t space = note.rfind(' ', end);
      // The line breaks at the last space at or before the width, unless that space is at the
      // line's start; then the word is cut. For example, at 20 columns the note's first line is
      // "make the terminal at", which ends at the space at index 20.
      if (space != std::string::npos && space > at) end = space;
    }
    lines.push_back(note.substr(at, end - at));
    at = end;
    while (at < note.size() && note[at] == ' ') ++at;
  }

  const TermCell blank{kSpace, {}, {}};
  canvas.Fill(blank);
  const Rgb8 grey = canvas.Shown({170, 170, 170});
  // The lines are centred both ways. Lines below the canvas's last row are dropped by Set.
  const int top = std::max(0, (canvas.rows() - static_cast<int>(lines.size())) / 2);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const int length = static_cast<int>(lines[i].size());
    const int left = std::max(0, (canvas.columns() - length) / 2);
    for (int k = 0; k < length; ++k) {
      canvas.Set(left + k, top + static_cast<int>(i),
                 {static_cast<char32_t>(lines[i][static_cast<std::size_t>(k)]), grey, {}});
    }
  }
}

}  // namespace vpc::host
