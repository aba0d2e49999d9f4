// How a run of the built programs ends when nobody ends it, when a signal ends it, and what is
// left to see afterwards: outputs complete, the terminal back, the last words on the screen, and
// a word about sound only from the program that plays.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/host/terminal/terminal.h"
#include "tests/e2e/run.h"

namespace e2e {
namespace {

using ::testing::HasSubstr;
using namespace std::chrono_literals;

// The signals a test sends take their usual course in the child, whatever the test's own
// process was started with.
void DefaultSignals() {
  for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) ::signal(signal, SIG_DFL);
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
}

struct Ended {
  bool exited = false;  // by exit(), not killed by a signal
  int code = -1;        // the exit status, or the signal that killed it
};

// Waits for `child` for at most `limit`, then kills it.
Ended WaitFor(pid_t child, std::chrono::milliseconds limit) {
  const auto give_up = std::chrono::steady_clock::now() + limit;
  int status = 0;
  while (::waitpid(child, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > give_up) {
      ::kill(child, SIGKILL);
      ::waitpid(child, &status, 0);
      return {};
    }
    std::this_thread::sleep_for(5ms);
  }
  if (WIFEXITED(status)) return {true, WEXITSTATUS(status)};
  return {false, WIFSIGNALED(status) ? WTERMSIG(status) : -1};
}

struct SignalCase {
  const char* program;
  int signal;
  friend void PrintTo(const SignalCase& c, std::ostream* out) { *out << c.program << " " << c.signal; }
};

class SignalE2e : public testing::TestWithParam<SignalCase> {};

TEST_P(SignalE2e, ASignalEndsAHeadlessRunWithItsOutputsComplete) {
  const auto [program, signal] = GetParam();
  const std::string path = ProgramPath(program);
  ASSERT_FALSE(path.empty()) << program << " is not built";
  const std::string folder = OutputFolder(std::string("SignalE2e.") + program + "." + std::to_string(signal));
  const std::string wav = folder + "/sound.wav", dro = folder + "/sound.dro", trace = folder + "/trace.json";
  const std::vector<std::string> args = {path, "--video=none", "--clock=real", "--wav=" + wav, "--dro=" + dro,
                                         "--trace=" + trace};

  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    DefaultSignals();
    const int null = ::open("/dev/null", O_RDWR);
    ::dup2(null, STDIN_FILENO);
    ::dup2(null, STDOUT_FILENO);
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execv(path.c_str(), argv.data());
    ::_exit(127);
  }
  // Under way: half a second of frames in the trace.
  const auto give_up = std::chrono::steady_clock::now() + 20s;
  for (std::string so_far; std::count(so_far.begin(), so_far.end(), '\n') < 35; so_far = ReadFile(trace)) {
    ASSERT_LT(std::chrono::steady_clock::now(), give_up) << "no frames";
    std::this_thread::sleep_for(20ms);
  }
  ::kill(child, signal);
  const Ended ended = WaitFor(child, 10s);
  EXPECT_TRUE(ended.exited) << "killed by signal " << ended.code;
  EXPECT_EQ(ended.code, 128 + signal);

  const std::string sound = ReadFile(wav);
  ASSERT_GE(sound.size(), 44u);
  EXPECT_GT(sound.size(), 44u + 48000);  // more than a quarter of a second
  EXPECT_EQ(LittleEndian32(sound, 4), sound.size() - 8);
  EXPECT_EQ(LittleEndian32(sound, 40), sound.size() - 44);
  const std::string capture = ReadFile(dro);
  ASSERT_GE(capture.size(), 26u);
  EXPECT_EQ(capture.substr(0, 8), "DBRAWOPL");
  EXPECT_EQ(capture.size(), 26 + static_cast<std::uint8_t>(capture[25]) + 2 * std::size_t{LittleEndian32(capture, 12)});
  EXPECT_GT(LittleEndian32(capture, 16), 250u) << "its length in milliseconds";
  const std::string lines = ReadFile(trace);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(), '\n');
  EXPECT_EQ(lines.substr(lines.rfind('\n', lines.size() - 2) + 1, 9), "{\"frame\":");
}

INSTANTIATE_TEST_SUITE_P(Programs, SignalE2e,
                         testing::Values(SignalCase{"pageview", SIGTERM}, SignalCase{"pageview", SIGINT},
                                         SignalCase{"pageview", SIGHUP}, SignalCase{"burstad", SIGTERM}),
                         [](const auto& test) {
                           return std::string(test.param.program) + "_" + std::to_string(test.param.signal);
                         });

// Environment variables to set for a run, or with no value to unset.
using Environment = std::vector<std::pair<const char*, const char*>>;

// A built program in a terminal of 80x25 of its own, with its environment changed and its
// standard error apart.
class TerminalRun {
 public:
  TerminalRun(const std::string& program, const std::vector<std::string>& args, const Environment& env) {
    int err[2];
    if (::pipe2(err, O_CLOEXEC) != 0) return;
    winsize size{25, 80, 0, 0};
    child_ = ::forkpty(&master_, nullptr, nullptr, &size);
    if (child_ == 0) {
      DefaultSignals();
      ::dup2(err[1], STDERR_FILENO);
      for (const auto& [name, value] : env) {
        if (value != nullptr) {
          ::setenv(name, value, 1);
        } else {
          ::unsetenv(name);
        }
      }
      const std::string path = ProgramPath(program);
      std::vector<char*> argv = {const_cast<char*>(path.c_str())};
      for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      ::execv(path.c_str(), argv.data());
      ::_exit(127);
    }
    ::close(err[1]);
    err_ = err[0];
  }
  ~TerminalRun() {
    if (master_ >= 0) ::close(master_);
    if (err_ >= 0) ::close(err_);
  }

