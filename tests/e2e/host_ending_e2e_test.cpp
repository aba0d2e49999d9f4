// How a run of the built programs ends when nobody ends it, when a signal ends it, and what is
// left to see afterwards: outputs complete, the terminal back, the last words on the screen, and
// a word about sound only from the program that plays.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "platform/host/terminal/terminal.h"
#include "tests/e2e/run.h"

namespace e2e {
namespace {

using ::testing::HasSubstr;
using namespace std::chrono_literals;

struct SignalCase {
  const char* program;
  int signal;
  // Gives readable parameter names in failure messages.
  friend void PrintTo(const SignalCase& c, std::ostream* out) { *out << c.program << " " << c.signal; }
};

class SignalE2e : public testing::TestWithParam<SignalCase> {};

TEST_P(SignalE2e, ASignalEndsAHeadlessRunWithItsOutputsComplete) {
  const auto [program, signal] = GetParam();
  const std::string path = ProgramPath(program);
  ASSERT_FALSE(path.empty()) << program << " is not built";
  const std::string folder = OutputFolder(std::string("SignalE2e.") + program + "." + std::to_string(signal));
  const std::string wav = folder + "/sound.wav", dro = folder + "/sound.dro", trace = folder + "/trace.json";
  // A real-time clock makes frames arrive at wall-clock pace, so a signal lands mid-run with all
  // three outputs open.
  Background run(path, {"--video=none", "--clock=real", "--wav=" + wav, "--dro=" + dro, "--trace=" + trace});
  ASSERT_TRUE(run.started());
  // Under way: half a second of frames in the trace.
  const auto give_up = std::chrono::steady_clock::now() + 20s;
  // The trace is reread every 20 ms until it holds 35 lines; the 20 s limit fails the test instead
  // of hanging it.
  for (std::string so_far; std::count(so_far.begin(), so_far.end(), '\n') < 35; so_far = ReadFile(trace)) {
    ASSERT_LT(std::chrono::steady_clock::now(), give_up) << "no frames";
    std::this_thread::sleep_for(20ms);
  }
  run.Signal(signal);
  // 128 plus the signal number is the code the program returns after handling the signal itself.
  EXPECT_EQ(run.Wait(10s), 128 + signal) << "an exit of its own, not killed by the signal: " << run.err();

  const std::string sound = ReadFile(wav);
  // 44 bytes is the WAV header. Its RIFF size at byte 4 must equal the file size minus 8, and its
  // data size at byte 40 the file size minus 44, so the header is finished even after a signal.
  ASSERT_GE(sound.size(), 44u);
  EXPECT_GT(sound.size(), 44u + 48000);  // more than a quarter of a second
  EXPECT_EQ(LittleEndian32(sound, 4), sound.size() - 8);
  EXPECT_EQ(LittleEndian32(sound, 40), sound.size() - 44);
  const std::string capture = ReadFile(dro);
  ASSERT_GE(capture.size(), 26u);
  // A DRO capture starts with this signature. Its size is 26 header bytes, plus the count held in
  // byte 25, plus two bytes for each entry counted at byte 12.
  EXPECT_EQ(capture.substr(0, 8), "DBRAWOPL");
  EXPECT_EQ(capture.size(), 26 + static_cast<std::uint8_t>(capture[25]) + 2 * std::size_t{LittleEndian32(capture, 12)});
  EXPECT_GT(LittleEndian32(capture, 16), 250u) << "its length in milliseconds";
  const std::string lines = ReadFile(trace);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(), '\n');
  // The search starts one byte before the end to skip the final newline, so the last whole line
  // must be a frame record.
  EXPECT_EQ(lines.substr(lines.rfind('\n', lines.size() - 2) + 1, 9), "{\"frame\":");
}

INSTANTIATE_TEST_SUITE_P(Programs, SignalE2e,
                         testing::Values(SignalCase{"pageview", SIGTERM}, SignalCase{"pageview", SIGINT},
                                         SignalCase{"pageview", SIGHUP}, SignalCase{"burstad", SIGTERM}),
                         [](const auto& test) {
                           // Test names join the program and the signal number with an underscore,
                           // since a name cannot hold the space PrintTo uses.
                           return std::string(test.param.program) + "_" + std::to_string(test.param.signal);
                         });

TEST(TerminalEndingE2e, SigtermEndsTheProgramAndGivesTheTerminalBack) {
  ASSERT_FALSE(ProgramPath("burstad").empty());
  // err_apart keeps standard error out of the captured terminal output that drawn() returns.
  TerminalRun run(ProgramPath("burstad"), {"--video=terminal", "--audio=off"},
                  {.environment = {{"TERM", "xterm-256color"}}, .err_apart = true});
  ASSERT_TRUE(run.started());
  // The test takes this escape sequence in the output as the sign that a picture is being drawn.
  ASSERT_TRUE(run.WaitFor("\x1b[?2026h", 0, 20s)) << "no picture";
  run.Signal(SIGTERM);
  EXPECT_EQ(run.Wait(10s), 128 + SIGTERM) << "an exit of its own, not killed by the signal";
  const std::string leave = vpc::host::LeaveSequence(false);
  ASSERT_GE(run.drawn().size(), leave.size());
  // The output must end with exactly LeaveSequence(false), so restoring the terminal is the last
  // thing the program writes.
  EXPECT_EQ(run.drawn().substr(run.drawn().size() - leave.size()), leave);
}

TEST(TerminalEndingE2e, OnlyTheProgramThatPlaysSaysThereIsNoSoundInOneLineOfItsOwn) {
  struct Case {
    const char* program;
    bool plays;
  };
  // burstad is expected to stay silent about sound; pageview is expected to report it.
  for (const Case c : {Case{"burstad", false}, Case{"pageview", true}}) {
    ASSERT_FALSE(ProgramPath(c.program).empty());
    // The sound library without a configuration and without a runtime folder: no device can be
    // had, and the library says so at length on standard error.
    TerminalRun run(
        ProgramPath(c.program), {"--video=terminal", "--max-frames=40"},
        {.environment = {{"SDL_AUDIODRIVER", "alsa"}, {"ALSA_CONFIG_PATH", "/dev/null"}, {"XDG_RUNTIME_DIR", nullptr}},
         .err_apart = true});
    ASSERT_TRUE(run.started());
    // The run still stops at its 40-frame limit: the missing sound device does not end it.
    EXPECT_EQ(run.Wait(20s), 124) << c.program;
    if (c.plays) {
      EXPECT_THAT(run.err(), HasSubstr(std::string(c.program) + ": no sound: ")) << c.program;
      EXPECT_THAT(run.err(), HasSubstr("--wav=FILE")) << c.program;
      EXPECT_THAT(run.err(), HasSubstr("--audio=off")) << c.program;
      // Exactly one newline means the sound library's own long messages are not passed through.
      EXPECT_EQ(std::count(run.err().begin(), run.err().end(), '\n'), 1) << run.err();
    } else {
      EXPECT_EQ(run.err(), "") << c.program;
    }
  }
}

TEST(HeadlessE2e, ARunNobodyEndsStopsAfterTenMinutesOfMachineTime) {
  struct Case {
    const char* program;
    std::vector<std::string> args;
    std::string out;
  };
  // pageview is given "/#", which writes this credit line to standard output.
  const Case cases[] = {
      {"pageview", {"--video=none", "/#"}, "- MusicUnit 1.8 Ash&Yo\r\n"},
      // A key that burstad does not take for the end.
      {"burstad", {"--video=none", "--keys=5:+Shift"}, ""},
  };
  for (const Case& c : cases) {
    const std::string path = ProgramPath(c.program);
    ASSERT_FALSE(path.empty());
    // A 60 s wall-clock limit and timed_out false show the ten minutes of machine time passed
    // faster than real time and the program stopped itself.
    const RunResult r = RunBinary(path, c.args, 60s);
    EXPECT_FALSE(r.timed_out) << c.program;
    EXPECT_EQ(r.exit_code, 124) << c.program;
    EXPECT_EQ(r.out, c.out) << c.program;
    EXPECT_THAT(r.err, HasSubstr(std::string(c.program) + ": stopped after 10 minutes of machine time")) << c.program;
    EXPECT_THAT(r.err, HasSubstr("--max-frames")) << c.program;
    // The whole report is the single line holding both phrases checked above.
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
  }
}

TEST(HeadlessE2e, CtrlBreaksMarkFollowsOnStandardOutput) {
  const std::string path = ProgramPath("burstad");
  ASSERT_FALSE(path.empty());
  // Ctrl goes down at frame 10 and Break at frame 11; the run then ends with code 255 and writes
  // "^C" and a newline to standard output.
  const RunResult r = RunBinary(path, {"--video=none", "--keys=10:+Ctrl;11:+Break"}, 20s);
  EXPECT_EQ(r.exit_code, 255) << r.err;
  EXPECT_EQ(r.out, "^C\n");
  EXPECT_EQ(r.err, "");
}

}  // namespace
}  // namespace e2e
