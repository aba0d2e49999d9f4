// The picture a VGA monitor would show, as RGB pixels: the one drawing every front end, snapshot
// and test shares.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/hw/text_mode.h"
#include "platform/hw/vga.h"

namespace vpc::host {

// Width x height pixels, three bytes (R, G, B) each, row by row from the top left.
struct Image {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgb;

  void Resize(int w, int h) {
    width = w;
    height = h;
    rgb.resize(static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 3);
  }
  const std::uint8_t* Pixel(int x, int y) const {
    return &rgb[(static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)) * 3];
  }
};

// Text modes: 720 x 400 (80 or 40 columns of 9-dot cells, `char_height` lines a row).
// Mode 13h: 320 x 200, one pixel a byte.
inline constexpr int kTextWidth = 720;
inline constexpr int kTextHeight = 400;
inline constexpr int kGraphicsWidth = 320;
inline constexpr int kGraphicsHeight = 200;

// A 6-bit DAC level as an 8-bit level (63 -> 255).
inline std::uint8_t Expand6(std::uint8_t v) {
  v &= 0x3F;
  return static_cast<std::uint8_t>((v << 2) | (v >> 4));
}

struct Rgb8 {
  std::uint8_t r = 0, g = 0, b = 0;
  friend bool operator==(const Rgb8&, const Rgb8&) = default;
};

// The 256 DAC registers in 8-bit levels (mode 13h's colours), and the 16 text colours through
// the attribute palette.
std::array<Rgb8, 256> DacColours(const Vga& vga);
std::array<Rgb8, 16> TextColours(const Vga& vga);

// Draws the screen as it stands into `out` (resized when the mode changes size; no allocation
// otherwise).
//
// Text: the cells as TextMode (hw/text_mode.h) reads them, 9 dots wide (18 in 40 columns) and
// `char_height` lines tall; a blinking cell's foreground shows only while `blink_on`. Glyph rows
// come from character generator block 0, `char_height` of the 32 bytes of a glyph slot; the
// ninth dot of a row repeats the eighth for line-drawing codes C0h-DFh and is background
// otherwise. Colours go through the attribute palette into the DAC. The cursor fills lines
// cursor_start..cursor_end of its cell in that cell's foreground colour while it is visible and
// `cursor_on`.
void Rasterize(const Vga& vga, bool blink_on, bool cursor_on, Image& out);

// The same with the blink phases of presented frame `frame`.
inline void RasterizeFrame(const Vga& vga, std::uint64_t frame, Image& out) {
  Rasterize(vga, CharacterBlinkOn(frame), CursorBlinkOn(frame), out);
}

}  // namespace vpc::host
