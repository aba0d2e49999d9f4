// The page compiler: the code page table it reads through, how the source becomes cells and
// colours, the packer's choice of literals and runs, and the sources it refuses.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/cp437.h"
#include "tools/pagec/pagec.h"

namespace pagec {
namespace {

// Row wraps text in the bars a page row needs; closing with ']' instead of '|' marks the page's
// last row, which may be shorter than 80 cells, while a '|' row after it is refused.
std::string Row(const std::string& text, char close = '|') { return "|" + text + close + "\n"; }
std::string Spaces(std::size_t n) { return std::string(n, ' '); }
// A full-width row: `text` (UTF-8) padded with spaces to 80 columns.
std::string FullRow(const std::string& text = "") {
  // Pads by decoded characters, not bytes, so "☺ █x" (4 characters, 8 bytes) gets 76 spaces; the
  // text must be valid UTF-8 because the decoded optional is dereferenced unchecked.
  return Row(text + Spaces(kRowCells - cp437::DecodeUtf8(text)->size()));
}

// Pairs bytes little-endian, low byte first, so {0x41, 0x07} becomes 0x0741; an odd trailing byte
// is dropped.
std::vector<std::uint16_t> Words(const std::vector<std::uint8_t>& bytes) {
  std::vector<std::uint16_t> words;
  for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
    words.push_back(static_cast<std::uint16_t>(bytes[i] | bytes[i + 1] << 8));
  }
  return words;
}

// Code 0 is left out because it shows as a space, and a space converts back to 32, not 0.
TEST(Cp437, EveryCodeButZeroRoundTrips) {
  for (int code = 1; code < 256; ++code) {
    const char32_t c = cp437::ToUnicode(static_cast<std::uint8_t>(code));
    EXPECT_EQ(cp437::FromUnicode(c), code) << code;
  }
}

// Code 255 shows as a no-break space, so it stays apart from the ordinary space at 32; characters
// with no code page 437 equivalent, such as '€' and a tab, give no code.
TEST(Cp437, LookAlikes) {
  const std::vector<std::pair<int, char32_t>> table = {
      {0, U' '},    {1, U'☺'},   {31, U'▼'},  {65, U'A'},       {127, U'⌂'}, {128, U'Ç'},
      {176, U'░'},  {186, U'║'}, {201, U'╔'}, {219, U'█'},      {223, U'▀'}, {225, U'ß'},
      {249, U'∙'},  {250, U'·'}, {254, U'■'}, {255, U'\u00A0'},
  };
  for (const auto& [code, c] : table) EXPECT_EQ(cp437::ToUnicode(static_cast<std::uint8_t>(code)), c) << code;
  EXPECT_EQ(cp437::FromUnicode(U' '), 32);
  EXPECT_EQ(cp437::FromUnicode(U'€'), std::nullopt);
  EXPECT_EQ(cp437::FromUnicode(U'\t'), std::nullopt);
}

// The rejected inputs are an overlong encoding, a truncated sequence, a surrogate, a lone
// continuation byte and a code point past U+10FFFF.
TEST(Cp437, Utf8) {
  std::string text;
  for (const char32_t c : {U'A', U'é', U'█', U'😀'}) cp437::AppendUtf8(text, c);
  EXPECT_EQ(cp437::DecodeUtf8(text), std::u32string(U"Aé█😀"));
  EXPECT_EQ(cp437::ToUtf8("\x01\xDB"), "☺█");
  for (const std::string bad : {"\xC0\x80", "\xE2\x96", "\xED\xA0\x80", "\x80", "\xF4\x90\x80\x80"}) {
    EXPECT_EQ(cp437::DecodeUtf8(bad), std::nullopt);
  }
}

// Each cell is attribute << 8 | character, so ☺ (code 1) in colour 7 is 0x0701. A mark's column in
// the colour row matches the page row's column, with the opening bar at 0: 'b' at index 3 lands on
// cell 2 (█, 0xDB), giving 0x0BDB and keeping B through cell 79 and into cell 80. The comment line
// and the blank line give no cells, and the ']' row gives only 3.
TEST(Parse, CharactersAndColours) {
  // Colour marks switch from their column on and carry into the next row; the page starts in 7.
  const std::string source = "; comment\n" +
                             FullRow("☺ █x") +
                             ":  b\n"
                             "\n" +
                             Row("a▓⌂", ']') +
                             ": F\n";
  const ParseResult page = Parse(source);
  ASSERT_TRUE(page.ok) << page.line << ": " << page.reason;
  ASSERT_EQ(page.cells.size(), kRowCells + 3);
  EXPECT_EQ(page.cells[0], 0x0701);
  EXPECT_EQ(page.cells[1], 0x0720);
  EXPECT_EQ(page.cells[2], 0x0BDB);
  EXPECT_EQ(page.cells[3], 0x0B78);
  EXPECT_EQ(page.cells[79], 0x0B20);
  EXPECT_EQ(page.cells[80], 0x0B61);
  EXPECT_EQ(page.cells[81], 0x0FB2);
  EXPECT_EQ(page.cells[82], 0x0F7F);
}

// Worked through: '1' at index 2 of "= 1  9" sets background 1 from cell 1, and '9' at index 5
// sets 9 from cell 4, giving 0x9C65 with the foreground C from ":  C". "=4" sets 4 at cell 80. In
// the last row ":A" changes cell 160's foreground only, and "= 0" clears the background from cell
// 161.
TEST(Parse, BackgroundRows) {
  // A background mark sets the attribute's high four bits from its column on, across rows, 8..F
  // with the blink bit; a colour mark then changes the foreground only. A background row may
  // follow its page row directly or its colour row.
  const std::string source = FullRow("abcdef") +
                             ":  C\n"
                             "= 1  9\n" +
                             FullRow("q") +
                             "=4\n" +
                             Row("xyz", ']') +
                             ":A\n"
                             "= 0\n";
  const ParseResult page = Parse(source);
  ASSERT_TRUE(page.ok) << page.line << ": " << page.reason;
  const std::vector<std::pair<std::size_t, Cell>> expected = {
      {0, 0x0761},  {1, 0x1762},  {2, 0x1C63},  {3, 0x1C64},  {4, 0x9C65},
      {79, 0x9C20}, {80, 0x4C71}, {81, 0x4C20}, {160, 0x4A78}, {161, 0x0A79}, {162, 0x0A7A},
  };
  // 163 is two full rows of 80 plus the last row's 3 cells.
  ASSERT_EQ(page.cells.size(), 163u);
  for (const auto& [index, cell] : expected) EXPECT_EQ(page.cells[index], cell) << index;
}

// 303 full rows and a last row of 77 give 303 × 80 + 77 = 24317 cells, the largest page the parser
// accepts.
TEST(Parse, FullPageWithShortLastRow) {
  std::string source;
  for (std::size_t i = 0; i + 1 < kMaxRows; ++i) source += FullRow();
  source += Row(Spaces(77), ']');
  const ParseResult page = Parse(source);
  ASSERT_TRUE(page.ok) << page.line << ": " << page.reason;
  EXPECT_EQ(page.cells.size(), 24317u);
}

// One source that Parse must refuse, with the 1-based source line it must blame.
struct Refusal {
  std::string name;
  std::string source;
  int line;
  std::string reason;  // a part of the message
};

TEST(Parse, Refusals) {
  std::string too_long;
  for (std::size_t i = 0; i < kMaxRows; ++i) too_long += FullRow();
  too_long += Row("x", ']');

  // Reported columns count the opening bar as column 1, so '€' right after the bar is column 2. A
  // tab or U+202E is named only by its code point, not echoed. Ç (code 128) is refused with a
  // reason that names the meter bar.
  const std::vector<Refusal> cases = {
      {"row too narrow", FullRow() + Row(Spaces(79)) + Row("", ']'), 2, "79 columns wide"},
      {"row too wide", Row(Spaces(81)), 1, "81 columns wide"},
      {"last row too wide", Row(Spaces(81), ']'), 1, "81 columns wide"},
      {"row without its closing bar", std::string("|").append(Spaces(80)).append("\n"), 1, "does not end"},
      {"row after the last row", Row("x", ']') + FullRow(), 2, "after the last row"},
      {"no last row", FullRow() + FullRow(), 2, "does not end"},
      {"no rows at all", "; nothing\n", 1, "no rows"},
      {"character outside the code page", FullRow() + Row("€", ']'), 2, "column 2: '€' (U+20AC) is not"},
      {"tab", Row("\t", ']'), 1, "column 2: (U+0009) is not"},
      {"direction override, named only", Row("\u202E", ']'), 1, "column 2: (U+202E) is not"},
      {"meter bar", Row("Ç", ']'), 1, "meter bar"},
      {"not UTF-8", Row("\xFF", ']'), 1, "UTF-8"},
      {"bad colour mark", FullRow() + ":  G\n" + Row("", ']'), 2, "bad colour mark"},
      {"colour mark past the row", Row("ab", ']') + ":   F\n", 2, "beyond"},
      {"colour row without a page row", "; x\n:F\n", 2, "without a page row"},
      {"colour row after an empty line", FullRow() + "\n:F\n" + Row("", ']'), 3, "without a page row"},
      {"unknown line", "hello\n", 1, "unknown line"},
      {"background row without a page row", "; x\n=1\n", 2, "background row without"},
      {"background row after an empty line", FullRow() + "\n=1\n" + Row("", ']'), 3, "background row without"},
      {"two background rows", FullRow() + "=1\n=2\n" + Row("", ']'), 3, "background row without"},
      {"colour row below a background row", FullRow() + "=1\n:2\n" + Row("", ']'), 3,
       "colour row below a background row"},
      {"bad background mark", FullRow() + "=  G\n" + Row("", ']'), 2, "column 4: bad background mark 'G'"},
      {"background mark past the row", Row("ab", ']') + "=   F\n", 2, "background mark beyond"},
      {"page past 304 rows", too_long, 305, "past 304 rows"},
  };
  // The reason must contain the case's text; the whole message may say more.
  for (const Refusal& c : cases) {
    SCOPED_TRACE(c.name);
    const ParseResult page = Parse(c.source);
    EXPECT_FALSE(page.ok);
    EXPECT_EQ(page.line, c.line);
    EXPECT_NE(page.reason.find(c.reason), std::string::npos) << page.reason;
  }
}

// Cells to pack and the 16-bit words Pack must produce for them.
struct Packing {
  std::string name;
  std::vector<Cell> cells;
  std::vector<std::uint16_t> words;
};

// A run is the word count << 8 followed by the cell, so 0x0200, a means two of a. A cell is
// written alone only when its low byte is nonzero: nul (0x0700) written alone would read as a run
// marker of count 7, so it becomes 0x0100, nul. Runs hold at most 255 cells, so 600 becomes 255 +
// 255 + 90 (0x5A).
TEST(Pack, LiteralsAndRuns) {
  constexpr Cell a = 0x0741, b = 0x0742, a_cyan = 0x0B41, nul = 0x0700;
  const std::vector<Packing> cases = {
      {"single cells are literals", {a, b, a, a_cyan}, {a, b, a, a_cyan}},
      {"two equal cells are a run", {a, a, b}, {0x0200, a, b}},
      {"255 fit one run", std::vector<Cell>(255, a), {0xFF00, a}},
      {"256 split into 255 and a run of one", std::vector<Cell>(256, a), {0xFF00, a, 0x0100, a}},
      {"600 split into 255, 255, 90", std::vector<Cell>(600, b), {0xFF00, b, 0xFF00, b, 0x5A00, b}},
      {"a lone character-0 cell is a run of one", {a, nul, b}, {a, 0x0100, nul, b}},
      {"nothing", {}, {}},
  };
  for (const Packing& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Words(Pack(c.cells)), c.words);
  }
}

// Row 0 holds "ab" and 78 spaces, row 1 holds 79 spaces and "c": 78 + 79 = 157 = 0x9D cells in one
// run.
TEST(Pack, RunsCrossRowEnds) {
  // Row 0 ends in 78 spaces, row 1 starts with 79: one stretch of 157 grey spaces, one run.
  const ParseResult page = Parse(FullRow("ab") + Row(Spaces(79) + "c", ']'));
  ASSERT_TRUE(page.ok) << page.reason;
  EXPECT_EQ(Words(Pack(page.cells)), (std::vector<std::uint16_t>{0x0761, 0x0762, 0x9D00, 0x0720, 0x0763}));
}

}  // namespace
}  // namespace pagec
