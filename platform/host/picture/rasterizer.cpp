/*
 * Turns VGA state into RGB pixels. Mode 13h is drawn as 320 x 200 bytes, each an index into the
 * DAC. Text modes are drawn as 720 x 400 dots, cell by cell from the font, with colours going from
 * the attribute through the palette into the DAC. Rasterize picks the path and sizes the image;
 * the two drawing helpers assume it is already sized.
 */
#include "platform/host/picture/rasterizer.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace vpc::host {
namespace {

void Put(std::uint8_t* p, Rgb8 c) {
  p[0] = c.r;
  p[1] = c.g;
  p[2] = c.b;
}

Rgb8 DacColour(const Vga& vga, std::size_t index) {
  const Rgb6& c = vga.dac()[index];
  // Each 6-bit level goes through Expand6: 63 becomes 255 and 32 becomes 130.
  return {Expand6(c.r), Expand6(c.g), Expand6(c.b)};
}

void RasterizeGraphics(const Vga& vga, Image& out) {
  const std::array<Rgb8, 256> colours = DacColours(vga);
  const auto pixels = vga.graphics().first(kGraphicsWidth * kGraphicsHeight);
  std::uint8_t* p = out.rgb.data();
  for (const std::uint8_t pixel : pixels) {
    Put(p, colours[pixel]);
    p += 3;
  }
}

void RasterizeText(const Vga& vga, bool blink_on, bool cursor_on, Image& out) {
  const std::array<Rgb8, 16> colours = TextColours(vga);
  const TextMode text(vga);
  const int char_height = text.char_height();
  // With 80 columns, 720 / 720 gives 1 pixel per font bit; with 40 columns, 720 / 360 gives 2.
  // Cells are therefore 9 or 18 pixels wide.
  const int dot_width = kTextWidth / (text.columns() * 9);  // 40-column modes double every dot
  const int cell_width = 9 * dot_width;
  const auto font = vga.font();

  const bool show_cursor = cursor_on && vga.cursor_visible();
  // Only the low five bits of the cursor start and end registers give scan lines.
  const int cursor_first = vga.cursor_start & 0x1F;
  const int cursor_last = vga.cursor_end & 0x1F;

  // The image is blanked first, so cells that are not shown, and lines below the last text row,
  // come out black.
  std::fill(out.rgb.begin(), out.rgb.end(), std::uint8_t{0});
  for (int row = 0; row < text.rows(); ++row) {
    for (int column = 0; column < text.columns(); ++column) {
      if (!text.Shown(row, column)) continue;
      const std::uint8_t code = text.Character(row, column);
      const CellColours cell = text.Colours(text.Attribute(row, column));
      const Rgb8 fg = colours[cell.foreground];
      const Rgb8 bg = colours[cell.background];
      // A blinking cell in its off phase draws no glyph bits, only its background.
      const bool show_fg = !cell.blinks || blink_on;
      const bool line_graphics = code >= 0xC0 && code <= 0xDF;
      const bool cursor_here = show_cursor && row == vga.cursor_row && column == vga.cursor_column;

      for (int line = 0; line < char_height; ++line) {
        std::uint16_t dots = show_fg ? font[code * Vga::kGlyphBytes + static_cast<std::size_t>(line)] : 0;
        // Nine dots, the leftmost in bit 8.
        dots = static_cast<std::uint16_t>(dots << 1 | (line_graphics ? dots & 1 : 0));
        // The cursor sets all nine dots, so its lines take the cell's foreground colour.
        if (cursor_here && line >= cursor_first && line <= cursor_last) dots = 0x1FF;
        const int y = row * char_height + line;
        // Each pixel is three bytes and each row is kTextWidth pixels long; cell `column` starts
        // column * cell_width pixels in.
        std::uint8_t* p = &out.rgb[static_cast<std::size_t>(y * kTextWidth + column * cell_width) * 3];
        for (int dot = 8; dot >= 0; --dot) {
          const Rgb8 c = (dots >> dot) & 1 ? fg : bg;
          for (int d = 0; d < dot_width; ++d, p += 3) Put(p, c);
        }
      }
    }
  }
}

}  // namespace

std::array<Rgb8, 256> DacColours(const Vga& vga) {
  std::array<Rgb8, 256> colours;
  for (std::size_t i = 0; i < colours.size(); ++i) colours[i] = DacColour(vga, i);
  return colours;
}

std::array<Rgb8, 16> TextColours(const Vga& vga) {
  std::array<Rgb8, 16> colours;
  for (std::size_t i = 0; i < colours.size(); ++i) colours[i] = DacColour(vga, vga.attribute_palette()[i]);
  return colours;
}

void Rasterize(const Vga& vga, bool blink_on, bool cursor_on, Image& out) {
  if (vga.graphics_mode()) {
    if (out.width != kGraphicsWidth || out.height != kGraphicsHeight) out.Resize(kGraphicsWidth, kGraphicsHeight);
    RasterizeGraphics(vga, out);
  } else {
    if (out.width != kTextWidth || out.height != kTextHeight) out.Resize(kTextWidth, kTextHeight);
    RasterizeText(vga, blink_on, cursor_on, out);
  }
}

}  // namespace vpc::host
