// Video BIOS: mode set, cursor, teletype output and the screen memories.
#include "platform/bios/int10_video.h"

#include <algorithm>

#include "platform/bios/int10_dac.h"
#include "platform/bios/rom_fonts.h"
#include "platform/pc.h"

namespace vpc {

namespace {

// Modes 00h to 03h and 07h count as text; SetVideoMode accepts only these and 13h.
bool IsTextMode(std::uint8_t mode) { return mode <= 0x03 || mode == 0x07; }

// The attribute controller's palette after a text mode set.
constexpr std::array<std::uint8_t, 16> kTextAttributePalette = {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x14, 0x07,
                                                               0x38, 0x39, 0x3A, 0x3B, 0x3C, 0x3D, 0x3E, 0x3F};

// Copies `count` glyphs of `height` rows from a packed table into the VGA font, starting at glyph
// `first`; each slot is zeroed first, so rows past `height` stay blank, and copying stops after
// glyph 255 or where the table runs out.
void LoadGlyphs(Vga& vga, std::span<const std::uint8_t> table, std::size_t height, std::size_t first,
                std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t glyph = first + i;
    if (glyph > 255) break;
    auto slot = vga.font().subspan(glyph * Vga::kGlyphBytes, Vga::kGlyphBytes);
    std::fill(slot.begin(), slot.end(), 0);
    // Glyph i of the table starts at i * height: with 8 rows, glyph 3 begins at byte 24.
    const std::size_t from = i * height;
    if (from >= table.size()) break;
    const std::size_t n = std::min<std::size_t>(height, table.size() - from);
    std::copy_n(table.begin() + static_cast<std::ptrdiff_t>(from), n, slot.begin());
  }
}

// Rows follow from the 400 scan lines: height 16 gives 25 rows, 8 gives 50, 14 gives 28.
void SetCharacterHeight(Vga& vga, int height) {
  vga.char_height = std::clamp(height, 1, 32);
  vga.rows = std::max(1, 400 / vga.char_height);
}

void ScrollUp(Vga& vga) {
  auto text = vga.text();
  const std::size_t row_bytes = static_cast<std::size_t>(vga.columns) * 2;
  const std::size_t screen = row_bytes * static_cast<std::size_t>(vga.rows);
  // A screen larger than the text memory leaves the memory untouched.
  if (screen > text.size()) return;
  std::copy(text.begin() + static_cast<std::ptrdiff_t>(row_bytes), text.begin() + static_cast<std::ptrdiff_t>(screen),
            text.begin());
  // The new line takes the attribute of the cell the cursor stood on.
  const std::uint8_t attribute = text[screen - row_bytes + 2 * vga.cursor_column + 1];
  // The bottom row was only the source of the copy, so it still holds its old cells when the
  // attribute is read; it is then filled with blanks.
  for (std::size_t i = screen - row_bytes; i < screen; i += 2) {
    text[i] = ' ';
    text[i + 1] = attribute;
  }
}

// Draws the 8 x 8 ROM glyph at the text cursor on the 320 x 200 screen, bit 7 of each row being
// the leftmost pixel; clear bits become colour 0, so the cell's old pixels are overwritten.
void DrawGraphicsGlyph(Vga& vga, std::uint8_t character, std::uint8_t colour) {
  const auto glyph = RomFont8x8().subspan(static_cast<std::size_t>(character) * 8, 8);
  for (std::size_t y = 0; y < 8; ++y) {
    for (std::size_t x = 0; x < 8; ++x) {
      // Row 1, column 2 with y = 0 and x = 0 gives 8 * 320 + 16 = 2576; pixels at 64000 or beyond
      // are skipped.
      const std::size_t offset = (vga.cursor_row * 8u + y) * 320 + vga.cursor_column * 8u + x;
      if (offset < 64000) vga.graphics()[offset] = (glyph[y] & (0x80 >> x)) ? colour : 0;
    }
  }
}

}  // namespace

void SetVideoMode(Pc& pc, std::uint8_t mode) {
  pc.Service();
  // Bit 7 asks that screen memory be kept: 93h sets mode 13h without clearing the pixels.
  const std::uint8_t number = mode & 0x7F;
  const bool keep_memory = (mode & 0x80) != 0;
  // Unknown modes return before any state changes.
  if (!IsTextMode(number) && number != 0x13) return;
  Vga& vga = pc.vga();
  vga.mode = number;
  vga.blink_enabled = true;
  vga.cursor_row = 0;
  vga.cursor_column = 0;
  vga.dac() = DefaultDac(number);
  if (number == 0x13) {
    vga.columns = 40;
    // SetCharacterHeight yields 50 rows for height 8; the next line sets 25, as 200 lines / 8 =
    // 25, just as 320 / 8 = 40 columns.
    SetCharacterHeight(vga, 8);
    vga.rows = 25;
    // In mode 13h the attribute palette maps each index to itself.
    for (std::size_t i = 0; i < 16; ++i) vga.attribute_palette()[i] = static_cast<std::uint8_t>(i);
    if (!keep_memory) std::fill(vga.graphics().begin(), vga.graphics().end(), 0);
    return;
  }
  vga.columns = (number <= 0x01) ? 40 : 80;
  vga.attribute_palette() = kTextAttributePalette;
  // The full 8 x 16 set is reloaded, so a font from LoadUserFont or LoadRomFont8x8 does not
  // outlast a mode set.
  LoadGlyphs(vga, RomFont8x16(), 16, 0, 256);
  SetCharacterHeight(vga, 16);
  vga.cursor_start = 0x0D;
  vga.cursor_end = 0x0E;
  // Clearing puts a space with attribute 07h in every cell of the whole text memory, not only the
  // visible screen.
  if (!keep_memory) {
    auto text = vga.text();
    for (std::size_t i = 0; i < text.size(); i += 2) {
      text[i] = ' ';
      text[i + 1] = 0x07;
    }
  }
}

