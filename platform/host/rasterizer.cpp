/*
 * Turns the VGA state into an RGB Image. Rasterize picks graphics or text by mode, resizes the
 * image only when its size differs, and calls one of two painters. Each painter first converts the
 * palette entries it can use into 8-bit colours, so every pixel is a table lookup.
 */
#include "platform/host/rasterizer.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace vpc::host {
namespace {

struct Rgb8 {
  std::uint8_t r, g, b;
};

Rgb8 DacColour(const Vga& vga, std::uint8_t index) {
  const Rgb6& c = vga.dac()[index];
  return {Expand6(c.r), Expand6(c.g), Expand6(c.b)};
}

void Put(std::uint8_t* p, Rgb8 c) {
  p[0] = c.r;
  p[1] = c.g;
  p[2] = c.b;
}

void RasterizeGraphics(const Vga& vga, Image& out) {
  std::array<Rgb8, 256> colours;
  // All 256 DAC entries are converted, since a graphics byte can select any of them.
  for (int i = 0; i < 256; ++i) colours[i] = DacColour(vga, static_cast<std::uint8_t>(i));
  const auto pixels = vga.graphics();
  std::uint8_t* p = out.rgb.data();
  for (int i = 0; i < kGraphicsWidth * kGraphicsHeight; ++i, p += 3) Put(p, colours[pixels[i]]);
}

void RasterizeText(const Vga& vga, bool blink_on, bool cursor_on, Image& out) {
  std::array<Rgb8, 16> colours;
  // Text colours pass through the attribute palette before the DAC.
  for (int i = 0; i < 16; ++i) colours[i] = DacColour(vga, vga.attribute_palette()[i]);

  // The clamp keeps glyph reads inside one slot and prevents a division by zero in `rows`.
  const int char_height = std::clamp(vga.char_height, 1, static_cast<int>(Vga::kGlyphBytes));
  const int columns = vga.columns <= 40 ? 40 : 80;
  // 720 / (80 × 9) = 1 and 720 / (40 × 9) = 2.
  const int dot_width = kTextWidth / (columns * 9);  // 40-column modes double every dot
  const int cell_width = 9 * dot_width;
  // For example, 400 / 16 = 25 rows. Lines left over below the last whole row stay black from the
  // fill.
  const int rows = kTextHeight / char_height;
  const auto text = vga.text();
  const auto font = vga.font();

  const bool show_cursor = cursor_on && vga.cursor_visible();
  const int cursor_first = vga.cursor_start & 0x1F;
  const int cursor_last = vga.cursor_end & 0x1F;

  std::fill(out.rgb.begin(), out.rgb.end(), std::uint8_t{0});
  for (int row = 0; row < rows; ++row) {
    for (int column = 0; column < columns; ++column) {
      const std::size_t cell = (static_cast<std::size_t>(row) * columns + column) * 2;
      // A cell past the end of text memory is skipped and stays black.
      if (cell + 1 >= text.size()) continue;
      const std::uint8_t code = text[cell];
      const std::uint8_t attribute = text[cell + 1];
      const Rgb8 fg = colours[attribute & 0x0F];
      const bool blinking = vga.blink_enabled && (attribute & 0x80) != 0;
      // With blinking enabled, bit 7 is the blink flag, so only bits 4-6 give the background;
      // otherwise all four bits do.
      const Rgb8 bg = colours[vga.blink_enabled ? (attribute >> 4) & 0x07 : attribute >> 4];
      const bool show_fg = !blinking || blink_on;
      const bool line_graphics = code >= 0xC0 && code <= 0xDF;
      const bool cursor_here = show_cursor && row == vga.cursor_row && column == vga.cursor_column;

      for (int line = 0; line < char_height; ++line) {
        std::uint16_t dots = show_fg ? font[code * Vga::kGlyphBytes + line] : 0;
        // Nine dots, the leftmost in bit 8.
        dots = static_cast<std::uint16_t>(dots << 1 | (line_graphics ? dots & 1 : 0));
        // The cursor sets all nine dots, so it shows in the foreground colour even while a blink
        // hides the character.
        if (cursor_here && line >= cursor_first && line <= cursor_last) dots = 0x1FF;
        const int y = row * char_height + line;
        std::uint8_t* p = &out.rgb[(static_cast<std::size_t>(y) * kTextWidth + column * cell_width) * 3];
        for (int dot = 8; dot >= 0; --dot) {
          const Rgb8 c = (dots >> dot) & 1 ? fg : bg;
          for (int d = 0; d < dot_width; ++d, p += 3) Put(p, c);
        }
      }
    }
  }
}

}  // namespace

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
