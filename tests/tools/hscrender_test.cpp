// hscrender renders only what is a module: a file too short for one, or whose order list leads
// to no pattern it holds, is refused before any output is made.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/music/hsc_module.h"
#include "tests/e2e/run.h"

namespace {

using ::testing::HasSubstr;
namespace hsc = vpc::hsc;

// Instruments all silent, the order list as given (the rest FFh), and `patterns` empty patterns.
std::vector<std::uint8_t> Module(const std::vector<std::uint8_t>& order, std::size_t patterns) {
  std::vector<std::uint8_t> module(hsc::PatternStart(patterns), 0);
  std::fill(module.begin() + hsc::kOrderOffset, module.begin() + hsc::kPatternOffset, hsc::kOrderEnd);
  std::copy(order.begin(), order.end(), module.begin() + hsc::kOrderOffset);
  return module;
}

TEST(Hscrender, RefusesWhatIsNoModuleAndRendersWhatIs) {
  struct Case {
    const char* what;
    std::vector<std::uint8_t> file;
    int code;
    std::string err;
  };
  const Case cases[] = {
      {"empty", {}, 2, "0 bytes, shorter than its 1587-byte instrument table and order list"},
      {"no pattern in the order list", Module({}, 1), 2, "its order list reaches no pattern the file holds"},
      {"a pattern the file does not hold", Module({0x00}, 0), 2, "reaches no pattern"},
      {"a pattern only behind a loop", Module({0x80, 0x01}, 2), 2, "reaches no pattern"},
      {"a jump to a pattern", Module({0x82, 0xFF, 0x01}, 2), 0, ""},
      {"one pattern", Module({0x00}, 1), 0, ""},
  };
  const std::string folder = testing::TempDir() + "hscrender_" + std::to_string(::getpid());
  std::filesystem::create_directories(folder);
  for (const Case& c : cases) {
    const std::string module = folder + "/module.hsc", wav = folder + "/out.wav";
    std::ofstream(module, std::ios::binary)
        .write(reinterpret_cast<const char*>(c.file.data()), static_cast<std::streamsize>(c.file.size()));
    std::filesystem::remove(wav);
    const e2e::RunResult r = e2e::RunBinary(HSCRENDER_PATH, {module, wav, "--seconds", "0.2"});
    EXPECT_EQ(r.exit_code, c.code) << c.what;
    EXPECT_EQ(std::filesystem::exists(wav), c.code == 0) << c.what;
    if (c.err.empty()) {
      EXPECT_EQ(r.err, "") << c.what;
    } else {
      EXPECT_THAT(r.err, HasSubstr("hscrender: " + module + ": not an HSC module (")) << c.what;
      EXPECT_THAT(r.err, HasSubstr(c.err)) << c.what;
      EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << c.what;
    }
  }
  // A length no WAV file can hold is refused before anything is rendered.
  const e2e::RunResult too_long =
      e2e::RunBinary(HSCRENDER_PATH, {folder + "/module.hsc", folder + "/out.wav", "--seconds", "22370"});
  EXPECT_EQ(too_long.exit_code, 2);
  EXPECT_THAT(too_long.err, HasSubstr("up to 22369"));
  const e2e::RunResult short_render =
      e2e::RunBinary(HSCRENDER_PATH, {folder + "/module.hsc", folder + "/out.wav", "--seconds", "0.1"});
  EXPECT_EQ(short_render.exit_code, 0) << "the module left by the last case renders";
  const e2e::RunResult missing = e2e::RunBinary(HSCRENDER_PATH, {folder + "/none.hsc", folder + "/out.wav"});
  EXPECT_EQ(missing.exit_code, 1);
  EXPECT_THAT(missing.err, HasSubstr("cannot open"));
  std::filesystem::remove_all(folder);
}

// Outputs are checked before any is made, and a failure takes away only what this run created.
TEST(Hscrender, OutputsNeverDestroyWhatWasThere) {
  const std::string folder = testing::TempDir() + "hscrender_out_" + std::to_string(::getpid());
  std::filesystem::create_directories(folder);
  const std::string module = folder + "/module.hsc", old = folder + "/old.wav", made = folder + "/made.wav";
  const std::vector<std::uint8_t> bytes = Module({0x00}, 1);
  std::ofstream(module, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  struct Case {
    const char* what;
    std::vector<std::string> args;  // after MODULE
    bool small_disk;                // files may grow to 2 KiB only
    int code;
    std::string err;
  };
  const Case cases[] = {
      {"same file twice", {old, "--dro", folder + "/./old.wav"}, false, 1, "the same file as WAV output"},
      {"a folder", {folder}, false, 1, "cannot write WAV output " + folder + ": Is a directory"},
      {"no such folder", {old, "--dro", folder + "/none/x.dro"}, false, 1, "No such file or directory"},
      {"--dro twice", {old, "--dro", made, "--dro", made}, false, 2, "--dro given twice"},
      {"a device that takes nothing", {"/dev/full"}, false, 1, "No space left on device; /dev/full is incomplete"},
      {"a file that was there", {old}, true, 1, "File too large; " + old + " is incomplete"},
      {"a file the run made", {made}, true, 1, "File too large; " + made + " removed"},
  };
  for (const Case& c : cases) {
    std::ofstream(old) << "old";
    std::string command = c.small_disk ? "trap '' XFSZ; ulimit -f 4; " : "";
    command += "exec \"$0\" \"$@\"";
    std::vector<std::string> args = {"-c", command, HSCRENDER_PATH, module};
    args.insert(args.end(), c.args.begin(), c.args.end());
    args.insert(args.end(), {"--seconds", "1"});
    const e2e::RunResult r = e2e::RunBinary("/bin/sh", args);
    EXPECT_EQ(r.exit_code, c.code) << c.what;
    EXPECT_THAT(r.err, HasSubstr(c.err)) << c.what;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << c.what << ": " << r.err;
    if (!c.small_disk) {
      EXPECT_EQ(e2e::ReadFile(old), "old") << c.what;
    }
    EXPECT_FALSE(std::filesystem::exists(made)) << c.what;
  }
  EXPECT_TRUE(std::filesystem::is_character_file("/dev/full"));
  std::filesystem::remove_all(folder);
}

// A render long enough to report on: a line on the person's terminal, written over in place and
// taken away at the end; nothing at all where standard error is a pipe, as for a script.
TEST(Hscrender, ShowsItsProgressOnATerminalOnly) {
  const std::string folder = testing::TempDir() + "hscrender_progress_" + std::to_string(::getpid());
  std::filesystem::create_directories(folder);
  const std::string module = folder + "/module.hsc", wav = folder + "/out.wav";
  const std::vector<std::uint8_t> bytes = Module({0x00}, 1);
  std::ofstream(module, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));

  const e2e::RunResult piped = e2e::RunBinary(HSCRENDER_PATH, {module, wav, "--seconds", "60"});
  EXPECT_EQ(piped.exit_code, 0);
  EXPECT_EQ(piped.err, "");

  // Standard error (and output) on a pseudo-terminal of 80 columns.
  winsize size{};
  size.ws_row = 25;
  size.ws_col = 80;
  int terminal = -1;
  const pid_t child = ::forkpty(&terminal, nullptr, nullptr, &size);
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::execl(HSCRENDER_PATH, HSCRENDER_PATH, module.c_str(), wav.c_str(), "--seconds", "60", nullptr);
    ::_exit(127);
  }
  std::string shown;
  char buffer[4096];
  for (ssize_t n; (n = ::read(terminal, buffer, sizeof buffer)) > 0;) shown.append(buffer, static_cast<std::size_t>(n));
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ::close(terminal);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_THAT(shown, HasSubstr("\rhscrender: "));
  EXPECT_THAT(shown, HasSubstr(" of 60.0 s, "));
  EXPECT_THAT(shown, HasSubstr("x real time, "));
  // The last thing written takes the line away; no new line is left behind.
  const std::size_t last = shown.rfind("\rhscrender: ");
  ASSERT_NE(last, std::string::npos);
  const std::size_t end = shown.find('\r', last + 1);
  ASSERT_NE(end, std::string::npos);
  std::string blank(shown.find_last_not_of(' ', end - 1) - last + 2, ' ');
  blank.front() = blank.back() = '\r';
  EXPECT_EQ(shown.substr(end), blank);
  EXPECT_EQ(shown.find('\n'), std::string::npos);
  std::filesystem::remove_all(folder);
}

}  // namespace
