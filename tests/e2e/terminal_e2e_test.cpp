// The viewer in a terminal as a person has it: started on a pseudo-terminal whose other end
// stands in for the terminal emulator, typed at, resized, and read back through what it drew
// and its trace.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "tests/e2e/run.h"

namespace e2e {
namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;

// A UTF-8 terminal of `columns` x `rows` cells, a classic one (it reports no key releases): it
// answers the program's start-up question as such a terminal does.
Terminal ClassicTerminal(int columns, int rows) {
  return {.columns = columns,
          .rows = rows,
          .environment = {{"TERM", "xterm-256color"}, {"LANG", "C.UTF-8"}, {"LC_ALL", "C.UTF-8"}},
          .classic_answer = true};
}

std::size_t LinesIn(const std::string& path) {
  std::ifstream in(path);
  return static_cast<std::size_t>(
      std::count(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>(), '\n'));
}

// Screen rows 0 to 23 of a traced frame (the page's part of the screen), as hex.
std::vector<std::string> PageRows(const TraceFrame& frame) {
  std::vector<std::string> rows;
  for (std::size_t row = 0; row < 24 && (row + 1) * 320 <= frame.cells.size(); ++row) {
    rows.push_back(frame.cells.substr(row * 320, 320));
  }
  return rows;
}

// How many rows `frame` shows the page scrolled on from `before`, 0..23, or -1 when it shows
// something else.
int RowsScrolled(const std::vector<std::string>& before, const std::vector<std::string>& frame) {
  if (before.size() != 24 || frame.size() != 24) return -1;
  for (std::size_t shift = 0; shift < 24; ++shift) {
    if (std::equal(frame.begin(), frame.end() - static_cast<long>(shift), before.begin() + static_cast<long>(shift))) {
      return static_cast<int>(shift);
    }
  }
  return -1;
}

// The characters a terminal of `columns` x `rows` cells shows after `bytes`, a row a string. It
// follows what the front end writes: cursor moves (CSI row;column H), clearing (CSI 2J) and
// UTF-8 text; any other escape sequence changes no character.
std::vector<std::u32string> ScreenAfter(std::string_view bytes, int columns, int rows) {
  std::vector<std::u32string> screen(static_cast<std::size_t>(rows),
                                     std::u32string(static_cast<std::size_t>(columns), U' '));
  int x = 0, y = 0;
  std::size_t i = 0;
  while (i < bytes.size()) {
    const auto byte = static_cast<unsigned char>(bytes[i]);
    if (byte == 0x1b) {
      if (i + 1 < bytes.size() && bytes[i + 1] != '[') {
        i += 2;
        continue;
      }
      std::size_t end = i + 2;
      while (end < bytes.size() && !(bytes[end] >= 0x40 && bytes[end] <= 0x7e)) ++end;
      if (end >= bytes.size()) break;  // cut off
      const std::string_view parameters = bytes.substr(i + 2, end - i - 2);
      if (bytes[end] == 'H') {
        const std::size_t semicolon = parameters.find(';');
        const auto number = [](std::string_view digits) {
          return digits.empty() ? 1 : std::atoi(std::string(digits).c_str());
        };
        y = number(parameters.substr(0, semicolon)) - 1;
        x = semicolon == std::string_view::npos ? 0 : number(parameters.substr(semicolon + 1)) - 1;
      } else if (bytes[end] == 'J' && parameters == "2") {
        for (std::u32string& row : screen) row.assign(row.size(), U' ');
      }
      i = end + 1;
      continue;
    }
    if (byte < 0x20) {
      ++i;
      continue;
    }
    const std::size_t length = byte < 0x80 ? 1 : byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : 2;
    if (i + length > bytes.size()) break;  // cut off
    char32_t c = length == 1 ? byte : byte & (0x7Fu >> length);
    for (std::size_t k = 1; k < length; ++k) c = c << 6 | (static_cast<unsigned char>(bytes[i + k]) & 0x3Fu);
    if (y >= 0 && y < rows && x >= 0 && x < columns)
      screen[static_cast<std::size_t>(y)][static_cast<std::size_t>(x)] = c;
    ++x;
    i += length;
  }
  return screen;
}

std::string Dump(const std::vector<std::u32string>& screen) {
  std::string out;
  for (const std::u32string& row : screen) {
    for (const char32_t c : row) out += c < 0x80 ? static_cast<char>(c) : '#';
    out += '\n';
  }
  return out;
}

// 80x24, the usual size of a terminal, is a row short of the programs' 25-row screen: pageview
// shows its page without the row above the status line, and the status line in the terminal's
// last row; burstad shows its picture 64 cells wide, from column 8.
TEST(TerminalE2eSize, BothProgramsShowOnATerminalOf80x24) {
  using Screen = std::vector<std::u32string>;
  struct Case {
    const char* program;
    std::function<bool(const Screen&)> drawn;  // waited for
    std::function<void(const Screen&)> check;
  };
  const Case cases[] = {
      {"pageview", [](const Screen& screen) { return screen[23].substr(36, 8) == U"KORVENTA"; },
       [](const Screen& screen) {
         EXPECT_NE(screen[1].find(U"information page"), std::u32string::npos);  // the page from its top row
       }},
      {"burstad",
       [](const Screen& screen) {
         return std::any_of(screen.begin(), screen.end(),
                            [](const std::u32string& row) { return row.find(U'\u2580') != std::u32string::npos; });
       },
       [](const Screen& screen) {
         for (const std::u32string& row : screen) {
           EXPECT_EQ(row.substr(0, 8), std::u32string(8, U' '));
           EXPECT_EQ(row.substr(72), std::u32string(8, U' '));
         }
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.program);
    const std::string path = ProgramPath(c.program);
    ASSERT_FALSE(path.empty()) << c.program << " is not built";
    TerminalRun run(path, {"--video=terminal", "--audio=off"}, ClassicTerminal(80, 24));
    ASSERT_TRUE(run.started());
    EXPECT_TRUE(run.WatchUntil([&] { return c.drawn(ScreenAfter(run.drawn(), 80, 24)); }, 20s))
        << Dump(ScreenAfter(run.drawn(), 80, 24));
    const Screen screen = ScreenAfter(run.drawn(), 80, 24);
    c.check(screen);
    EXPECT_EQ(run.drawn().find("make the terminal"), std::string::npos);
    run.Type("\x1b");
    EXPECT_EQ(run.Wait(20s), 0);
  }
}

class TerminalE2e : public testing::Test {
 protected:
  void SetUp() override {
    path_ = ProgramPath("pageview");
    ASSERT_FALSE(path_.empty()) << "pageview is not built";
    folder_ = OutputFolder(testing::UnitTest::GetInstance()->current_test_info()->name());
  }
  std::string path_, folder_;
};

// A classic terminal sends one escape sequence for a tap of Down: the page moves one row.
TEST_F(TerminalE2e, ATapOfDownInAClassicTerminalScrollsOneRow) {
  const std::string trace = folder_ + "/trace.jsonl";
  TerminalRun run(path_, {"--video=terminal", "--audio=off", "--trace=" + trace}, ClassicTerminal(80, 25));
  ASSERT_TRUE(run.started());
  // Past the opening flashes, at the top of the page.
  ASSERT_TRUE(run.WatchUntil([&] { return LinesIn(trace) >= 200; }, 20s)) << run.drawn();
  const std::size_t before_tap = LinesIn(trace);
  const std::vector<std::string> at_tap = PageRows(ReadTrace(trace).back());
  run.Type("\x1b[B");
  // However slowly a loaded machine gets there: the page moves, then stays.
  EXPECT_TRUE(run.WatchUntil([&] { return RowsScrolled(at_tap, PageRows(ReadTrace(trace).back())) != 0; }, 10s));
  run.Watch(500ms);
  const std::size_t before_esc = LinesIn(trace);
  run.Type("\x1b");  // a lone Esc: the Esc key
  EXPECT_EQ(run.Wait(20s), 0);

  const std::vector<TraceFrame> frames = ReadTrace(trace);
  ASSERT_GE(frames.size(), before_esc);
  const std::vector<std::string> top = PageRows(frames[before_tap - 1]);
  ASSERT_EQ(RowsScrolled(top, PageRows(frames[before_tap - 1])), 0);
  int most = 0;
  for (std::size_t f = before_tap; f < before_esc; ++f) {
    const int scrolled = RowsScrolled(top, PageRows(frames[f]));
    ASSERT_GE(scrolled, 0) << "frame " << f;
    most = std::max(most, scrolled);
  }
  EXPECT_EQ(most, 1);
  EXPECT_EQ(RowsScrolled(top, PageRows(frames[before_esc - 1])), 1);
}

// A terminal too small for the page says how large it must be, and shows the page once it is.
TEST_F(TerminalE2e, ATerminalTooSmallShowsTheSizeItNeedsUntilItIsMadeLarger) {
  const std::string trace = folder_ + "/trace.jsonl";
  TerminalRun run(path_, {"--video=terminal", "--audio=off", "--trace=" + trace}, ClassicTerminal(70, 20));
  ASSERT_TRUE(run.started());
  const std::string note = "make the terminal at least 80x24; it is 70x20";
  ASSERT_TRUE(run.WatchUntil([&] { return run.drawn().find(note) != std::string::npos; }, 10s)) << run.drawn();
  run.Watch(500ms);
  EXPECT_EQ(run.drawn().find("KORVENTA"), std::string::npos);  // nothing of the page, cropped or not

  const std::size_t before = run.drawn().size();
  run.Resize(100, 30);
  EXPECT_TRUE(run.WatchUntil([&] { return run.drawn().find("KORVENTA", before) != std::string::npos; }, 5s));
  ASSERT_TRUE(run.WatchUntil([&] { return LinesIn(trace) >= 200; }, 20s));  // the page takes keys
  run.Type("\x1b");
  EXPECT_EQ(run.Wait(20s), 0);
}

}  // namespace
}  // namespace e2e
