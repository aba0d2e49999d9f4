// The banner compiler: the rows it writes, the drawings it refuses with line and reason, and the
// command as the build runs it.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "tools/bannerc/bannerc.h"

namespace bannerc {
namespace {

const std::string kHeader = "; a banner\n\n";  // rows start on line 3

// A drawing that fits the shape: one dot at each row's first allowed column.
std::vector<std::string> GoodRows() {
  std::vector<std::string> rows;
  for (int r = 1; r <= 5; ++r) rows.push_back(std::string(12, ' ') + "1" + std::string(40, ' '));
  rows.push_back(std::string(53, ' '));
  for (int r = 7; r <= 11; ++r) rows.push_back("1" + std::string(67, '1') + " ");
  return rows;
}

std::string Source(const std::vector<std::string>& rows, const std::string& eol = "\n") {
  std::string text = kHeader;
  for (const std::string& row : rows) text += "|" + row + "|" + eol;
  return text;
}

std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(Bannerc, WritesElevenLengthPrefixedRows) {
  const std::vector<std::string> rows = GoodRows();
  for (const std::string eol : {"\n", "\r\n"}) {
    const Result result = Compile(Source(rows, eol) + "; trailing comment\n");
    ASSERT_TRUE(result.ok) << result.line << ": " << result.reason;
    std::vector<std::uint8_t> expected;
    for (const std::string& row : rows) {
      expected.push_back(static_cast<std::uint8_t>(row.size()));
      expected.insert(expected.end(), row.begin(), row.end());
    }
    EXPECT_EQ(result.rows, expected);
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
    EXPECT_NE(result.reason.find(c.reason), std::string::npos) << c.name << ": " << result.reason;
  }
}

TEST(Bannerc, RefusesLinesThatAreNeitherRowsNorComments) {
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
  std::ifstream in(KORVENTA_BANNER_SOURCE, std::ios::binary);
  ASSERT_TRUE(in) << KORVENTA_BANNER_SOURCE;
  std::ostringstream text;
  text << in.rdbuf();
  const Result result = Compile(text.str());
  EXPECT_TRUE(result.ok) << result.line << ": " << result.reason;
  EXPECT_EQ(result.rows.size(), 6u * 54 + 5u * 70);
}

TEST(Bannerc, CommandReportsFileLineReasonAndWritesNothing) {
  const std::filesystem::path dir =
      std::filesystem::path(::testing::TempDir()) / ("bannerc_test_" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  const auto run = [&](const std::string& source) {
    std::ofstream(dir / "in.txt", std::ios::binary) << source;
    std::filesystem::remove(dir / "out.bin");
    const std::string command = std::string(BANNERC_COMMAND) + " " + (dir / "in.txt").string() + " " +
                                (dir / "out.bin").string() + " 2>" + (dir / "err.txt").string();
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  };

  std::vector<std::string> rows = GoodRows();
  EXPECT_EQ(run(Source(rows)), 0);
  EXPECT_EQ(ReadFile(dir / "out.bin").size(), 6u * 54 + 5u * 70);

  rows[4][0] = '1';
  EXPECT_EQ(run(Source(rows)), 1);
  EXPECT_EQ(ReadFile(dir / "err.txt"),
            (dir / "in.txt").string() + ":7: row 5, column 1: lit dot outside columns 13 to 53\n");
  EXPECT_FALSE(std::filesystem::exists(dir / "out.bin"));
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace bannerc
