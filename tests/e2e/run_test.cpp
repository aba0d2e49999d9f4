#include <gtest/gtest.h>

#include <filesystem>

#include "tests/e2e/run.h"

namespace e2e {
namespace {

TEST(E2eRun, CapturesBothStreamsAndTheExitCode) {
  const RunResult r = RunBinary("/bin/sh", {"-c", "printf 'to out'; printf 'to err' >&2; exit 3"});
  EXPECT_EQ(r.exit_code, 3);
  EXPECT_FALSE(r.timed_out);
  EXPECT_EQ(r.out, "to out");
  EXPECT_EQ(r.err, "to err");
}

TEST(E2eRun, LargeOutputOnBothStreamsDoesNotStall) {
  // Far more than a pipe holds, on both streams at once, after reading all of standard input.
  const std::string input(300000, 'x');
  const RunResult r =
      RunBinary("/bin/sh", {"-c", "cat >/dev/null; head -c 400000 /dev/zero; head -c 300000 /dev/zero >&2"},
                std::chrono::seconds(20), input);
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out.size(), 400000u);
  EXPECT_EQ(r.err.size(), 300000u);
}

TEST(E2eRun, InputReachesTheProgram) {
  const RunResult r = RunBinary("/bin/sh", {"-c", "tr a-z A-Z"}, std::chrono::seconds(20), "page down\n");
  EXPECT_EQ(r.out, "PAGE DOWN\n");
}

TEST(E2eRun, OverrunningProgramIsKilled) {
  const RunResult r = RunBinary("/bin/sh", {"-c", "exec sleep 30"}, std::chrono::milliseconds(200));
  EXPECT_TRUE(r.timed_out);
  EXPECT_EQ(r.exit_code, 128 + 9);
}

TEST(E2eRun, MissingBinaryExits127) {
  EXPECT_EQ(RunBinary("/nonexistent/program", {}).exit_code, 127);
  EXPECT_EQ(ProgramPath("no-such-program"), "");
}

TEST(E2eRun, OutputFolderIsFreshAndEmpty) {
  const std::string folder = OutputFolder("E2eRun.OutputFolder");
  std::filesystem::create_directories(folder + "/left-over");
  EXPECT_EQ(OutputFolder("E2eRun.OutputFolder"), folder);
  EXPECT_TRUE(std::filesystem::is_empty(folder));
}

}  // namespace
}  // namespace e2e
