// The typeface compiler and the shipped typeface.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "tools/fontc/fontc.h"

namespace {

using fontc::Font;
using fontc::kRows;

std::string Hex(unsigned code) {
  char text[8];
  std::snprintf(text, sizeof text, "0x%02X", code);
  return text;
}

// One glyph in source form: a header and `rows` rows of `row`.
std::string Glyph(unsigned code, int rows = 16, const std::string& row = "........") {
  std::string text = Hex(code) + " label\n";
  for (int i = 0; i < rows; ++i) text += row + "\n";
  return text;
}

// Every glyph but `skip`, each blank; glyph k starts on line 17k + 1 when nothing is skipped.
std::string AllGlyphsExcept(int skip = -1) {
  std::string text;
  for (int code = 0; code < 256; ++code) {
    if (code != skip) text += Glyph(static_cast<unsigned>(code));
  }
  return text;
}

std::uint8_t Row(const Font& font, unsigned glyph, unsigned row) { return font[glyph * kRows + row]; }

// ---------------------------------------------------------------------------------------------
// The compiler

TEST(FontCompiler, PlacesRowsAndBitsWhateverTheGlyphOrder) {
  std::string source = "; glyphs in reverse order, comments and CRLF line ends allowed\r\n";
  for (int code = 255; code >= 0; --code) {
    if (code == 0xFE) {
      source += "0xfe \xE2\x96\xA0 mixed-case hex\r\n#.......\r\n";
      for (int i = 0; i < 14; ++i) source += "....#...\r\n";
      source += "......##   \r\n\r\n";
    } else {
      source += Glyph(static_cast<unsigned>(code)) + "\n";
    }
  }
  const auto result = fontc::Parse(source);
  ASSERT_TRUE(result.ok) << result.line << ": " << result.reason;
  EXPECT_EQ(Row(result.font, 0xFE, 0), 0x80);
  EXPECT_EQ(Row(result.font, 0xFE, 7), 0x08);
  EXPECT_EQ(Row(result.font, 0xFE, 15), 0x03);
  EXPECT_EQ(Row(result.font, 0xFD, 15), 0x00);
  EXPECT_EQ(Row(result.font, 0xFF, 0), 0x00);
}

struct BadSource {
  const char* name;
  std::string source;
  int line;
  std::string reason;
};

TEST(FontCompiler, RefusesBadSourcesWithLineAndReason) {
  const std::string three_rows = "........\n........\n........\n";
  const int last_line = 255 * 17;
  const std::vector<BadSource> cases = {
      {"row too narrow", "0x00\n" + three_rows + ".......\n", 5, "row is 7 marks wide, expected 8"},
      {"row too wide", "0x00\n.........\n", 2, "row is 9 marks wide, expected 8"},
      {"unknown mark", "0x00\n" + three_rows + "..#x....\n", 5, "unknown mark 'x' in column 4"},
      {"short glyph", Glyph(0, 15) + Glyph(1), 1, "glyph 0x00 has 15 rows, expected 16"},
      {"short glyph at the end", Glyph(0) + Glyph(1, 3), 18, "glyph 0x01 has 3 rows, expected 16"},
      {"long glyph", Glyph(7, 17), 18, "glyph 0x07 has more than 16 rows"},
      {"code above 255", Glyph(0) + "0x100 one too far\n", 18, "glyph code 0x100 outside 0..255"},
      {"code not hex", "0xG1 what\n", 1, "bad glyph code '0xG1'"},
      {"duplicate", Glyph(0x41) + Glyph(0x42) + Glyph(0x41), 35,
       "duplicate glyph 0x41 (first at line 1)"},
      {"row before any header", "; a comment\n........\n", 2,
       "pixel row before the first glyph header"},
      {"missing glyph", AllGlyphsExcept(0x41), last_line, "missing glyph 0x41"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto result = fontc::Parse(c.source);
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.line, c.line);
    EXPECT_EQ(result.reason, c.reason);
  }
}

TEST(FontCompiler, MeterBarsFillFromTheBottomAndTouchNothingElse) {
  Font font;
  font.fill(0xAA);
  fontc::ApplyMeterBars(font);
  for (unsigned k = 0; k < 16; ++k) {
    for (unsigned row = 0; row < kRows; ++row) {
      const std::uint8_t expected = row + k + 1 >= kRows ? 0xFF : 0x00;
      EXPECT_EQ(Row(font, 128 + k, row), expected) << "glyph " << 128 + k << " row " << row;
    }
  }
  // Glyph 128 is one row high, 143 fills the cell.
  EXPECT_EQ(Row(font, 128, 14), 0x00);
  EXPECT_EQ(Row(font, 143, 0), 0xFF);
  for (unsigned row = 0; row < kRows; ++row) {
    EXPECT_EQ(Row(font, 127, row), 0xAA);
    EXPECT_EQ(Row(font, 144, row), 0xAA);
  }
}

// The command line: errors as FILE:LINE: reason with exit code 1; a good source gives 4096 bytes.
TEST(FontCompiler, CommandLineReportsFileAndLine) {
  const std::string dir = testing::TempDir();
  const std::string bad = dir + "fontc_bad.txt";
  const std::string out = dir + "fontc_out.bin";
  std::ofstream(bad) << "0x00\n........\n..o.....\n";
  const std::string command = std::string(FONTC_EXECUTABLE) + " " + bad + " " + out + " 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string output;
  char buffer[256];
  while (std::fgets(buffer, sizeof buffer, pipe)) output += buffer;
  const int status = pclose(pipe);
  EXPECT_EQ(WEXITSTATUS(status), 1);
  EXPECT_EQ(output, bad + ":3: unknown mark 'o' in column 3\n");

  const std::string good = dir + "fontc_good.txt";
  std::ofstream(good) << AllGlyphsExcept();
  ASSERT_EQ(std::system((std::string(FONTC_EXECUTABLE) + " --meter-bars " + good + " " + out).c_str()), 0);
  std::ifstream in(out, std::ios::binary);
  const std::vector<char> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  ASSERT_EQ(bytes.size(), 4096u);
  EXPECT_EQ(static_cast<std::uint8_t>(bytes[143 * 16]), 0xFF);
}

// ---------------------------------------------------------------------------------------------
// The shipped typeface

class ShippedTypeface : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    std::ifstream in(KORVENTA_TYPEFACE_SOURCE, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    result_ = new fontc::ParseResult(fontc::Parse(text.str()));
  }
  static void TearDownTestSuite() { delete result_; }

