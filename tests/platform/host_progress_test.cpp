// The progress line: on a terminal only, a few times a second, written over in place, gone at
// the end.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/host/progress.h"

namespace vpc::host {
namespace {

// What takes a line of `width` away: back to its start, spaces over it, and back again.
std::string Blank(std::size_t width) {
  std::string blank(width + 2, ' ');
  blank.front() = blank.back() = '\r';
  return blank;
}

constexpr Nanos kMs = 1'000'000;
constexpr Nanos kSecond = 1000 * kMs;

// A pipe that stands for the person's terminal, with a clock the test moves.
class FakeTerminal {
 public:
  FakeTerminal() { EXPECT_EQ(::pipe2(fds_, O_NONBLOCK | O_CLOEXEC), 0); }
  ~FakeTerminal() {
    ::close(fds_[0]);
    ::close(fds_[1]);
  }
  ProgressSetup Setup(bool terminal) {
    return {fds_[1], terminal, [this] { return now; }};
  }
  // Everything written since the last call.
  std::string Take() {
    std::string text;
    char buffer[4096];
    for (ssize_t n; (n = ::read(fds_[0], buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<std::size_t>(n));
    return text;
  }

  Nanos now = 0;

 private:
  int fds_[2] = {-1, -1};
};

TEST(Progress, ShowsHowFarHowFastAndHowLongIsLeft) {
  struct Case {
    const char* what;
    std::optional<std::uint64_t> total_frames;
    std::optional<Nanos> total_time;  // counts seconds
    std::uint64_t frame;
    Nanos machine_time, real_time;
    std::string line;
  };
  const Case cases[] = {
      {"frames of a total", 12000, {}, 4200, 60 * kSecond, 2 * kSecond,
       "pageview: frame 4200 of 12000, 1:00.0 machine time, 30.0x real time, 0:04 left"},
      {"no total", {}, {}, 70, kSecond + 500 * kMs, kSecond,
       "pageview: frame 70, 0:01.5 machine time, 1.5x real time"},
      {"over an hour", 300000, {}, 252000, 3600 * kSecond + 62 * kSecond + 300 * kMs, 1830 * kSecond,
       "pageview: frame 252000 of 300000, 1:01:02.3 machine time, 2.0x real time, 5:49 left"},
      {"seconds", {}, 120 * kSecond, 806, 42 * kSecond, 500 * kMs,
       "pageview: 42.0 of 120.0 s, 84.0x real time, 0:01 left"},
  };
  for (const Case& c : cases) {
    FakeTerminal terminal;
    {
      Progress progress = c.total_time ? Progress::Seconds("pageview", *c.total_time, terminal.Setup(true))
                                       : Progress("pageview", c.total_frames, terminal.Setup(true));
      terminal.now = c.real_time;
      progress.Frame(c.frame, c.machine_time);
      EXPECT_EQ(terminal.Take(), "\r" + c.line) << c.what;
    }
    // Taken away at the end, the cursor back at the start of the line.
    EXPECT_EQ(terminal.Take(), Blank(c.line.size())) << c.what;
  }
}

TEST(Progress, WritesAFewTimesASecondOverItself) {
  FakeTerminal terminal;
  Progress progress("burstad", std::nullopt, terminal.Setup(true));
  // Nothing in the first quarter of a second: a short run shows no line at all.
  for (std::uint64_t frame = 0; frame < 100; ++frame) {
    terminal.now = static_cast<Nanos>(frame) * 2 * kMs;
    progress.Frame(frame, static_cast<Nanos>(frame) * 14 * kMs);
  }
  EXPECT_EQ(terminal.Take(), "");
  EXPECT_FALSE(progress.shown());
  // Then every quarter of a second however many frames go by.
  std::vector<std::string> writes;
  for (std::uint64_t frame = 100; frame < 2100; ++frame) {
    terminal.now = static_cast<Nanos>(frame) * 2 * kMs;  // 500 frames a second
    progress.Frame(frame, static_cast<Nanos>(frame) * 14 * kMs);
    if (std::string text = terminal.Take(); !text.empty()) writes.push_back(text);
  }
  ASSERT_EQ(writes.size(), 16u);
  EXPECT_EQ(writes[0], "\rburstad: frame 125, 0:01.7 machine time, 7.0x real time");
  // A shorter line than the last is padded over what is left of it.
  progress.Frame(3, 0);
  terminal.now += Progress::kInterval;
  progress.Frame(3, 0);
  const std::string shorter = terminal.Take();
  const std::string line = "\rburstad: frame 3, 0:00.0 machine time, 0.0x real time";
  EXPECT_EQ(shorter, line + std::string(writes.back().size() - line.size(), ' '));
  // Cleared for a message, then back at the next update, on a clean line.
  progress.Clear();
  EXPECT_EQ(terminal.Take(), Blank(line.size() - 1));
  EXPECT_FALSE(progress.shown());
  terminal.now += Progress::kInterval;
  progress.Frame(4, 0);
  EXPECT_EQ(terminal.Take(), "\rburstad: frame 4, 0:00.0 machine time, 0.0x real time");
  progress.Finish();
  EXPECT_EQ(terminal.Take(), Blank(line.size() - 1));
  // Nothing after the end, not even from the destructor.
  terminal.now += kSecond;
  progress.Frame(5000, 70 * kSecond);
  progress.Finish();
  EXPECT_EQ(terminal.Take(), "");
}

TEST(Progress, WritesNothingWhereThereIsNoTerminal) {
  FakeTerminal terminal;
  {
    Progress progress("pageview", 1000, terminal.Setup(false));
    for (std::uint64_t frame = 0; frame < 1000; ++frame) {
      terminal.now += 10 * kMs;
      progress.Frame(frame, static_cast<Nanos>(frame) * 14 * kMs);
    }
    progress.Finish();
  }
  EXPECT_EQ(terminal.Take(), "");
  // A pipe asked for itself is no terminal either.
  int fds[2];
  ASSERT_EQ(::pipe2(fds, O_NONBLOCK | O_CLOEXEC), 0);
  {
    Progress progress("pageview", 1000, ProgressSetup{fds[1], std::nullopt, [] { return 10 * kSecond; }});
    progress.Frame(1, kSecond);
    EXPECT_FALSE(progress.shown());
  }
  char byte;
  EXPECT_EQ(::read(fds[0], &byte, 1), -1);
  ::close(fds[0]);
  ::close(fds[1]);
}

}  // namespace
}  // namespace vpc::host
