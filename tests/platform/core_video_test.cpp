// The video BIOS and the DAC ports.
#include <gtest/gtest.h>

#include "platform/display.h"
#include "platform/hw/ports.h"
#include "platform/pc.h"
#include "platform/timing.h"

namespace vpc {
namespace {

TEST(Video, ModeSetClearsAndLoadsTheStandardState) {
  Pc pc;
  // The 'X' is written first so that the mode set has something to clear.
  TextMemory(pc)[0] = 'X';
  SetVideoMode(pc, 0x13);
  EXPECT_EQ(GetVideoMode(pc), 0x13);
  for (std::uint8_t byte : GraphicsMemory(pc)) ASSERT_EQ(byte, 0);
  // After mode 13h, DAC entry 255 is black and entry 15 is white.
  EXPECT_EQ(pc.vga().dac()[255], (Rgb6{0, 0, 0}));
  EXPECT_EQ(pc.vga().dac()[15], (Rgb6{63, 63, 63}));
  GraphicsMemory(pc)[100] = 7;
  SetVideoMode(pc, 0x03);
  EXPECT_EQ(pc.vga().rows, 25);
  EXPECT_EQ(TextMemory(pc)[0], ' ');
  // Each text cell is two bytes, character then attribute, so a cleared screen reads as a space
  // with attribute 07.
  EXPECT_EQ(TextMemory(pc)[1], 0x07);
  // Text colour 7 is light grey, 6 brown, through the attribute palette.
  EXPECT_EQ(pc.vga().dac()[pc.vga().attribute_palette()[7]], (Rgb6{42, 42, 42}));
  EXPECT_EQ(pc.vga().dac()[pc.vga().attribute_palette()[6]], (Rgb6{42, 21, 0}));
  // The font is loaded from the ROM 8x16 set; its first 16 bytes are glyph 0.
  EXPECT_TRUE(std::equal(RomFont8x16().begin(), RomFont8x16().begin() + 16, pc.vga().font().begin()));
}

// Mode 0x12 is unknown here, so the mode set is ignored and the default text mode 3 stays.
TEST(Video, UnknownModesAreIgnored) {
  Pc pc;
  SetVideoMode(pc, 0x12);
  EXPECT_EQ(GetVideoMode(pc), 0x03);
}

TEST(Video, UserFontReplacesGlyphsAndSetsTheHeight) {
  Pc pc;
  std::array<std::uint8_t, 4096> font{};
  // Every byte of glyph g is set to g, so any byte read back shows which glyph it came from.
  for (std::size_t i = 0; i < font.size(); ++i) font[i] = static_cast<std::uint8_t>(i / 16);
  LoadUserFont(pc, font, 16, 0, 256, 0);
  // Glyphs sit 32 bytes apart in font memory. Glyph 65 row 15 holds 65, and row 16, past the
  // 16-row height, stays 0.
  EXPECT_EQ(pc.vga().font()[65 * 32 + 15], 65);
  EXPECT_EQ(pc.vga().font()[65 * 32 + 16], 0) << "rows past the height stay clear";
  LoadUserFont(pc, std::span(font).first(8 * 14), 14, 0, 8, 0);
  // Eight glyphs of height 14 set the height for the whole screen: 400 scan lines / 14 gives 28
  // rows.
  EXPECT_EQ(pc.vga().rows, 28);
  LoadRomFont8x8(pc, 0);
  EXPECT_EQ(pc.vga().rows, 50);
  EXPECT_EQ(GetTextRowsLessOne(pc), 49);
}

TEST(Video, DacPortsAndBlockLoad) {
  Pc pc;
  pc.PortOut(kDacWriteIndexPort, 0);
  pc.PortOut(kDacDataPort, 63);
  // 0x41 masked to six bits is 1.
  pc.PortOut(kDacDataPort, 0x41);  // only six bits count
  pc.PortOut(kDacDataPort, 10);
  // After three components the write index moved from 0 to 1, so these three bytes go to entry 1.
  pc.PortOut(kDacDataPort, 1);  // the index moved on to 1
  pc.PortOut(kDacDataPort, 2);
  pc.PortOut(kDacDataPort, 3);
  EXPECT_EQ(pc.vga().dac()[0], (Rgb6{63, 1, 10}));
  EXPECT_EQ(pc.vga().dac()[1], (Rgb6{1, 2, 3}));
  pc.PortOut(kDacReadIndexPort, 1);
  EXPECT_EQ(pc.PortIn(kDacDataPort), 1);
  EXPECT_EQ(pc.PortIn(kDacDataPort), 2);
  EXPECT_EQ(pc.PortIn(kDacDataPort), 3);

  SetVideoMode(pc, 0x13);
  const Rgb6 before = pc.vga().dac()[255];
  std::array<std::uint8_t, 768> rgb{};
  rgb.fill(33);
  // The block covers 255 entries from 0, so entries 0 to 254 are set and entry 255 keeps its
  // value.
  LoadDacBlock(pc, 0, 255, rgb);
  EXPECT_EQ(pc.vga().dac()[254], (Rgb6{33, 33, 33}));
  EXPECT_EQ(pc.vga().dac()[255], before);
}

// 3C7h reads back whether the DAC is reading (03h) or writing (00h); 3C8h the write index, which
// moves on after each blue.
TEST(Video, DacStateAndWriteIndexReadBack) {
  Pc pc;
  pc.PortOut(kDacReadIndexPort, 5);
  EXPECT_EQ(pc.PortIn(kDacReadIndexPort), 0x03);
  pc.PortOut(kDacWriteIndexPort, 9);
  EXPECT_EQ(pc.PortIn(kDacReadIndexPort), 0x00);
  EXPECT_EQ(pc.PortIn(kDacWriteIndexPort), 9);
  pc.PortOut(kDacDataPort, 1);
  pc.PortOut(kDacDataPort, 2);
  EXPECT_EQ(pc.PortIn(kDacWriteIndexPort), 9);
  pc.PortOut(kDacDataPort, 3);
  // The index moves on only after the third component: it is still 9 after two writes and becomes
  // 10 after the third.
  EXPECT_EQ(pc.PortIn(kDacWriteIndexPort), 10);
  pc.PortOut(kDacWriteIndexPort, 255);
  for (int i = 0; i < 3; ++i) pc.PortOut(kDacDataPort, 0);
  // Three writes at index 255 wrap the index to 0.
  EXPECT_EQ(pc.PortIn(kDacWriteIndexPort), 0);
}

TEST(Video, TeletypeWritesAtTheCursorAndScrolls) {
  Pc pc;
  SetCursorPosition(pc, 24, 78);
  TextMemory(pc)[0] = 'T';
  // "a" and "b" go to columns 78 and 79 of row 24. Wrapping past the last column scrolls them to
  // row 23, and CR LF scrolls them to row 22, leaving "c" at row 24 column 0 and the cursor at
  // column 1.
  for (char c : std::string_view("ab\r\nc")) WriteTeletype(pc, static_cast<std::uint8_t>(c));
  // "ab" filled the last two columns, the wrap scrolled once, CR LF scrolled again.
  EXPECT_EQ(TextMemory(pc)[(22 * 80 + 78) * 2], 'a');
  EXPECT_EQ(TextMemory(pc)[(22 * 80 + 79) * 2], 'b');
  EXPECT_EQ(TextMemory(pc)[(24 * 80) * 2], 'c');
  EXPECT_EQ(pc.vga().cursor_row, 24);
  EXPECT_EQ(pc.vga().cursor_column, 1);
}

TEST(Interrupts, VectorsChangeAndComeBack) {
  Pc pc;
  const Vector old = GetVector(pc, 0x1C);
  static int calls = 0;
  calls = 0;
  SetVector(pc, 0x1C, {[](Pc&, void*) { ++calls; }, nullptr});
  EXPECT_TRUE(pc.InterruptsEnabled());
  TimedWait(pc, 1'000'000);
  // One second holds 18.2 ticks, so the handler runs 18 times.
  EXPECT_EQ(calls, 18);  // 18.2 ticks a second
  SetVector(pc, 0x1C, old);
  TimedWait(pc, 1'000'000);
  // With the old vector back, a further second adds no calls.
  EXPECT_EQ(calls, 18);
}

TEST(Interrupts, TicksWaitWhileInterruptsAreOff) {
  Pc pc;
  const std::uint32_t start = pc.bios_data().tick_count;
  pc.DisableInterrupts();
  TimedWait(pc, 1'000'000);
  // While interrupts are off, no tick is serviced, so the count stays frozen.
  EXPECT_EQ(pc.bios_data().tick_count, start);
  pc.EnableInterrupts();
  // The PIC held one request; the others were lost, as on the machine.
  EXPECT_EQ(pc.bios_data().tick_count, start + 1);
}

}  // namespace
}  // namespace vpc
