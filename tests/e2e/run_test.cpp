#include "tests/e2e/run.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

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

// The folder a test program made its files in, after it ended: gone when its tests passed, kept
// after a failure.
TEST(E2eRun, OutputFoldersGoWhenTheTestProgramEndsWithoutAFailure) {
  for (const bool fail : {false, true}) {
    SCOPED_TRACE(fail ? "a test failed" : "every test passed");
    int report[2];
    ASSERT_EQ(::pipe(report), 0);
    std::fflush(nullptr);  // nothing of this program's output written twice
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      const std::string folder = OutputFolder("E2eRun.Gone");
      std::ofstream(folder + "/made") << "made";
      const std::string root = std::filesystem::path(folder).parent_path().string();
      if (::write(report[1], root.data(), root.size()) != static_cast<ssize_t>(root.size())) ::_exit(2);
      if (fail) {
        ::dup2(::open("/dev/null", O_WRONLY), STDOUT_FILENO);
        ::dup2(STDOUT_FILENO, STDERR_FILENO);
        ADD_FAILURE() << "a failure in the test program";
      }
      std::exit(0);
    }
    ::close(report[1]);
    std::string root;
    char buffer[4096];
    for (ssize_t n; (n = ::read(report[0], buffer, sizeof buffer)) > 0;)
      root.append(buffer, static_cast<std::size_t>(n));
    ::close(report[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    ASSERT_NE(root.find("korventa-e2e-" + std::to_string(child)), std::string::npos) << root;
    EXPECT_EQ(std::filesystem::exists(root + "/E2eRun.Gone/made"), fail);
    std::filesystem::remove_all(root);
  }
}

// A program on a terminal of its own: it sees the terminal's size, reads what is typed, writes
// to the terminal and, kept apart, to standard error; all it wrote before a signal ended it is
// read, and the end is told from an exit.
TEST(E2eRun, TerminalRunTypesReadsAndTellsHowItEnded) {
  TerminalRun run("/bin/sh", {"-c", "stty size; read line; echo \"got $line\" >&2; echo last; kill -TERM $$"},
                  {.columns = 70, .rows = 20, .environment = {{"LC_ALL", "C"}}, .err_apart = true});
  ASSERT_TRUE(run.started());
  ASSERT_TRUE(run.WaitFor("20 70"));
  run.Type("keys\n");
  EXPECT_EQ(run.Wait(), -1);
  EXPECT_NE(run.drawn().find("keys"), std::string::npos) << "echoed";
  EXPECT_NE(run.drawn().find("last"), std::string::npos) << run.drawn();
  EXPECT_EQ(run.err(), "got keys\n");

  TerminalRun exits("/bin/sh", {"-c", "read line; exit 3"});
  exits.Type("\n");
  EXPECT_EQ(exits.Wait(), 3);
  EXPECT_EQ(exits.Wait(), 3) << "the same again";
}

}  // namespace
}  // namespace e2e
