// The text screen: text output, the window copy, the retrace wait and the character set load.
#include <gtest/gtest.h>

#include <vector>

#include "pageview/screen.h"
#include "platform/display.h"
#include "platform/pc.h"
#include "platform/timing.h"

namespace pageview {
namespace {

// Copies all of text memory, so each comparison covers every cell and not only the ones a call
// meant to write.
std::vector<std::uint8_t> TextCopy(vpc::Pc& pc) {
  const auto memory = vpc::TextMemory(pc);
  return {memory.begin(), memory.end()};
}

void PutExpected(std::vector<std::uint8_t>& memory, int column, int row, std::uint8_t character,
                 std::uint8_t attribute) {
  // Each row is 160 bytes, 80 cells of a character byte then an attribute byte; column 2 of row 1
  // is byte 160 + 4 = 164.
  const std::size_t at = static_cast<std::size_t>(row) * 160 + static_cast<std::size_t>(column) * 2;
  memory[at] = character;
  memory[at + 1] = attribute;
}

TEST(WriteText, WritesOneCellPerCharacterAndWrapsWithoutClipping) {
  struct Case {
    const char* name;
    std::uint16_t column, row;
    std::vector<std::uint8_t> text;  // length-prefixed
    std::uint8_t attribute;
    std::vector<std::pair<int, int>> places;  // (column, row) of each character
  };
  const Case cases[] = {
      {"title", 36, 24, {8, 'K', 'O', 'R', 'V', 'E', 'N', 'T', 'A'}, 15,
       {{36, 24}, {37, 24}, {38, 24}, {39, 24}, {40, 24}, {41, 24}, {42, 24}, {43, 24}}},
      {"past column 79", 78, 3, {4, 'a', 'b', 'c', 'd'}, 0x1E, {{78, 3}, {79, 3}, {0, 4}, {1, 4}}},
      {"empty", 10, 10, {0}, 15, {}},
      {"length byte counts, not the bytes after it", 5, 0, {2, 'x', 'y', 'z'}, 7, {{5, 0}, {6, 0}}},
  };
  for (const Case& c : cases) {
    vpc::Pc pc;
    // The expectation starts from a fresh machine's text memory, so any cell a call should leave
    // alone must keep its power-on contents.
    std::vector<std::uint8_t> expected = TextCopy(pc);
    for (std::size_t i = 0; i < c.places.size(); ++i) {
      // The + 1 skips the length byte that leads the text.
      PutExpected(expected, c.places[i].first, c.places[i].second, c.text[i + 1], c.attribute);
    }
    WriteText(pc, c.column, c.row, c.text, c.attribute);
    EXPECT_EQ(TextCopy(pc), expected) << c.name;
  }
}

// A group's title of n characters stands centred as ours, from column 40 - n / 2, and whatever its
// length leaves the two meter groups (columns 0..8 and 70..78) and the cells between as they were.
TEST(ShowTitle, CentredFromColumnFortyLessHalfItsLengthBesideTheMeters) {
  struct Case {
    std::size_t length;
    int column;  // where it starts
  };
  // Integer halving: length 9 gives 40 - 4 = 36, and length 60 starts at 10 and ends at 69, one
  // column before the right meters.
  const Case cases[] = {{1, 40}, {8, 36}, {9, 36}, {59, 11}, {60, 10}};
  const std::vector<std::uint8_t> meters = {9, 0x80, 0x81, 0x82, 0x83, 0x84, 0x85, 0x86, 0x87, 0x88};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.length);
    vpc::Pc pc;
    WriteText(pc, 0, kStatusRow, meters, kStatusAttribute);
    WriteText(pc, 70, kStatusRow, meters, kStatusAttribute);
    std::vector<std::uint8_t> title = {static_cast<std::uint8_t>(c.length)};
    for (std::size_t i = 0; i < c.length; ++i) title.push_back(static_cast<std::uint8_t>('A' + i % 26));
    // Taken after the meters are written, so they become part of what ShowTitle must leave
    // unchanged.
    std::vector<std::uint8_t> expected = TextCopy(pc);
    for (std::size_t i = 0; i < c.length; ++i) {
      PutExpected(expected, c.column + static_cast<int>(i), kStatusRow, title[i + 1], kStatusAttribute);
    }
    EXPECT_EQ(TitleColumn(c.length), c.column);
    ShowTitle(pc, title);
    EXPECT_EQ(TextCopy(pc), expected);
  }
}