  static const Font& font() { return result_->font; }
  static bool Blank(unsigned glyph) {
    for (unsigned row = 0; row < kRows; ++row) {
      if (Row(font(), glyph, row) != 0) return false;
    }
    return true;
  }
  // The rows of `glyph` that hold ink, as a bit mask (bit r = row r).
  static unsigned InkRows(unsigned glyph) {
    unsigned rows = 0;
    for (unsigned row = 0; row < kRows; ++row) {
      if (Row(font(), glyph, row) != 0) rows |= 1u << row;
    }
    return rows;
  }
  // Column `column` (0 = left) of `glyph` as a bit mask of rows.
  static unsigned Column(unsigned glyph, unsigned column) {
    unsigned rows = 0;
    for (unsigned row = 0; row < kRows; ++row) {
      if (Row(font(), glyph, row) & (0x80u >> column)) rows |= 1u << row;
    }
    return rows;
  }

  static fontc::ParseResult* result_;
};
fontc::ParseResult* ShippedTypeface::result_ = nullptr;

TEST_F(ShippedTypeface, CompilesAndOnlyNullSpaceAndNoBreakSpaceAreBlank) {
  ASSERT_TRUE(result_->ok) << KORVENTA_TYPEFACE_SOURCE << ":" << result_->line << ": "
                           << result_->reason;
  for (unsigned glyph = 0; glyph < 256; ++glyph) {
    const bool should_be_blank = glyph == 0 || glyph == 32 || glyph == 255;
    EXPECT_EQ(Blank(glyph), should_be_blank) << "glyph " << Hex(glyph);
  }
}

TEST_F(ShippedTypeface, LettersAndDigitsShareBaselineAndDescendersReachBelowIt) {
  constexpr unsigned kBaseline = 12;
  constexpr unsigned kBelowBaseline = 0xFFFFu << (kBaseline + 1) & 0xFFFFu;
  const std::string descending = "gjpqy";
  std::string on_baseline = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  for (char c = 'a'; c <= 'z'; ++c) {
    if (descending.find(c) == std::string::npos) on_baseline += c;
  }
  for (const char c : on_baseline) {
    const unsigned rows = InkRows(static_cast<unsigned char>(c));
    EXPECT_TRUE(rows & (1u << kBaseline)) << c << " does not reach the baseline";
    EXPECT_EQ(rows & kBelowBaseline, 0u) << c << " goes below the baseline";
  }
  for (const char c : descending) {
    EXPECT_TRUE(InkRows(static_cast<unsigned char>(c)) & (1u << 15)) << c << " has no descender";
  }
  // The x-height: short lower-case letters start on one row, below the capitals.
  const auto top_row = [](char c) { return std::countr_zero(InkRows(static_cast<unsigned char>(c))); };
  for (const char c : std::string("acemnorsuvwxz")) EXPECT_EQ(top_row(c), top_row('x')) << c;
  EXPECT_LT(top_row('H'), top_row('x'));
}

