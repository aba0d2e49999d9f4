// The picture a VGA monitor would show, as RGB pixels: the one drawing every front end, snapshot
// and test shares.
#pragma once

#include <cstdint>
#include <vector>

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

// The blink phases the VGA derives from its frame counter: blinking characters every 32 frames
// (16 shown, 16 hidden), the cursor every 16 (8 shown, 8 hidden).
inline bool CharacterBlinkOn(std::uint64_t frame) { return (frame / 16) % 2 == 0; }
inline bool CursorBlinkOn(std::uint64_t frame) { return (frame / 8) % 2 == 0; }

// A 6-bit DAC level as an 8-bit level (63 -> 255).
inline std::uint8_t Expand6(std::uint8_t v) {
  v &= 0x3F;
  return static_cast<std::uint8_t>((v << 2) | (v >> 4));
}

// Draws the screen as it stands into `out` (resized when the mode changes size; no allocation
// otherwise).
//
// Text: each cell is the character byte then the attribute byte, from offset 0 of text memory.
// Glyph rows come from character generator block 0, `char_height` of the 32 bytes of a glyph
// slot; the ninth dot of a row repeats the eighth for line-drawing codes C0h-DFh and is
// background otherwise. Attribute bits 0-3 are the foreground colour; with blinking enabled bits
// 4-6 are the background and bit 7 hides the foreground while `blink_on` is false, else bits 4-7
// are the background. Colours go through the attribute palette into the DAC. The cursor fills
// lines cursor_start..cursor_end of its cell in that cell's foreground colour while it is
// visible and `cursor_on`.
void Rasterize(const Vga& vga, bool blink_on, bool cursor_on, Image& out);

// The same with the blink phases of presented frame `frame`.
inline void RasterizeFrame(const Vga& vga, std::uint64_t frame, Image& out) {
  Rasterize(vga, CharacterBlinkOn(frame), CursorBlinkOn(frame), out);
}

}  // namespace vpc::host
