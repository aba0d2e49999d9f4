// Both programs take the host's options the same way; these runs check it on the real binaries.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/host/capture/png.h"
#include "tests/e2e/run.h"

namespace e2e {
namespace {

using ::testing::HasSubstr;

// Runs each test once per program name. SetUp resolves the binary through ProgramPath and fails at
// once when that path is empty.
class HostE2e : public testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    path_ = ProgramPath(GetParam());
    ASSERT_FALSE(path_.empty()) << GetParam() << " is not built";
  }
  std::string path_;
};

TEST_P(HostE2e, HeadlessRunStopsAtTheFrameLimitWithItsOutputs) {
  const std::string folder = OutputFolder(std::string("HostE2e.run.") + GetParam());
  // A limit of 3 frames with a snapshot at frame 2 shows the snapshot is taken before the run
  // stops.
  const RunResult r = RunBinary(path_, {"--video=none", "--max-frames=3", "--trace=" + folder + "/trace.json",
                                  "--snapshot=2:" + folder + "/frame2.png"},
                                std::chrono::seconds(20));
  // 124 is the exit code a run gets when it stops at its frame limit; the other ending tests
  // expect it too.
  EXPECT_EQ(r.exit_code, 124) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_TRUE(std::filesystem::exists(folder + "/trace.json"));
  // ReadPng returns a value only when the file reads back as a PNG, which is the check that the
  // snapshot is complete.
  EXPECT_TRUE(vpc::host::ReadPng(folder + "/frame2.png").has_value());
}

TEST_P(HostE2e, OptionsThatStartNothing) {
  struct Case {
    std::vector<std::string> args;
    int code;
    std::string out, err;
  };
  // Help and version go to standard output with exit 0. A bad option or an unwritable trace path
  // gives exit 2 with the reason on standard error. An empty expected string matches anything
  // under HasSubstr.
  const Case cases[] = {
      {{"--help"}, 0, std::string("Usage: ") + GetParam(), ""},
      {{"-h"}, 0, std::string("Usage: ") + GetParam(), ""},
      {{"--version"}, 0, std::string(GetParam()) + " ", ""},
      {{"--video=none", "--bogus"}, 2, "", "unknown option --bogus"},
      {{"--video=none", "--trace=/nonexistent/dir/t.json"}, 2, "", "cannot write --trace output"},
  };
  for (const Case& c : cases) {
    const RunResult r = RunBinary(path_, c.args, std::chrono::seconds(20));
    EXPECT_EQ(r.exit_code, c.code) << c.args.back();
    EXPECT_THAT(r.out, HasSubstr(c.out)) << c.args.back();
    EXPECT_THAT(r.err, HasSubstr(c.err)) << c.args.back();
  }
}

// Both programs go through the same cases.
INSTANTIATE_TEST_SUITE_P(Programs, HostE2e, testing::Values("pageview", "burstad"));

}  // namespace
}  // namespace e2e
