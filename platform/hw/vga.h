// The VGA adapter: its memories, the DAC, the attribute palette, the character generator and the
// cursor, as the BIOS and the programs see them.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace vpc {

// One DAC register: three 6-bit levels, 0..63.
struct Rgb6 {
  std::uint8_t r = 0, g = 0, b = 0;
  friend bool operator==(const Rgb6&, const Rgb6&) = default;
};

// The VGA as the machine models it.
//
// DAC (colour look-up table, 256 registers of 3 x 6 bits):
//   port 3C8h  write  write index: the register the next data writes go to
//              read   the write index as it stands
//   port 3C7h  write  read index: the register the next data reads come from
//              read   DAC state: 03h after a read index was written, 00h after a write index
//   port 3C9h  r/w    data: red, green, blue in turn (low 6 bits); after blue the index moves on
//
// Input status register 1:
//   port 3DAh  read   bit 3  vertical retrace in progress
//                     bit 0  display disabled (reported during the vertical retrace)
//   (answered by the Pc, which knows the time)
//
// Attribute controller palette: 16 registers mapping a text colour (0..15) to a DAC register.
// The BIOS default for the colour text modes is 00 01 02 03 04 05 14 07 38 39 3A 3B 3C 3D 3E 3F.
//
// Character generator: plane 2 holds 8 blocks of 256 glyphs, 32 bytes a glyph; a text mode
// shows block 0 with `char_height` rows of each glyph. Bit 7 of a glyph row is the leftmost dot.
class Vga {
 public:
  static constexpr std::size_t kTextBytes = 0x8000;       // B800:0000
  static constexpr std::size_t kGraphicsBytes = 0x10000;  // A000:0000
  static constexpr std::size_t kGlyphBytes = 32;

  std::span<std::uint8_t> text() { return text_; }
  std::span<const std::uint8_t> text() const { return text_; }
  std::span<std::uint8_t> graphics() { return graphics_; }
  std::span<const std::uint8_t> graphics() const { return graphics_; }
  std::span<std::uint8_t> font() { return font_; }
  std::span<const std::uint8_t> font() const { return font_; }
  std::array<Rgb6, 256>& dac() { return dac_; }
  const std::array<Rgb6, 256>& dac() const { return dac_; }
  std::array<std::uint8_t, 16>& attribute_palette() { return attribute_palette_; }
  const std::array<std::uint8_t, 16>& attribute_palette() const { return attribute_palette_; }

  // Port access to the DAC registers.
  void PortOut(std::uint16_t port, std::uint8_t value);
  std::uint8_t PortIn(std::uint16_t port);

  // Mode state, kept by the video BIOS.
  std::uint8_t mode = 0x03;
  bool graphics_mode() const { return mode == 0x13; }
  int columns = 80;
  int rows = 25;
  int char_height = 16;
  bool blink_enabled = true;  // attribute bit 7 blinks (else it is a bright background)
  std::uint8_t cursor_start = 0x0D;  // CH of the cursor shape (bit 5: hidden)
  std::uint8_t cursor_end = 0x0E;
  std::uint8_t cursor_row = 0;
  std::uint8_t cursor_column = 0;
  bool cursor_visible() const { return (cursor_start & 0x20) == 0 && (cursor_start & 0x1F) <= (cursor_end & 0x1F); }

 private:
  std::array<std::uint8_t, kTextBytes> text_{};
  std::array<std::uint8_t, kGraphicsBytes> graphics_{};
  std::array<std::uint8_t, 256 * kGlyphBytes> font_{};
  std::array<Rgb6, 256> dac_{};
  std::array<std::uint8_t, 16> attribute_palette_{};
  std::uint8_t write_index_ = 0;
  std::uint8_t read_index_ = 0;
  bool reading_ = false;  // the last index written was the read index
  int write_component_ = 0;
  int read_component_ = 0;
  Rgb6 pending_{};
};

}  // namespace vpc
