// What every converter does around its own work: reading a source and writing a result, and how
// each goes wrong.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "tests/e2e/run.h"
#include "tools/common/convert.h"

namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;
namespace fs = std::filesystem;

std::string Folder(const std::string& name) { return e2e::OutputFolder("convert-" + name); }

void WriteText(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

struct SourceCase {
  const char* name;
  std::string (*make)(const std::string& folder);  // the path to read
  const char* message;
};

TEST(ReadSource, RefusesWhatIsNoSourceWithTheReason) {
  const SourceCase cases[] = {
      {"missing", [](const std::string& f) { return f + "/missing.txt"; }, "cannot read: No such file or directory"},
      {"directory", [](const std::string& f) { return f; }, "is a directory"},
      {"empty",
       [](const std::string& f) {
         WriteText(f + "/empty.txt", "");
         return f + "/empty.txt";
       },
       "empty"},
      {"too large",
       [](const std::string& f) {
         const std::string path = f + "/huge.txt";
         WriteText(path, "x");
         fs::resize_file(path, tools::kMaxSourceBytes + 1);
         return path;
       },
       "larger than 1048576 bytes"},
  };
  for (const SourceCase& c : cases) {
    const std::string path = c.make(Folder("read"));
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(tools::ReadSource(path).has_value()) << c.name;
    EXPECT_THAT(::testing::internal::GetCapturedStderr(), StartsWith(path + ": " + c.message)) << c.name;
  }
  // An endless device is cut off, not read until memory runs out.
  ::testing::internal::CaptureStderr();
  EXPECT_FALSE(tools::ReadSource("/dev/zero").has_value());
  EXPECT_THAT(::testing::internal::GetCapturedStderr(), HasSubstr("larger than"));
}

// A name or a source line that would garble the terminal (a CR, a newline, an escape sequence,
// a direction override) shows by its code: every message is the one line it reads as.
TEST(Messages, WhatGarblesTheTerminalShowsEscaped) {
  const std::string folder = Folder("garbled");
  ::testing::internal::CaptureStderr();
  EXPECT_FALSE(tools::ReadSource(folder + "/tune\r\x1b[2J.txt").has_value());
  EXPECT_EQ(tools::Refuse(folder + "/a\nb.txt", 7, "unknown note '\xe2\x80\xae" "C-4'"), 1);
  const std::array<std::uint8_t, 1> bytes = {1};
  EXPECT_EQ(tools::WriteResult(folder + "/none\x1b]0;title\x07/out.bin", bytes), 1);
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(err, folder + "/tune\\x0D\\x1B[2J.txt: cannot read: No such file or directory\n" + folder +
                     "/a\\x0Ab.txt:7: unknown note 'U+202EC-4'\n" + folder +
                     "/none\\x1B]0;title\\x07/out.bin: cannot write: No such file or directory\n");
}

TEST(WriteResult, ReplacesAFileWholeAndKeepsItsMode) {
  const std::string path = Folder("write") + "/out.bin";
  WriteText(path, "an older and longer result");
  ::chmod(path.c_str(), 0640);
  const std::array<std::uint8_t, 3> bytes = {1, 2, 3};
  EXPECT_EQ(tools::WriteResult(path, bytes), 0);
  EXPECT_EQ(e2e::ReadFile(path), std::string("\x01\x02\x03"));
  struct stat info {};
  ASSERT_EQ(::stat(path.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0640u);
  EXPECT_EQ(std::distance(fs::directory_iterator(fs::path(path).parent_path()), fs::directory_iterator{}), 1)
      << "nothing left beside it";
}

// A link is followed to its file, or to where its file is still to be made; the link stays.
TEST(WriteResult, WritesThroughALink) {
  const std::string folder = Folder("link");
  fs::create_symlink("made.bin", folder + "/dangle.bin");
  fs::create_symlink("dangle.bin", folder + "/chain.bin");
  const std::array<std::uint8_t, 3> bytes = {1, 2, 3};
  EXPECT_EQ(tools::WriteResult(folder + "/chain.bin", bytes), 0);
  EXPECT_EQ(e2e::ReadFile(folder + "/made.bin"), std::string("\x01\x02\x03"));
  EXPECT_TRUE(fs::is_symlink(folder + "/dangle.bin"));
  EXPECT_TRUE(fs::is_symlink(folder + "/chain.bin"));
}

TEST(WriteResult, AFailedWriteSaysWhyAndLeavesNothingBehind) {
  const std::array<std::uint8_t, 3> bytes = {1, 2, 3};
  // A full device: the system's reason, and the device itself untouched.
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(tools::WriteResult("/dev/full", bytes), 1);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "/dev/full: cannot write: No space left on device\n");
  struct stat info {};
  ASSERT_EQ(::stat("/dev/full", &info), 0);
  EXPECT_TRUE(S_ISCHR(info.st_mode));
  // A folder, or a place in a folder that does not exist.
  const std::string folder = Folder("fail");
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(tools::WriteResult(folder, bytes), 1);
  EXPECT_EQ(tools::WriteResult(folder + "/none/out.bin", bytes), 1);
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_THAT(err, HasSubstr(folder + ": cannot write: is a directory\n"));
  EXPECT_THAT(err, HasSubstr(folder + "/none/out.bin: cannot write: No such file or directory\n"));
  EXPECT_TRUE(fs::is_empty(folder));
}

}  // namespace
