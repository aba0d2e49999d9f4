// Outputs that fail on the way, on the real binaries: a disk that fills up and a standard output
// that takes nothing. The disk fills up through the file size limit of the process, with its
// signal ignored, so a write past it fails as on a full disk.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "tests/e2e/run.h"

namespace e2e {
namespace {

using ::testing::HasSubstr;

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

}  // namespace
}  // namespace e2e