TEST(ShowWindow, CopiesTwentyFourRowsAndNeverTouchesTheStatusLine) {
  std::vector<Cell> buffer(kViewCells);
  // High bytes cycle through 1..200 and low bytes through 1..251, so neither byte is ever zero and
  // a shifted or byte-swapped copy cannot match by chance.
  for (std::size_t i = 0; i < buffer.size(); ++i) buffer[i] = static_cast<Cell>(0x0100 * (i % 200 + 1) + i % 251 + 1);
  // The top of the page, a middle row, and the last row from which a whole window still fits.
  for (std::size_t first_row : {std::size_t{0}, std::size_t{137}, kPageRows - kWindowRows}) {
    vpc::Pc pc;
    // A status line with its own attribute is written first, so a copy that runs past the window's
    // rows would overwrite it and fail the comparison.
    WriteText(pc, 0, kStatusRow, std::vector<std::uint8_t>{3, 'a', 'b', 'c'}, 0x4F);
    std::vector<std::uint8_t> expected = TextCopy(pc);
    for (std::size_t i = 0; i < kWindowCells; ++i) {
      const Cell cell = buffer[first_row * kRowCells + i];
      // A cell's low byte is the character and its high byte the attribute, the same order as in
      // text memory.
      expected[2 * i] = static_cast<std::uint8_t>(cell & 0xFF);
      expected[2 * i + 1] = static_cast<std::uint8_t>(cell >> 8);
    }
    ShowWindow(pc, std::span<const Cell>(buffer).subspan(first_row * kRowCells));
    EXPECT_EQ(TextCopy(pc), expected) << "page row " << first_row << " on top";
  }
}

TEST(WaitRetrace, ReturnsAtTheEndOfTheRetraceInProgressOrTheNextOne) {
  struct Case {
    const char* name;
    vpc::Nanos start;
    std::uint64_t frame;  // whose retrace end the wait returns at
  };
  // One scan line's time: the wait must return within one line of its retrace's end.
  const vpc::Nanos line = vpc::LineTime(0, 1) - vpc::LineTime(0, 0);
  const Case cases[] = {
      {"power-on, display period", 0, 0},
      {"inside the retrace of frame 2", vpc::RetraceStart(2) + line / 2, 2},
      {"just after the retrace of frame 2", vpc::RetraceEnd(2) + line, 3},
  };
  for (const Case& c : cases) {
    vpc::Pc pc;
    // TimedWait counts microseconds, so the start is divided by 1000; a start of 0 runs the wait
    // from power-on.
    if (c.start > 0) vpc::TimedWait(pc, static_cast<std::uint32_t>(c.start / 1000));
    WaitRetrace(pc);
    const vpc::Nanos now = pc.scheduler().now();
    EXPECT_GE(now, vpc::RetraceEnd(c.frame)) << c.name;
    EXPECT_LT(now, vpc::RetraceEnd(c.frame) + line) << c.name;
  }
}

TEST(LoadFont, PutsAll256GlyphsIntoBlockZeroAt16Rows) {
  vpc::Pc pc;
  std::vector<std::uint8_t> font(4096);
  // Mixing in i / 16 varies each glyph's rows, so a glyph or row copied to the wrong place shows
  // up.
  for (std::size_t i = 0; i < font.size(); ++i) font[i] = static_cast<std::uint8_t>(i * 7 + i / 16);
  LoadFont(pc, font);
  const auto generator = pc.vga().font();
  for (std::size_t glyph = 0; glyph < 256; ++glyph) {
    for (std::size_t row = 0; row < 16; ++row) {
      // The generator gives each glyph a slot of kGlyphBytes, while the source font packs 16 bytes
      // per glyph; only the first 16 bytes of each slot are compared.
      ASSERT_EQ(generator[glyph * vpc::Vga::kGlyphBytes + row], font[glyph * 16 + row]) << glyph << "/" << row;
    }
  }
  EXPECT_EQ(pc.vga().char_height, 16);
}

TEST(SetDacEntry, ChangesOnlyThatEntry) {
  vpc::Pc pc;
  const auto before = pc.vga().dac();
  SetDacEntry(pc, 0, 63, 31, 1);
  // All other DAC entries must still equal their values from before the call.
  auto expected = before;
  expected[0] = {63, 31, 1};
  EXPECT_EQ(pc.vga().dac(), expected);
}

}  // namespace
}  // namespace pageview