  // Reads what the program shows until `text` appears or `limit` passes; true when it appeared.
  bool ReadUntil(const std::string& text, std::chrono::milliseconds limit) {
    const auto give_up = std::chrono::steady_clock::now() + limit;
    while (shown_.find(text) == std::string::npos) {
      if (std::chrono::steady_clock::now() > give_up || !ReadSome(20)) return false;
    }
    return true;
  }
  // Reads everything until the program has ended, and how it ended.
  Ended Finish(std::chrono::milliseconds limit) {
    const auto give_up = std::chrono::steady_clock::now() + limit;
    while (ReadSome(20) && std::chrono::steady_clock::now() < give_up) {
    }
    const Ended ended = WaitFor(child_, limit);
    char buffer[4096];
    for (ssize_t n; (n = ::read(err_, buffer, sizeof buffer)) > 0;) err_text_.append(buffer, static_cast<std::size_t>(n));
    return ended;
  }

  pid_t child() const { return child_; }
  const std::string& shown() const { return shown_; }
  const std::string& err() const { return err_text_; }

 private:
  // False once the terminal is closed on the program's side.
  bool ReadSome(int timeout_ms) {
    pollfd p{master_, POLLIN, 0};
    if (::poll(&p, 1, timeout_ms) <= 0) return true;
    char buffer[65536];
    const ssize_t n = ::read(master_, buffer, sizeof buffer);
    if (n <= 0) return false;
    shown_.append(buffer, static_cast<std::size_t>(n));
    return true;
  }

  pid_t child_ = -1;
  int master_ = -1;
  int err_ = -1;
  std::string shown_;
  std::string err_text_;
};

TEST(TerminalEndingE2e, SigtermEndsTheProgramAndGivesTheTerminalBack) {
  ASSERT_FALSE(ProgramPath("burstad").empty());
  TerminalRun run("burstad", {"--video=terminal", "--audio=off"}, {{"TERM", "xterm-256color"}});
  ASSERT_GT(run.child(), 0);
  ASSERT_TRUE(run.ReadUntil("\x1b[?2026h", 20s)) << "no picture";
  ::kill(run.child(), SIGTERM);
  const Ended ended = run.Finish(10s);
  EXPECT_TRUE(ended.exited) << "killed by signal " << ended.code;
  EXPECT_EQ(ended.code, 128 + SIGTERM);
  const std::string leave = vpc::host::LeaveSequence(false);
  ASSERT_GE(run.shown().size(), leave.size());
  EXPECT_EQ(run.shown().substr(run.shown().size() - leave.size()), leave);
}

TEST(TerminalEndingE2e, OnlyTheProgramThatPlaysSaysThereIsNoSoundInOneLineOfItsOwn) {
  struct Case {
    const char* program;
    bool plays;
  };
  for (const Case c : {Case{"burstad", false}, Case{"pageview", true}}) {
    ASSERT_FALSE(ProgramPath(c.program).empty());
    // The sound library without a configuration and without a runtime folder: no device can be
    // had, and the library says so at length on standard error.
    TerminalRun run(c.program, {"--video=terminal", "--max-frames=40"},
                    {{"SDL_AUDIODRIVER", "alsa"}, {"ALSA_CONFIG_PATH", "/dev/null"}, {"XDG_RUNTIME_DIR", nullptr}});
    ASSERT_GT(run.child(), 0);
    const Ended ended = run.Finish(20s);
    EXPECT_TRUE(ended.exited) << c.program;
    EXPECT_EQ(ended.code, 124) << c.program;
    if (c.plays) {
      EXPECT_THAT(run.err(), HasSubstr(std::string(c.program) + ": no sound: ")) << c.program;
      EXPECT_THAT(run.err(), HasSubstr("--wav=FILE")) << c.program;
      EXPECT_THAT(run.err(), HasSubstr("--audio=off")) << c.program;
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
  const Case cases[] = {
      {"pageview", {"--video=none", "/#"}, "- MusicUnit 1.8 Ash&Yo\r\n"},
      // A key that burstad does not take for the end.
      {"burstad", {"--video=none", "--keys=5:+Shift"}, ""},
  };
  for (const Case& c : cases) {
    const std::string path = ProgramPath(c.program);
    ASSERT_FALSE(path.empty());
    const RunResult r = RunBinary(path, c.args, 60s);
    EXPECT_FALSE(r.timed_out) << c.program;
    EXPECT_EQ(r.exit_code, 124) << c.program;
    EXPECT_EQ(r.out, c.out) << c.program;
    EXPECT_THAT(r.err, HasSubstr(std::string(c.program) + ": stopped after 10 minutes of machine time")) << c.program;
    EXPECT_THAT(r.err, HasSubstr("--max-frames")) << c.program;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
  }
}

TEST(HeadlessE2e, CtrlBreaksMarkFollowsOnStandardOutput) {
  const std::string path = ProgramPath("burstad");
  ASSERT_FALSE(path.empty());
  const RunResult r = RunBinary(path, {"--video=none", "--keys=10:+Ctrl;11:+Break"}, 20s);
  EXPECT_EQ(r.exit_code, 255) << r.err;
  EXPECT_EQ(r.out, "^C\n");
  EXPECT_EQ(r.err, "");
}

}  // namespace
}  // namespace e2e
