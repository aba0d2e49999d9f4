// The DAC: the standard palettes a mode set loads, and the BIOS block load.
#include "platform/bios/int10_dac.h"

#include <array>

#include "platform/pc.h"

namespace vpc {

namespace {

// The 64 colours of the EGA palette, which the text modes reach through the attribute palette:
// bits 2, 1, 0 are red, green, blue at 2/3, bits 5, 4, 3 add 1/3 of red, green, blue.
constexpr std::array<Rgb6, 256> MakeTextDac() {
  std::array<Rgb6, 256> dac{};
  for (std::size_t i = 0; i < 64; ++i) {
    dac[i].r = static_cast<std::uint8_t>(((i >> 2) & 1) * 42 + ((i >> 5) & 1) * 21);
    dac[i].g = static_cast<std::uint8_t>(((i >> 1) & 1) * 42 + ((i >> 4) & 1) * 21);
    dac[i].b = static_cast<std::uint8_t>((i & 1) * 42 + ((i >> 3) & 1) * 21);
  }
  return dac;
}

// Mode 13h: the 16 text colours, a grey ramp of 16, then nine rings of 24 hues (three
// intensities by three saturations), and eight blacks at the top.
constexpr std::array<Rgb6, 256> MakeGraphicsDac() {
  std::array<Rgb6, 256> dac{};
  constexpr std::uint8_t kCga[16][3] = {{0, 0, 0},    {0, 0, 42},   {0, 42, 0},   {0, 42, 42},
                                        {42, 0, 0},   {42, 0, 42},  {42, 21, 0},  {42, 42, 42},
                                        {21, 21, 21}, {21, 21, 63}, {21, 63, 21}, {21, 63, 63},
                                        {63, 21, 21}, {63, 21, 63}, {63, 63, 21}, {63, 63, 63}};
  for (std::size_t i = 0; i < 16; ++i) dac[i] = {kCga[i][0], kCga[i][1], kCga[i][2]};
  constexpr std::uint8_t kGreys[16] = {0, 5, 8, 11, 14, 17, 20, 24, 28, 32, 36, 40, 45, 50, 56, 63};
  for (std::size_t i = 0; i < 16; ++i) dac[16 + i] = {kGreys[i], kGreys[i], kGreys[i]};
  constexpr int kHigh[3] = {63, 28, 16};
  constexpr int kLow[3][3] = {{0, 31, 45}, {0, 14, 20}, {0, 8, 11}};
  std::size_t index = 32;
  for (int intensity = 0; intensity < 3; ++intensity) {
    for (int saturation = 0; saturation < 3; ++saturation) {
      const int hi = kHigh[intensity];
      const int lo = kLow[intensity][saturation];
      for (int step = 0; step < 24; ++step) {
        const int k = step % 4;
        const int up = lo + ((hi - lo) * k * 2 + 4) / 8;
        const int down = hi - ((hi - lo) * k * 2 + 4) / 8;
        int r = lo, g = lo, b = lo;
        switch (step / 4) {
          case 0: r = up, b = hi; break;    // blue to magenta
          case 1: r = hi, b = down; break;  // magenta to red
          case 2: r = hi, g = up; break;    // red to yellow
          case 3: r = down, g = hi; break;  // yellow to green
          case 4: g = hi, b = up; break;    // green to cyan
          default: g = down, b = hi; break; // cyan to blue
        }
        dac[index++] = {static_cast<std::uint8_t>(r), static_cast<std::uint8_t>(g), static_cast<std::uint8_t>(b)};
      }
    }
  }
  return dac;
}

constexpr std::array<Rgb6, 256> kTextDac = MakeTextDac();
constexpr std::array<Rgb6, 256> kGraphicsDac = MakeGraphicsDac();

}  // namespace

const std::array<Rgb6, 256>& DefaultDac(std::uint8_t mode) { return mode == 0x13 ? kGraphicsDac : kTextDac; }

void LoadDacBlock(Pc& pc, std::uint16_t first, std::uint16_t count, std::span<const std::uint8_t> rgb) {
  pc.Service();
  for (std::size_t i = 0; i < count && 3 * i + 2 < rgb.size(); ++i) {
    Rgb6& entry = pc.vga().dac()[(first + i) & 0xFF];
    entry = {static_cast<std::uint8_t>(rgb[3 * i] & 0x3F), static_cast<std::uint8_t>(rgb[3 * i + 1] & 0x3F),
             static_cast<std::uint8_t>(rgb[3 * i + 2] & 0x3F)};
  }
}

}  // namespace vpc
