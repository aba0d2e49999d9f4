// The four ramps in the buffer and in the DAC after the one block load of registers 0..254.
#include <gtest/gtest.h>

#include <cstddef>

#include "burstad/palette.h"
#include "platform/display.h"
#include "platform/pc.h"

namespace burstad {
namespace {

struct Entry {
  std::size_t index;
  vpc::Rgb6 rgb;
};

// Each register takes three consecutive bytes in red, green, blue order, so register 100 is read
// from bytes 300, 301 and 302.
vpc::Rgb6 BufferEntry(const PaletteBuffer& buffer, std::size_t index) {
  return {buffer[index * 3], buffer[index * 3 + 1], buffer[index * 3 + 2]};
}

TEST(Palette, RampsInTheBuffer) {
  PaletteBuffer buffer{};
  // Filling with 0xEE first shows that BuildRamps writes every byte the table checks, since a
  // skipped byte would still read 0xEE, a value no ramp holds.
  buffer.fill(0xEE);
  BuildRamps(buffer);
  // Each ramp spans 64 registers and counts up from 0 in its own channels: red for 0..63, green
  // for 64..127, blue for 128..191, green and blue together for 192..255; so index 150 gives blue
  // 150 - 128 = 22.
  const Entry table[] = {
      {0, {0, 0, 0}},     {1, {1, 0, 0}},    {63, {63, 0, 0}},   {64, {0, 0, 0}},    {100, {0, 36, 0}},
      {127, {0, 63, 0}},  {128, {0, 0, 0}},  {150, {0, 0, 22}},  {191, {0, 0, 63}},  {192, {0, 0, 0}},
      {200, {0, 8, 8}},   {254, {0, 62, 62}}, {255, {0, 63, 63}},
  };
  for (const auto& [index, rgb] : table) EXPECT_EQ(BufferEntry(buffer, index), rgb) << "index " << index;
}

TEST(Palette, SetPaletteLoadsEverythingButRegister255) {
  vpc::Pc pc;
  vpc::SetVideoMode(pc, 0x13);
  const vpc::Rgb6 marker{1, 2, 3};
  // A marker no ramp produces lets the test tell whether SetPalette touched register 255.
  pc.vga().dac()[255] = marker;

  PaletteBuffer buffer{};
  BuildRamps(buffer);
  SetPalette(pc, buffer);

  const auto& dac = pc.vga().dac();
  EXPECT_EQ(dac[63], (vpc::Rgb6{63, 0, 0}));
  EXPECT_EQ(dac[64], (vpc::Rgb6{0, 0, 0}));
  EXPECT_EQ(dac[191], (vpc::Rgb6{0, 0, 63}));
  EXPECT_EQ(dac[254], (vpc::Rgb6{0, 62, 62}));
  EXPECT_EQ(dac[255], marker);
  for (std::size_t i = 0; i < 255; ++i) EXPECT_EQ(dac[i], BufferEntry(buffer, i)) << "register " << i;
}

}  // namespace
}  // namespace burstad
