// The banner compiler: the rows it writes, the drawings it refuses with line and reason, the
// command as the build runs it, and the banner it draws from a name and a number.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "tests/e2e/run.h"
#include "tools/bannerc/bannerc.h"

namespace bannerc {
namespace {

// kHeader.size() is also the offset of the first row's bar, where the refusal test below inserts
// its bad line.
const std::string kHeader = "; a banner\n\n";  // rows start on line 3

// A drawing that fits the shape: one dot at each row's first allowed column.
std::vector<std::string> GoodRows() {
  // Rows 1 to 5 and the blank row 6 are 53 wide; rows 7 to 11 are 69 wide.
  std::vector<std::string> rows;
  // 12 spaces, a dot and 40 spaces make 53, with the dot in column 13.
  for (int r = 1; r <= 5; ++r) rows.push_back(std::string(12, ' ') + "1" + std::string(40, ' '));
  rows.push_back(std::string(53, ' '));
  // Columns 1 to 68 are lit and column 69 is left dark: 1 + 67 + 1 = 69.
  for (int r = 7; r <= 11; ++r) rows.push_back("1" + std::string(67, '1') + " ");
  return rows;
}

// Each row is wrapped in bars and put on its own line after the header, so row r sits on line r +
// 2; eol lets a test feed CRLF endings.
std::string Source(const std::vector<std::string>& rows, const std::string& eol = "\n") {
  std::string text = kHeader;
  for (const std::string& row : rows) text += "|" + row + "|" + eol;
  return text;
}

TEST(Bannerc, WritesElevenLengthPrefixedRows) {
  const std::vector<std::string> rows = GoodRows();
  // Both line endings must give the same bytes, so a CR before the newline never becomes part of a
  // row.
  for (const std::string eol : {"\n", "\r\n"}) {
    // A comment line after the last row must be accepted and add nothing to the output.
    const Result result = Compile(Source(rows, eol) + "; trailing comment\n");
    ASSERT_TRUE(result.ok) << result.line << ": " << result.reason;
    std::vector<std::uint8_t> expected;
    for (const std::string& row : rows) {
      expected.push_back(static_cast<std::uint8_t>(row.size()));
      expected.insert(expected.end(), row.begin(), row.end());
    }
    EXPECT_EQ(result.rows, expected);
    // Six rows of a length byte plus 53 columns and five of a byte plus 69 give 324 + 350 = 674
    // bytes.
    EXPECT_EQ(result.rows.size(), 6u * 54 + 5u * 70);
  }
}

TEST(Bannerc, RefusesDrawingsOfTheWrongShape) {
  struct Case {
    const char* name;
    std::function<void(std::vector<std::string>&)> change;
    int line;
    std::string reason;
  };
  const Case table[] = {
      {"ten rows", [](auto& rows) { rows.pop_back(); }, 12, "10 rows; the banner needs 11"},
      {"twelve rows", [](auto& rows) { rows.push_back(std::string(69, ' ')); }, 14, "the banner has only 11 rows"},
      {"name row too long", [](auto& rows) { rows[2] += " "; }, 5, "row 3 is 54 wide; rows 1 to 6 are 53 wide"},
      {"name row too short", [](auto& rows) { rows[0].pop_back(); }, 3, "row 1 is 52 wide"},
      {"gap row too long", [](auto& rows) { rows[5] += " "; }, 8, "row 6 is 54 wide; rows 1 to 6 are 53 wide"},
      {"number row too long", [](auto& rows) { rows[7] += " "; }, 10, "row 8 is 70 wide; rows 7 to 11 are 69 wide"},
      {"name dot left of column 13", [](auto& rows) { rows[1][11] = '1'; }, 4,
       "row 2, column 12: lit dot outside columns 13 to 53"},
      {"number dot in column 69", [](auto& rows) { rows[10][68] = '1'; }, 13,
       "row 11, column 69: lit dot outside columns 1 to 68"},
      {"lit gap row", [](auto& rows) { rows[5][30] = '1'; }, 8, "row 6 must be spaces only, but column 31 is lit"},
      {"another mark", [](auto& rows) { rows[3][20] = '#'; }, 6, "row 4, column 21: mark '#'"},
      {"a tab", [](auto& rows) { rows[8][0] = '\t'; }, 11, "row 9, column 1: mark '\t'"},
  };
  for (const Case& c : table) {
    std::vector<std::string> rows = GoodRows();
    c.change(rows);
    const Result result = Compile(Source(rows));
    EXPECT_FALSE(result.ok) << c.name;
    EXPECT_EQ(result.line, c.line) << c.name;
    // The reason is matched as a substring, so a case may give only its opening words, as "row 1
    // is 52 wide" does.
    EXPECT_NE(result.reason.find(c.reason), std::string::npos) << c.name << ": " << result.reason;
  }
}

TEST(Bannerc, RefusesLinesThatAreNeitherRowsNorComments) {
  // These are, in order: no bars, no closing bar, a space before the opening bar, and a lone bar.
  for (const std::string bad : {"  1 1", "|  1 1", " |1|", "|"}) {
    std::vector<std::string> rows = GoodRows();
    std::string text = Source(rows);
    text.insert(kHeader.size(), bad + "\n");
    const Result result = Compile(text);
    EXPECT_FALSE(result.ok) << bad;
    EXPECT_EQ(result.line, 3) << bad;
    EXPECT_NE(result.reason.find("between two bars"), std::string::npos) << result.reason;
  }
}

TEST(Bannerc, ShippedBannerCompiles) {
  // Binary mode hands the file's bytes, line endings included, to Compile unchanged.
  std::ifstream in(KORVENTA_BANNER_SOURCE, std::ios::binary);
  ASSERT_TRUE(in) << KORVENTA_BANNER_SOURCE;
  std::ostringstream text;
  text << in.rdbuf();
  const Result result = Compile(text.str());
  EXPECT_TRUE(result.ok) << result.line << ": " << result.reason;
  EXPECT_EQ(result.rows.size(), 6u * 54 + 5u * 70);
}

TEST(Bannerc, CommandReportsFileLineReasonAndWritesNothing) {
  const std::filesystem::path dir = e2e::OutputFolder("bannerc_command");
  const auto run = [&](const std::string& source) {
    std::ofstream(dir / "in.txt", std::ios::binary) << source;
    // Removing the old output first means the exists check below sees only what this run wrote.
    std::filesystem::remove(dir / "out.bin");
    return e2e::RunBinary(BANNERC_COMMAND, {(dir / "in.txt").string(), (dir / "out.bin").string()});
  };

  std::vector<std::string> rows = GoodRows();
  EXPECT_EQ(run(Source(rows)).exit_code, 0);
  EXPECT_EQ(e2e::ReadFile(dir / "out.bin").size(), 6u * 54 + 5u * 70);

  rows[4][0] = '1';
  const e2e::RunResult refused = run(Source(rows));
  EXPECT_EQ(refused.exit_code, 1);
  // The error is "file:line: reason" with one newline, and the exit code is 1.
  EXPECT_EQ(refused.err, (dir / "in.txt").string() + ":7: row 5, column 1: lit dot outside columns 13 to 53\n");
  EXPECT_FALSE(std::filesystem::exists(dir / "out.bin"));
}

// ---------------------------------------------------------------------------------------------
// The banner from a name and a number

// The rows of a compiled banner, without their length bytes.
std::vector<std::string> RowsOf(const Result& result) {
  std::vector<std::string> rows;
  // at is the offset of a row's length byte; the next row starts 1 + length bytes on, so a 53-wide
  // first row puts the second at offset 54.
  for (std::size_t at = 0; at < result.rows.size(); at += 1 + result.rows[at]) {
    rows.emplace_back(result.rows.begin() + static_cast<std::ptrdiff_t>(at) + 1,
                      result.rows.begin() + static_cast<std::ptrdiff_t>(at + 1 + result.rows[at]));
  }
  return rows;
}

using Dots = std::set<std::pair<int, int>>;  // (row, column), both from 1

// The lit dots of rows first..first+4, moved so that the left-most lit column becomes column 1.
Dots LineDots(const std::vector<std::string>& rows, int first) {
  Dots dots;
  std::size_t left = std::string::npos;
  // A row with no dot yields npos from find, which never lowers the minimum.
  for (int r = first; r < first + 5; ++r) left = std::min(left, rows[static_cast<std::size_t>(r - 1)].find('1'));
  for (int r = first; r < first + 5; ++r) {
    const std::string& row = rows[static_cast<std::size_t>(r - 1)];
    for (std::size_t c = 0; c < row.size(); ++c) {
      // Subtracting left moves the left-most dot to column 1: if left is index 13 (column 14),
      // that dot becomes column 1.
      if (row[c] == '1') dots.emplace(r, static_cast<int>(c - left) + 1);
    }
  }
  return dots;
}

// The column (from 1) of the left-most lit dot of rows first..first+4.
int FirstColumn(const std::vector<std::string>& rows, int first) {
  std::size_t left = std::string::npos;
  for (int r = first; r < first + 5; ++r) left = std::min(left, rows[static_cast<std::size_t>(r - 1)].find('1'));
  // find gives an index from 0, so 1 is added to give a column.
  return static_cast<int>(left) + 1;
}

// The largest column in the set; after LineDots this is the line's width in columns, and 0 for an
// empty set.
int Width(const Dots& dots) {
  int right = 0;
  for (const auto& dot : dots) right = std::max(right, dot.second);
  return right;
}

std::vector<std::string> ShippedRows() {
  std::ifstream in(KORVENTA_BANNER_SOURCE, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  const Result result = Compile(text.str());
  // EXPECT rather than ASSERT, since an ASSERT cannot return from a function with a value; a
  // failed compile is recorded and its rows are still returned.
  EXPECT_TRUE(result.ok) << result.reason;
  return RowsOf(result);
}

// The shipped drawing's name and number, written as text, give its dots exactly, each line
// moved to where the centring puts it; in rows of 69 with row 6 and column 69 dark.
TEST(BannerFromText, DrawsTheShippedBannerCentred) {
  const std::vector<std::string> drawn = ShippedRows();
  // The lower-case spelling must draw the same dots, so letters are matched without regard to
  // case.
  for (const auto& [name, number] : {std::pair{"VORTEX", "312-5550187"}, std::pair{"vorTex", "312-5550187"}}) {
    SCOPED_TRACE(name);
    const Result result = FromText(name, number);
    ASSERT_TRUE(result.ok) << result.reason;
    const std::vector<std::string> rows = RowsOf(result);
    ASSERT_EQ(rows.size(), 11u);
    for (const std::string& row : rows) {
      EXPECT_EQ(row.size(), 69u);
      EXPECT_EQ(row.find_first_not_of("1 "), std::string::npos) << row;
      EXPECT_EQ(row.back(), ' ');
    }
    EXPECT_EQ(rows[5], std::string(69, ' '));
    // Rows 1 to 5 hold the name and rows 7 to 11 the number.
    for (const int first : {1, 7}) {
      const Dots expected = LineDots(drawn, first);
      EXPECT_EQ(LineDots(rows, first), expected) << "rows " << first << " to " << first + 4;
      // Centring leaves (68 - width) / 2 dark columns on the left; the name's 41 gives 1 + 27 / 2
      // = 14, and the odd spare column goes to the right.
      EXPECT_EQ(FirstColumn(rows, first), 1 + (68 - Width(expected)) / 2) << "rows " << first << " to " << first + 4;
    }
  }
  // The name is 41 dots wide (column 14 on), the number exactly fills columns 1 to 68.
  const std::vector<std::string> rows = RowsOf(FromText("VORTEX", "312-5550187"));
  EXPECT_EQ(FirstColumn(rows, 1), 14);
  EXPECT_EQ(FirstColumn(rows, 7), 1);
  EXPECT_EQ(Width(LineDots(rows, 7)), 68);
}

// Every character of the alphabet alone: five dots tall, of a readable width, and no two drawn
// alike but the letter O and the digit 0, which the shipped banner draws the same.
TEST(BannerFromText, EveryGlyphIsDrawnAndTellsItselfApart) {
  // Each glyph is compared with every glyph drawn before it, so the O/0 exception depends on O
  // coming first in the alphabet.
  std::vector<std::pair<char, Dots>> seen;
  const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-";
  for (const char c : alphabet) {
    SCOPED_TRACE(std::string(1, c));
    // The number "1" is there only because an empty number is refused.
    const Result result = FromText(std::string(1, c), "1");
    ASSERT_TRUE(result.ok) << result.reason;
    const Dots dots = LineDots(RowsOf(result), 1);
    const int width = Width(dots);
    if (c >= 'A' && c <= 'Z') {
      // Letters must be 5 to 8 dots wide and digits 5 or 6; the dash's width is not checked.
      EXPECT_TRUE(width >= 5 && width <= 8) << width;
    } else if (c != '-') {
      EXPECT_TRUE(width == 5 || width == 6) << width;
    }
    std::set<int> rows;
    for (const auto& dot : dots) rows.insert(dot.first);
    // The dash lights only row 3; every other glyph touches all five rows.
    EXPECT_EQ(rows, (c == '-' ? std::set<int>{3} : std::set<int>{1, 2, 3, 4, 5}));
    for (const auto& [other, other_dots] : seen) {
      if (!(other == 'O' && c == '0')) {
        EXPECT_NE(dots, other_dots) << "same as " << other;
      }
    }
    seen.emplace_back(c, dots);
  }
}

TEST(BannerFromText, LinesUpTo68DotsFitAndWiderOnesAreRefusedWithTheirWidth) {
  // O is 6 dots wide and E 5, as the shipped banner draws them; 0 is 6 and 1 is 5.
  const Result widest = FromText("OOOOOOOOOE", "0000000001");
  ASSERT_TRUE(widest.ok) << widest.reason;
  const std::vector<std::string> rows = RowsOf(widest);
  for (const int first : {1, 7}) {
    EXPECT_EQ(FirstColumn(rows, first), 1);
    EXPECT_EQ(Width(LineDots(rows, first)), 68);
  }

  const std::pair<std::pair<std::string, std::string>, std::string> too_wide[] = {
      {{"OOOOOOOOOO", "1"}, "the name \"OOOOOOOOOO\" is 69 dots wide; the banner has room for 68"},
      {{"BBS", "0000000000"}, "the number \"0000000000\" is 69 dots wide; the banner has room for 68"},
      {{"VORTEXVORTEX", "1"}, "the name \"VORTEXVORTEX\" is 83 dots wide; the banner has room for 68"},
  };
  for (const auto& [text, reason] : too_wide) {
    const Result result = FromText(text.first, text.second);
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.reason, reason);
    // A refused banner carries no rows at all.
    EXPECT_TRUE(result.rows.empty());
  }
}

TEST(BannerFromText, RefusesEmptyTextAndCharactersWithoutAGlyph) {
  // The U+200B name is split into two literals so that B is not read as part of the \x8B escape;
  // reasons quote printable characters with their code point and show other characters or bad
  // bytes in escaped form.
  const struct {
    std::string name, number, reason;
  } cases[] = {
      {"", "555", "the name is empty"},
      {"BBS", "", "the number is empty"},
      {"VOR TEX", "555", "the name \"VOR TEX\" holds ' ' (U+0020); a name takes letters, digits and dashes"},
      {"VORTEX!", "555", "holds '!' (U+0021)"},
      {"caf\xC3\xA9", "555", "the name \"caf\xC3\xA9\" holds '\xC3\xA9' (U+00E9)"},
      {"A\xE2\x80\x8B" "B", "555", "the name \"AU+200BB\" holds U+200B;"},
      {"A\xFF", "555", "the name \"A\\xFF\" holds \\xFF;"},
      {"A\nB", "555", "the name \"A\\x0AB\" holds \\x0A;"},
      {"BBS", "555-O187", "the number \"555-O187\" holds 'O' (U+004F); a number takes digits and dashes"},
      {"BBS", "555 0187", "holds ' ' (U+0020)"},
      {"BBS", "+1-555", "holds '+' (U+002B)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name + " / " + c.number);
    const Result result = FromText(c.name, c.number);
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.line, 0);
    EXPECT_NE(result.reason.find(c.reason), std::string::npos) << result.reason;
  }
  // Lower-case letters and dashes pass in a name, and dashes in a number.
  EXPECT_TRUE(FromText("bbs-2000", "0-9").ok);
}

}  // namespace
}  // namespace bannerc