// Line and frame characters: each arm (up, down, left, right; 1 single, 2 double) reaches its
// cell edge with the same pixels as every other arm of its kind, so neighbours join seamlessly;
// a side without an arm stays clear at that edge.
TEST_F(ShippedTypeface, FrameGlyphsMeetTheCellEdgesAndJoinEachOther) {
  struct Arms {
    unsigned glyph;
    std::size_t up, down, left, right;
  };
  const Arms kFrames[] = {
      {179, 1, 1, 0, 0}, {180, 1, 1, 1, 0}, {181, 1, 1, 2, 0}, {182, 2, 2, 1, 0}, {183, 0, 2, 1, 0},
      {184, 0, 1, 2, 0}, {185, 2, 2, 2, 0}, {186, 2, 2, 0, 0}, {187, 0, 2, 2, 0}, {188, 2, 0, 2, 0},
      {189, 2, 0, 1, 0}, {190, 1, 0, 2, 0}, {191, 0, 1, 1, 0}, {192, 1, 0, 0, 1}, {193, 1, 0, 1, 1},
      {194, 0, 1, 1, 1}, {195, 1, 1, 0, 1}, {196, 0, 0, 1, 1}, {197, 1, 1, 1, 1}, {198, 1, 1, 0, 2},
      {199, 2, 2, 0, 1}, {200, 2, 0, 0, 2}, {201, 0, 2, 0, 2}, {202, 2, 0, 2, 2}, {203, 0, 2, 2, 2},
      {204, 2, 2, 0, 2}, {205, 0, 0, 2, 2}, {206, 2, 2, 2, 2}, {207, 1, 0, 2, 2}, {208, 2, 0, 1, 1},
      {209, 0, 1, 2, 2}, {210, 0, 2, 1, 1}, {211, 2, 0, 0, 1}, {212, 1, 0, 0, 2}, {213, 0, 1, 0, 2},
      {214, 0, 2, 0, 1}, {215, 2, 2, 1, 1}, {216, 1, 1, 2, 2}, {217, 1, 0, 1, 0}, {218, 0, 1, 0, 1},
  };
  // Reference edges: the plain single and double lines.
  const std::array<std::uint8_t, 3> vertical_edge = {0, Row(font(), 179, 0), Row(font(), 186, 0)};
  const std::array<unsigned, 3> horizontal_edge = {0, Column(196, 0), Column(205, 0)};
  EXPECT_EQ(std::popcount(vertical_edge[1]), 1);
  EXPECT_EQ(std::popcount(vertical_edge[2]), 2);
  EXPECT_EQ(std::popcount(horizontal_edge[1]), 1);
  EXPECT_EQ(std::popcount(horizontal_edge[2]), 2);
  for (const auto& f : kFrames) {
    SCOPED_TRACE("glyph " + std::to_string(f.glyph));
    EXPECT_EQ(Row(font(), f.glyph, 0), vertical_edge[f.up]);
    EXPECT_EQ(Row(font(), f.glyph, 15), vertical_edge[f.down]);
    EXPECT_EQ(Column(f.glyph, 0), horizontal_edge[f.left]);
    EXPECT_EQ(Column(f.glyph, 7), horizontal_edge[f.right]);
  }
}

TEST_F(ShippedTypeface, BlocksAndShades) {
  for (unsigned row = 0; row < kRows; ++row) {
    EXPECT_EQ(Row(font(), 219, row), 0xFF);                    // full block
    EXPECT_EQ(Row(font(), 220, row), row >= 8 ? 0xFF : 0x00);  // lower half
    EXPECT_EQ(Row(font(), 221, row), 0xF0);                    // left half
    EXPECT_EQ(Row(font(), 222, row), 0x0F);                    // right half
    EXPECT_EQ(Row(font(), 223, row), row < 8 ? 0xFF : 0x00);   // upper half
  }
  const auto ink = [](unsigned glyph) {
    int pixels = 0;
    for (unsigned row = 0; row < kRows; ++row) pixels += std::popcount(Row(font(), glyph, row));
    return pixels;
  };
  EXPECT_LT(0, ink(176));
  EXPECT_LT(ink(176), ink(177));
  EXPECT_LT(ink(177), ink(178));
  EXPECT_LT(ink(178), ink(219));
}

}  // namespace
