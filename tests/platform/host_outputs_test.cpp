// The output files: checked before any is opened, removed only when this run made them, and the
// WAV and DRO writers on files and on pipes.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <tuple>
#include <vector>

#include "platform/host/capture/dro_writer.h"
#include "platform/host/capture/output_file.h"
#include "platform/host/capture/wav_writer.h"
#include "tests/e2e/run.h"

namespace vpc::host {
namespace {

using ::testing::HasSubstr;
namespace fs = std::filesystem;

// A fresh, empty folder for one test.
std::string Folder(const std::string& name) {
  // The process id and test name keep folders apart; removing first clears what an earlier run
  // left behind.
  const std::string path = testing::TempDir() + "host_outputs_" + std::to_string(::getpid()) + "_" + name;
  fs::remove_all(path);
  fs::create_directories(path);
  return path;
}

// Binary mode writes the text byte for byte, with no line-ending change.
void WriteText(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

// One register write of a capture, at its time.
using Write = std::tuple<std::uint32_t, std::uint8_t, std::uint8_t>;

// The writes a DRO 2.0 capture holds, read back through its own codemap.
std::vector<Write> ReadDro(const std::string& bytes, std::uint32_t& end_ms) {
  // Byte 25 holds the codemap's length and the codemap starts at 26; after it come code and value
  // pairs. A code found in the codemap is a register write at the running time; a short delay adds
  // value plus 1 ms, so value 2 adds 3 ms, and a long delay adds (value plus 1) times 256 ms.
  std::vector<Write> writes;
  const std::size_t codes = static_cast<std::uint8_t>(bytes.at(25));
  const std::string codemap = bytes.substr(26, codes);
  std::uint32_t ms = 0;
  // The loop stops before a lone trailing byte, so only whole pairs are read.
  for (std::size_t at = 26 + codes; at + 1 < bytes.size(); at += 2) {
    const auto code = static_cast<std::uint8_t>(bytes[at]);
    const auto value = static_cast<std::uint8_t>(bytes[at + 1]);
    if (code == DroWriter::kShortDelayCode) {
      ms += value + 1u;
    } else if (code == DroWriter::kLongDelayCode) {
      ms += (value + 1u) * 256;
    } else {
      writes.emplace_back(ms, static_cast<std::uint8_t>(codemap.at(code)), value);
    }
  }
  // The time after the last delay is the capture's end, even when no write follows it.
  end_ms = ms;
  return writes;
}

// A pipe's write end as a path, read back after the writer is done (the bytes fit its buffer).
struct Pipe {
  // Both ends start at -1, so a failed pipe call leaves no real descriptor to close.
  int fds[2] = {-1, -1};
  Pipe() { EXPECT_EQ(::pipe(fds), 0); }
  ~Pipe() {
    ::close(fds[0]);
    ::close(fds[1]);
  }
  // Opening this Linux /proc path opens the pipe's write end anew, so code that takes a path can
  // write into the pipe.
  std::string path() const { return "/proc/self/fd/" + std::to_string(fds[1]); }
  // Closes the write end first so read returns 0 once the buffered bytes are taken; without that
  // the loop would block. The end is marked -1 so the destructor does not close that number again.
  std::string Drain() {
    ::close(fds[1]);
    fds[1] = -1;
    std::string bytes;
    char block[4096];
    // Reads in 4096-byte blocks until end of file or an error.
    for (ssize_t n; (n = ::read(fds[0], block, sizeof block)) > 0;) bytes.append(block, static_cast<std::size_t>(n));
    return bytes;
  }
};

TEST(DroWriter, StreamsEveryRegisterTheChipHasAndCompletesItsLengthsWhereItCan) {
  // Addresses the chip lacks (05h, 1Fh, 36h, A9h, FFh) change nothing on it and are left out.
  const std::vector<Write> written = {{0, 0x01, 0x20},   {0, 0x05, 0x11},   {3, 0x20, 0x01}, {3, 0x36, 0x22},
                                      {300, 0xB8, 0x31}, {300, 0x1F, 0x33}, {70'000, 0xBD, 0x20},
                                      {70'001, 0xF5, 0x03}, {70'001, 0xA9, 0x44}, {70'002, 0xFF, 0x55}};
  // Only writes to addresses the chip has remain, in order and with their times; the gap from 300
  // to 70000 ms needs long delays.
  const std::vector<Write> kept = {{0, 0x01, 0x20},      {3, 0x20, 0x01},      {300, 0xB8, 0x31},
                                   {70'000, 0xBD, 0x20}, {70'001, 0xF5, 0x03}};
  const std::string folder = Folder("DroWriter.streams");
  Pipe pipe;
  // The same writes go once to a regular file and once to a pipe; rewritable() tells which, and it
  // decides how the bytes are read back.
  for (const std::string& path : {folder + "/capture.dro", pipe.path()}) {
    SCOPED_TRACE(path);
    OutputFile file;
    std::string error;
    ASSERT_TRUE(file.Open(path, error)) << error;
    DroWriter dro;
    // The writer works on a file already opened, so the file is opened before it and closed only
    // after Finish.
    ASSERT_TRUE(dro.Open(file));
    for (const auto& [ms, reg, value] : written) EXPECT_TRUE(dro.Write(ms, reg, value));
    // The end time of 71000 ms is later than the last write, so ReadDro must find delays reaching
    // exactly that.
    ASSERT_TRUE(dro.Finish(71'000));
    ASSERT_TRUE(file.Close(error)) << error;

    const std::string bytes = file.rewritable() ? e2e::ReadFile(path) : pipe.Drain();
    ASSERT_GE(bytes.size(), 26u);
    EXPECT_EQ(bytes.substr(0, 8), "DBRAWOPL");
    EXPECT_EQ(static_cast<std::uint8_t>(bytes[25]), 123) << "every register an OPL2 has";
    std::uint32_t end_ms = 0;
    EXPECT_EQ(ReadDro(bytes, end_ms), kept);
    EXPECT_EQ(end_ms, 71'000u);
    // Pairs are what follows the 26-byte header and the 123-byte codemap, two bytes each.
    const std::size_t pairs = (bytes.size() - 26 - 123) / 2;
    if (file.rewritable()) {
      // In a file the header is filled in at Finish: offset 12 holds the pair count, offset 16 the
      // length in ms.
      EXPECT_EQ(e2e::LittleEndian32(bytes, 12), pairs);
      EXPECT_EQ(e2e::LittleEndian32(bytes, 16), 71'000u);
    } else {
      // A reader of a pipe reads to the end.
      EXPECT_EQ(e2e::LittleEndian32(bytes, 12), 0xFFFFFFFFu);
      EXPECT_EQ(e2e::LittleEndian32(bytes, 16), 0xFFFFFFFFu);
    }
  }
}

TEST(WavWriter, SizesAreTrueInAFileAndThoseOfAStreamInAPipe) {
  const std::string folder = Folder("WavWriter.sizes");
  Pipe pipe;
  // 2000 samples of 7, two bytes each, make the 4000 data bytes expected below.
  const std::vector<std::int16_t> samples(2 * 1000, 7);
  for (const std::string& path : {folder + "/sound.wav", pipe.path()}) {
    SCOPED_TRACE(path);
    OutputFile file;
    std::string error;
    ASSERT_TRUE(file.Open(path, error)) << error;
    WavWriter wav;
    ASSERT_TRUE(wav.Open(file, 48000));
    ASSERT_TRUE(wav.Write(samples));
    ASSERT_TRUE(wav.Finish());
    ASSERT_TRUE(file.Close(error)) << error;
    const std::string bytes = file.rewritable() ? e2e::ReadFile(path) : pipe.Drain();
    // A 44-byte header plus the data, in the file and in the pipe alike.
    ASSERT_EQ(bytes.size(), 44u + 4000);
    // Offset 4 is the RIFF size, 36 more than the data, and offset 40 the data size; a pipe cannot
    // be rewound, so there both keep 0xFFFFFFFF.
    EXPECT_EQ(e2e::LittleEndian32(bytes, 4), file.rewritable() ? 36u + 4000 : 0xFFFFFFFFu);
    EXPECT_EQ(e2e::LittleEndian32(bytes, 40), file.rewritable() ? 4000u : 0xFFFFFFFFu);
  }
}

TEST(CheckOutputs, RefusesWhatCannotBeWrittenAndTwoOutputsOnOneFile) {
  const std::string folder = Folder("CheckOutputs.refuses");
  WriteText(folder + "/old.txt", "old");
  // A hard link gives old.txt a second name, so the check has to compare files, not names.
  fs::create_hard_link(folder + "/old.txt", folder + "/link.txt");
  fs::create_directory(folder + "/sub");
  WriteText(folder + "/plain", "x");
  // Links to a file not there yet: writing to them makes it where they point.
  fs::create_symlink("target.wav", folder + "/dangle.wav");
  fs::create_symlink("dangle.wav", folder + "/chain.wav");
  fs::create_symlink("../target.wav", folder + "/sub/up.wav");
  fs::create_symlink(folder + "/sub/../target.wav", folder + "/absolute.wav");
  fs::create_symlink("none/x.wav", folder + "/nowhere.wav");
  // Two links pointing at each other, which path resolution can never finish.
  fs::create_symlink("loop2", folder + "/loop1");
  fs::create_symlink("loop1", folder + "/loop2");
  struct Case {
    std::vector<OutputRequest> requests;
    std::string error;  // empty: accepted
  };
  // A case passes only when its error is empty; an existing file may be named, /dev/null may take
  // two outputs, and a link whose target is missing counts as that target, so a dangling link
  // clashes with its target. Paths differing only by ./ or ../ still clash.
  const Case cases[] = {
      {{{"--wav", folder + "/new.wav"}, {"--trace", folder + "/old.txt"}}, ""},
      {{{"--wav", "/dev/null"}, {"--snapshot", "/dev/null"}}, ""},
      {{{"--wav", folder + "/sub"}}, "cannot write --wav output " + folder + "/sub: Is a directory"},
      {{{"--wav", folder + "/none/x.wav"}}, "cannot write --wav output " + folder + "/none/x.wav: No such file"},
      {{{"--dro", folder + "/plain/x.dro"}}, "Not a directory"},
      {{{"--wav", folder + "/new.wav"}, {"--trace", folder + "/./new.wav"}},
       "cannot write --trace output " + folder + "/./new.wav: the same file as --wav output " + folder + "/new.wav"},
      {{{"--snapshot", folder + "/old.txt"}, {"--snapshot", folder + "/link.txt"}}, "the same file as --snapshot"},
      {{{"--trace", "bad\r\nname/x"}}, "cannot write --trace output bad\\x0D\\x0Aname/x: "},
      {{{"--wav", folder + "/dangle.wav"}}, ""},
      {{{"--trace", folder + "/target.wav"}, {"--wav", folder + "/dangle.wav"}},
       "cannot write --wav output " + folder + "/dangle.wav: the same file as --trace output " + folder +
           "/target.wav"},
      {{{"--wav", folder + "/chain.wav"}, {"--dro", folder + "/sub/up.wav"}}, "the same file as --wav output"},
      {{{"--snapshot", folder + "/absolute.wav"}, {"--snapshot", folder + "/sub/../dangle.wav"}},
       "the same file as --snapshot output"},
      {{{"--wav", folder + "/nowhere.wav"}}, "cannot write --wav output " + folder + "/nowhere.wav: No such file"},
      {{{"--wav", folder + "/loop1"}}, "Too many levels of symbolic links"},
  };
  for (const Case& c : cases) {
    std::string error;
    const bool ok = CheckOutputs(c.requests, error);
    // A failing case prints the first request's path and the error.
    EXPECT_EQ(ok, c.error.empty()) << c.requests[0].path << ": " << error;
    if (!c.error.empty()) {
      EXPECT_THAT(error, HasSubstr(c.error));
    }
  }
  EXPECT_FALSE(fs::exists(folder + "/new.wav")) << "checking opens nothing";
  EXPECT_FALSE(fs::exists(folder + "/target.wav")) << "checking opens nothing";
}

TEST(OutputFile, RemovesOnlyTheRegularFileThisRunCreated) {
  const std::string folder = Folder("OutputFile.removes");
  WriteText(folder + "/kept.txt", "kept");
  fs::create_symlink(folder + "/kept.txt", folder + "/link.txt");
  std::string error;

  // A file this run made is created() and can be removed.
  OutputFile made;
  ASSERT_TRUE(made.Open(folder + "/made.txt", error)) << error;
  EXPECT_TRUE(made.created());
  EXPECT_TRUE(made.Remove());
  EXPECT_FALSE(fs::exists(folder + "/made.txt"));

  // An existing file and a link to it both open without being truncated, and neither is removed,
  // since this run did not create them.
  for (const std::string name : {"kept.txt", "link.txt"}) {
    OutputFile there;
    ASSERT_TRUE(there.Open(folder + "/" + name, error)) << error;
    EXPECT_FALSE(there.created()) << name;
    EXPECT_FALSE(there.Remove()) << name;
    EXPECT_EQ(e2e::ReadFile(folder + "/" + name), "kept") << name << ": opening does not empty it";
  }
  EXPECT_TRUE(fs::is_symlink(folder + "/link.txt"));

  // A link to a file not there yet: the file is made where it points, and as a link's target it
  // is never removed.
  fs::create_symlink("target.txt", folder + "/dangle.txt");
  OutputFile through;
  ASSERT_TRUE(through.Open(folder + "/dangle.txt", error)) << error;
  EXPECT_FALSE(through.created());
  // get() gives the underlying FILE pointer, written with plain stdio.
  std::fputs("through", through.get());
  EXPECT_FALSE(through.Remove());
  EXPECT_EQ(e2e::ReadFile(folder + "/target.txt"), "through");
  EXPECT_TRUE(fs::is_symlink(folder + "/dangle.txt"));

  // A file that has taken the created one's name since is not this run's.
  OutputFile replaced;
  ASSERT_TRUE(replaced.Open(folder + "/swap.txt", error)) << error;
  WriteText(folder + "/other.txt", "other");
  // Renaming another file over swap.txt puts a different file under the created name; Remove has
  // to tell it is not the one it made.
  fs::rename(folder + "/other.txt", folder + "/swap.txt");
  EXPECT_FALSE(replaced.Remove());
  EXPECT_EQ(e2e::ReadFile(folder + "/swap.txt"), "other");

  OutputFile device;
  ASSERT_TRUE(device.Open("/dev/null", error)) << error;
  // A device is not a rewritable file, so headers could not be filled in later, and it is never
  // removed.
  EXPECT_FALSE(device.rewritable());
  EXPECT_FALSE(device.Remove());
  EXPECT_TRUE(fs::exists("/dev/null"));

  // Emptying is for a regular file that was there, when the run writes to it.
  OutputFile old;
  ASSERT_TRUE(old.Open(folder + "/kept.txt", error)) << error;
  // Empty truncates the file that was there before the new text is written, so only "new" remains.
  ASSERT_TRUE(old.Empty(error)) << error;
  std::fputs("new", old.get());
  ASSERT_TRUE(old.Close(error)) << error;
  EXPECT_EQ(e2e::ReadFile(folder + "/kept.txt"), "new");
}

}  // namespace
}  // namespace vpc::host
