// Outputs that fail on the way, on the real binaries: a disk that fills up and a standard output
// that takes nothing. The disk fills up through the file size limit of the process, with its
// signal ignored, so a write past it fails as on a full disk. And an output that is a FIFO,
// which waits for its reader.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "tests/e2e/run.h"

namespace e2e {
namespace {

using ::testing::HasSubstr;
using namespace std::chrono_literals;

// Waits for `path` to exist, at most `limit`.
bool Appears(const std::string& path, std::chrono::milliseconds limit) {
  const auto give_up = std::chrono::steady_clock::now() + limit;
  while (!std::filesystem::exists(path)) {
    if (std::chrono::steady_clock::now() > give_up) return false;
    std::this_thread::sleep_for(10ms);
  }
  return true;
}

// Runs `program` with `args` in a shell whose files may grow to 2 KiB at most.
RunResult RunWithSmallDisk(const std::string& program, const std::string& args) {
  return RunBinary("/bin/sh", {"-c", "trap '' XFSZ; ulimit -f 4; exec \"$0\" " + args, program},
                   std::chrono::seconds(30));
}

TEST(OutputsE2e, AFullDiskLosesTheOutputAndSaysSo) {
  const std::string program = ProgramPath("pageview");
  ASSERT_FALSE(program.empty());
  const std::string folder = OutputFolder("OutputsE2e.full");
  for (const std::string option : {"--wav", "--trace", "--dro"}) {
    SCOPED_TRACE(option);
    // Made by the run: removed again.
    const std::string made = folder + "/made";
    const RunResult fresh = RunWithSmallDisk(program, "--video=none --max-frames=2000 " + option + "=" + made);
    EXPECT_EQ(fresh.exit_code, 74) << fresh.err;
    EXPECT_THAT(fresh.err, HasSubstr("File too large; " + made + " removed"));
    EXPECT_FALSE(std::filesystem::exists(made));
    // There before: left, and named as incomplete.
    const std::string old = folder + "/old";
    std::ofstream(old) << "old";
    const RunResult kept = RunWithSmallDisk(program, "--video=none --max-frames=2000 " + option + "=" + old);
    EXPECT_EQ(kept.exit_code, 74) << kept.err;
    EXPECT_THAT(kept.err, HasSubstr("File too large; " + old + " is incomplete"));
    EXPECT_TRUE(std::filesystem::exists(old));
  }
}

TEST(OutputsE2e, ADeadStandardOutputIsNamedOnStandardError) {
  const std::string program = ProgramPath("pageview");
  ASSERT_FALSE(program.empty());
  // The credit line of /# cannot be written: the program ends with its own report, and the host
  // says why.
  const RunResult r = RunBinary("/bin/sh", {"-c", "exec \"$0\" /# --video=none --max-frames=3 >/dev/full", program});
  EXPECT_NE(r.exit_code, 0);
  EXPECT_EQ(r.err, "pageview: standard output failed: No space left on device\n");
}

// Nobody reads the FIFO: a signal still ends the run at once, with its own exit code, and what
// the run made before it is gone again.
TEST(OutputsE2e, ASignalEndsARunWhoseFifoWaitsForItsReader) {
  const std::string program = ProgramPath("pageview");
  ASSERT_FALSE(program.empty());
  for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
    SCOPED_TRACE(signal);
    const std::string folder = OutputFolder("OutputsE2e.fifo_signal." + std::to_string(signal));
    const std::string fifo = folder + "/sound.wav", made = folder + "/trace.json";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    Background run(program, {"--video=none", "--max-frames=100", "--trace=" + made, "--wav=" + fifo});
    // The trace is opened before the WAV: once it is there, the run waits for the FIFO's reader.
    ASSERT_TRUE(Appears(made, 30s));
    run.Signal(signal);
    EXPECT_EQ(run.Wait(10s), 128 + signal) << run.err();
    EXPECT_FALSE(std::filesystem::exists(made));
    EXPECT_TRUE(std::filesystem::is_fifo(fifo));
    EXPECT_THAT(run.err(), testing::Not(HasSubstr("cannot write")));
  }
}

// A FIFO nobody reads yet: one line says what the run waits for, and it goes on waiting; the
// moment a reader comes, the sound flows, as on any pipe.
TEST(OutputsE2e, AFifoWithoutAReaderIsToldAndFlowsOnceRead) {
  const std::string program = ProgramPath("pageview");
  ASSERT_FALSE(program.empty());
  const std::string folder = OutputFolder("OutputsE2e.fifo_reader");
  const std::string fifo = folder + "/sound.wav";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  Background run(program, {"--video=none", "--max-frames=100", "--wav=" + fifo});
  const std::string note = "pageview: --wav output " + fifo + " is a FIFO nobody reads yet: waiting for a reader\n";
  ASSERT_TRUE(run.ReadErrUntil(note, 30s)) << run.err();

  // A reader that does not wait in its own open: it sees the end once the writer has come and gone.
  const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(reader, 0);
  std::string sound;
  const auto give_up = std::chrono::steady_clock::now() + 60s;
  for (;;) {
    ASSERT_LT(std::chrono::steady_clock::now(), give_up) << "the sound did not flow: " << sound.size() << " bytes";
    pollfd p{reader, POLLIN, 0};
    ::poll(&p, 1, 20);
    char buffer[65536];
    const ssize_t n = ::read(reader, buffer, sizeof buffer);
    if (n > 0) sound.append(buffer, static_cast<std::size_t>(n));
    if (n == 0 && !sound.empty()) break;  // the writer has closed it
  }
  ::close(reader);
  EXPECT_EQ(run.Wait(30s), 124);
  EXPECT_EQ(run.err(), note);
  ASSERT_GT(sound.size(), 44u + 48000);
  EXPECT_EQ(sound.substr(0, 4), "RIFF");
  EXPECT_EQ(LittleEndian32(sound, 40), 0xFFFFFFFFu) << "a stream of unknown length";
}

}  // namespace
}  // namespace e2e