std::uint8_t GetVideoMode(Pc& pc) {
  pc.Service();
  return pc.vga().mode;
}

void SetCursorShape(Pc& pc, std::uint16_t shape) {
  pc.Service();
  pc.vga().cursor_start = static_cast<std::uint8_t>(shape >> 8);
  pc.vga().cursor_end = static_cast<std::uint8_t>(shape & 0xFF);
}

std::uint16_t GetCursorShape(Pc& pc) {
  pc.Service();
  return static_cast<std::uint16_t>(pc.vga().cursor_start << 8 | pc.vga().cursor_end);
}

void SetCursorPosition(Pc& pc, std::uint8_t row, std::uint8_t column) {
  pc.Service();
  pc.vga().cursor_row = row;
  pc.vga().cursor_column = column;
}

void SetBlinking(Pc& pc, bool blink) {
  pc.Service();
  pc.vga().blink_enabled = blink;
}

void LoadUserFont(Pc& pc, std::span<const std::uint8_t> table, std::uint8_t bytes_per_glyph, std::uint8_t block,
                  std::uint16_t count, std::uint16_t first) {
  pc.Service();
  if (block != 0 || bytes_per_glyph == 0) return;  // only block 0 is ever shown
  Vga& vga = pc.vga();
  LoadGlyphs(vga, table, bytes_per_glyph, first, count);
  // Heights above 32 count as 32 for the number of rows.
  SetCharacterHeight(vga, bytes_per_glyph);
}

void LoadRomFont8x8(Pc& pc, std::uint8_t block) {
  pc.Service();
  if (block != 0) return;
  LoadGlyphs(pc.vga(), RomFont8x8(), 8, 0, 256);
  SetCharacterHeight(pc.vga(), 8);
}

std::uint8_t GetTextRowsLessOne(Pc& pc) {
  pc.Service();
  // 25 rows gives 24; after the 8 x 8 set, 49.
  return static_cast<std::uint8_t>(pc.vga().rows - 1);
}

void WriteTeletype(Pc& pc, std::uint8_t character, std::uint8_t colour) {
  pc.Service();
  // Every byte, controls included, goes to NoteTeletype before it is acted on.
  pc.NoteTeletype(character);
  Vga& vga = pc.vga();
  // Moves to the next row, or on the last row scrolls the screen and leaves the cursor there; in
  // mode 13h that moves the pixels up one 8-line text row (2560 bytes) and clears the bottom eight
  // lines.
  auto new_line = [&] {
    if (vga.cursor_row + 1 < vga.rows) {
      ++vga.cursor_row;
    } else if (vga.graphics_mode()) {
      auto pixels = vga.graphics();
      std::copy(pixels.begin() + 320 * 8, pixels.begin() + 64000, pixels.begin());
      std::fill(pixels.begin() + 64000 - 320 * 8, pixels.begin() + 64000, 0);
    } else {
      ScrollUp(vga);
    }
  };
  switch (character) {
    // BEL is consumed with no output and no cursor move.
    case 0x07:
      return;
    case 0x08:
      // Backspace stops at column 0 and erases nothing.
      if (vga.cursor_column > 0) --vga.cursor_column;
      return;
    case 0x0D:
      vga.cursor_column = 0;
      return;
    case 0x0A:
      new_line();
      return;
    default:
      break;
  }
  if (vga.graphics_mode()) {
    DrawGraphicsGlyph(vga, character, colour);
  } else {
    // Text modes write only the character byte; the cell keeps its attribute and `colour` is not
    // used.
    vga.text()[static_cast<std::size_t>(vga.cursor_row * vga.columns + vga.cursor_column) * 2] = character;
  }
  // Writing in the last column wraps: at column 79 of 80 the cursor goes to column 0 of the next
  // row, scrolling if needed.
  if (++vga.cursor_column >= vga.columns) {
    vga.cursor_column = 0;
    new_line();
  }
}

std::uint16_t ReadCharacterAndAttribute(Pc& pc) {
  pc.Service();
  const Vga& vga = pc.vga();
  // Mode 13h has no cells to read and gives 0.
  if (vga.graphics_mode()) return 0;
  const std::size_t offset = static_cast<std::size_t>(vga.cursor_row * vga.columns + vga.cursor_column) * 2;
  return static_cast<std::uint16_t>(vga.text()[offset] | vga.text()[offset + 1] << 8);
}

// Spans over the VGA's own memories, so writes through them change the screen directly.
std::span<std::uint8_t> TextMemory(Pc& pc) { return pc.vga().text(); }
std::span<std::uint8_t> GraphicsMemory(Pc& pc) { return pc.vga().graphics(); }

}  // namespace vpc
