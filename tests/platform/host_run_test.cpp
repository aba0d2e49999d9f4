/*
 * Tests RunWith, which takes the words of a command line and a function standing in for the DOS
 * program, runs that function on a Pc, and returns the exit code. Each test drives the machine
 * through the port and memory calls shown, then checks the exit code, the files left on disk
 * (trace, PNG, WAV, DRO), and what reached standard output and standard error. WaitRetrace is the
 * clock the programs keep: each call lets exactly one frame go by. The codes seen here are 124
 * when --max-frames stops the run, 2 for a refused command line, 74 for an output lost on the way,
 * and 128 plus the signal number after a signal.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "platform/display.h"
#include "platform/host/host.h"
#include "tests/e2e/run.h"
#include "tests/platform/host_testing.h"
#include "platform/host/capture/png.h"
#include "platform/keyboard.h"
#include "platform/pc.h"
#include "platform/runtime.h"

namespace vpc::host {
namespace {

using ::testing::HasSubstr;

// The process id in the name keeps concurrent test binaries apart. Removing any old file first
// means a check sees only what this run wrote; a missing file is not an error here.
std::string Temp(const std::string& name) {
  const std::string path = testing::TempDir() + "host_run_" + std::to_string(::getpid()) + "_" + name;
  std::remove(path.c_str());
  return path;
}

// Line ends are dropped. A file that cannot be opened gives an empty vector, because the first
// getline already fails.
std::vector<std::string> Lines(const std::string& path) {
  std::ifstream file(path);
  std::vector<std::string> lines;
  for (std::string line; std::getline(file, line);) lines.push_back(line);
  return lines;
}

// Bit 3 of port 3DAh is the VGA vertical retrace flag. The first loop waits for a retrace to begin
// and the second for it to end, so each call passes exactly one retrace. If called mid-retrace, it
// waits only for that retrace to end.
void WaitRetrace(Pc& pc) {
  while ((pc.PortIn(0x3DA) & 0x08) == 0) {
  }
  while ((pc.PortIn(0x3DA) & 0x08) != 0) {
  }
}

// Runs until stopped: a yellow-on-blue 'H' in the corner.
void Forever(Pc& pc) {
  // Cell 0 is a character byte and then an attribute byte. The trace below shows this pair as the
  // hex "481e".
  TextMemory(pc)[0] = 'H';
  TextMemory(pc)[1] = 0x1E;
  for (;;) WaitRetrace(pc);
}

// The word "/#" is not a host option, so it joins "two words" in the command tail. --memory counts
// KiB: 100 gives 102400 bytes. 23:59:58.50 gives 23*360000 + 59*6000 + 58*100 + 50 = 8639850
// hundredths. With no video and no --clock, the scheduler runs on virtual time.
TEST(RunProgram, HeadlessRunWithFrameLimitTraceAndSnapshot) {
  const std::string trace = Temp("trace.json");
  const std::string snapshot = Temp("frame1.png");
  PcConfig seen;
  ClockKind clock = ClockKind::kReal;
  const int code = RunWith({"/#", "--video=none", "--max-frames=3", "--trace=" + trace, "--snapshot=1:" + snapshot,
                        "--memory=100", "--time-of-day=23:59:58.50", "two words"},
                       [&](Pc& pc) {
                         seen = pc.config();
                         clock = pc.scheduler().clock();
                         Forever(pc);
                       });
  EXPECT_EQ(code, 124);
  EXPECT_EQ(seen.command_tail, "/# two words");
  EXPECT_EQ(seen.program_path, kTestProgram.dos_path);
  EXPECT_EQ(seen.heap_bytes, 100u * 1024);
  EXPECT_EQ(seen.time_of_day_hundredths, 8639850u);
  EXPECT_EQ(clock, ClockKind::kVirtual);

  const std::vector<std::string> lines = Lines(trace);
  ASSERT_EQ(lines.size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) {
    // Each of the three frames, 0 to 2, gets one JSON line, with a time that begins "0.0" in
    // seconds.
    EXPECT_THAT(lines[i], HasSubstr("{\"frame\":" + std::to_string(i) + ",\"t\":0.0"));
    EXPECT_THAT(lines[i], HasSubstr("\"mode\":3,\"dac0\":[0,0,0],\"cells\":\"481e"));
  }

  const std::optional<Image> picture = ReadPng(snapshot);
  ASSERT_TRUE(picture.has_value());
  EXPECT_EQ(picture->width, 720);
  EXPECT_EQ(picture->height, 400);
  // 'H' is not a line-graphics character, so its ninth dot column shows the background. Attribute
  // 1Eh has background colour 1.
  const std::uint8_t* ninth_dot = picture->Pixel(8, 0);  // background: blue of the standard palette
  EXPECT_EQ(std::vector<std::uint8_t>(ninth_dot, ninth_dot + 3), (std::vector<std::uint8_t>{0, 0, 170}));
}

TEST(RunProgram, ScriptedKeysReachTheProgramAtTheirFrame) {
  const std::string trace = Temp("keys.json");
  std::uint64_t frames = 0;
  // The key is pressed with frame 5 and released with frame 6. If it never arrives within 100
  // frames, the program ends with code 3, so exit code 0 shows the key was seen.
  const int code = RunWith({"--video=none", "--keys=5:+Esc;6:-Esc", "--trace=" + trace}, [&](Pc& pc) {
    for (frames = 0; frames < 100; ++frames) {
      WaitRetrace(pc);
      const auto key = KeyAvailable(pc);
      // The high byte of a BIOS key word is the scan code; 01h is Esc.
      if (key && (*key >> 8) == 0x01) return;
    }
    EndProgram(pc, 3);
  });
  EXPECT_EQ(code, 0);
  // Frames 0 to 5 were presented; the key came with the sixth, and the program saw it at the end
  // of that retrace.
  EXPECT_EQ(Lines(trace).size(), 6u);
  EXPECT_EQ(frames, 5u);
}

TEST(RunProgram, SoundGoesToWavAndDroInTimeWithTheFrames) {
  const std::string wav = Temp("sound.wav");
  const std::string dro = Temp("sound.dro");
  // Ports 388h and 389h take an OPL register number and then its value. The run is stopped by the
  // frame limit, so the exit code is 124.
  const int code = RunWith({"--video=none", "--max-frames=70", "--wav=" + wav, "--dro=" + dro}, [](Pc& pc) {
    // A plain tone on channel 0.
    const std::uint8_t writes[][2] = {{0x20, 0x01}, {0x40, 0x10}, {0x60, 0xF0}, {0x80, 0x77}, {0x23, 0x01},
                                      {0x43, 0x00}, {0x63, 0xF0}, {0x83, 0x77}, {0xA0, 0x98}, {0xB0, 0x31}};
    for (const auto& w : writes) {
      pc.PortOut(0x388, w[0]);
      pc.PortOut(0x389, w[1]);
    }
    for (;;) WaitRetrace(pc);
  });
  EXPECT_EQ(code, 124);

  const std::string sound = e2e::ReadFile(wav);
  ASSERT_GE(sound.size(), 44u);
  // Reads a little-endian 32-bit value at byte offset `at` of the WAV file.
  auto u32 = [&](std::size_t at) {
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < 4; ++i) {
      value |= static_cast<std::uint32_t>(static_cast<std::uint8_t>(sound[at + i])) << (8 * i);
    }
    return value;
  };
  // The run stopped as frame 70 was due: that many samples of 48 kHz stereo, no more, no less.
  const std::uint64_t samples = static_cast<std::uint64_t>(RetraceStart(70)) * 48000 / 1'000'000'000;
  // Offset 40 of the 44-byte WAV header holds the data size. At 4 bytes per frame (16-bit stereo),
  // that is the sample count times 4.
  EXPECT_EQ(u32(40), samples * 4);
  EXPECT_EQ(sound.size(), 44 + samples * 4);
  bool audible = false;
  // Steps through 16-bit samples until one is not zero.
  for (std::size_t i = 44; i + 1 < sound.size() && !audible; i += 2) audible = sound[i] != 0 || sound[i + 1] != 0;
  EXPECT_TRUE(audible);

  const std::string capture = e2e::ReadFile(dro);
  ASSERT_GE(capture.size(), 26u);
  EXPECT_EQ(capture.substr(0, 8), "DBRAWOPL");
}

// The trace path is refused before anything starts. The program never runs, and the valid snapshot
// path is never created. Exactly one error line is written.
TEST(RunProgram, UnwritableOutputStartsNothingAndLeavesNothing) {
  const std::string snapshot = Temp("never_started.png");
  bool ran = false;
  testing::internal::CaptureStderr();
  const int code = RunWith({"--video=none", "--snapshot=0:" + snapshot, "--trace=/nonexistent/dir/t.json"},
                       [&](Pc&) { ran = true; });
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(code, 2);
  EXPECT_FALSE(ran);
  EXPECT_FALSE(std::filesystem::exists(snapshot));
  EXPECT_THAT(err, HasSubstr("testprog: cannot write --trace output /nonexistent/dir/t.json"));
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1);
}

// With --max-frames=2, frame 9 never comes, giving exit code 74. A file the run created is removed
// again. An existing file, a symlink, or a device is left untouched, and the message says which of
// the two happened.
TEST(RunProgram, SnapshotOfAFrameNeverPresentedIsALostOutputThatDestroysNothing) {
  const std::string kept = Temp("kept.png"), link = Temp("link.png");
  std::ofstream(kept) << "kept";
  std::filesystem::create_symlink(kept, link);
  struct Case {
    std::string path;
    std::string err;
  };
  // `kept` holds "kept" and `link` points to it. The checks after the loop confirm neither was
  // written through.
  const Case cases[] = {
      {Temp("frame9.png"), "; no " + Temp("frame9.png")},  // made by the run: removed again
      {kept, "; " + kept + " left as it was"},
      {link, "; " + link + " left as it was"},
      {"/dev/null", "; /dev/null left as it was"},
  };
  for (const Case& c : cases) {
    testing::internal::CaptureStderr();
    const int code = RunWith({"--video=none", "--max-frames=2", "--snapshot=9:" + c.path}, Forever);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(code, 74) << c.path;
    EXPECT_THAT(err, HasSubstr("frame 9 was never presented" + c.err));
  }
  EXPECT_FALSE(std::filesystem::exists(cases[0].path));
  EXPECT_EQ(e2e::ReadFile(kept), "kept");
  EXPECT_TRUE(std::filesystem::is_symlink(link));
  EXPECT_TRUE(std::filesystem::is_character_file("/dev/null"));
  std::filesystem::remove(link);
}

// Each line is refused for a different reason. A missing directory; a directory as a file; one
// path for two outputs; two snapshots to one file; and a DRO path that leads through folder/.. to
// the trace file.
TEST(RunProgram, ARefusedCommandLineChangesNothingOnDisk) {
  const std::string keep = Temp("keep.json"), other = Temp("other.wav"), folder = Temp("folder");
  std::filesystem::create_directory(folder);
  const std::vector<std::vector<std::string>> lines = {
      {"--trace=" + keep, "--wav=/nonexistent/x.wav"},
      {"--trace=" + keep, "--wav=" + folder},
      {"--wav=" + other, "--trace=" + other},
      {"--trace=" + keep, "--snapshot=1:" + other, "--snapshot=2:" + other},
      {"--trace=" + keep, "--dro=" + folder + "/../" + std::filesystem::path(keep).filename().string()},
  };
  for (const std::vector<std::string>& line : lines) {
    // Both files are rewritten on each pass, so a pass is checked only against its own changes.
    std::ofstream(keep) << "keep";
    std::ofstream(other) << "other";
    std::vector<std::string> args = {"--video=none"};
    args.insert(args.end(), line.begin(), line.end());
    bool ran = false;
    testing::internal::CaptureStderr();
    const int code = RunWith(args, [&](Pc&) { ran = true; });
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(code, 2) << line[1];
    EXPECT_FALSE(ran);
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    EXPECT_EQ(e2e::ReadFile(keep), "keep") << line[1];
    EXPECT_EQ(e2e::ReadFile(other), "other") << line[1];
  }
  std::filesystem::remove(folder);
}

// Every write to /dev/full fails with "No space left on device". Such an output is reported in the
// exit code as 74, unless the program itself ended with a nonzero code, which is kept.
TEST(RunProgram, AnOutputLostOnTheWayIsReportedInTheExitCode) {
  struct Case {
    std::string option;
    int program_code;
    int code;
  };
  // /dev/full takes nothing: the device is not removed, and named as incomplete.
  const Case cases[] = {
      {"--wav=/dev/full", 0, 74},      {"--dro=/dev/full", 0, 74}, {"--trace=/dev/full", 0, 74},
      {"--snapshot=1:/dev/full", 0, 74},
      {"--trace=/dev/full", 3, 3},  // a program's own failure keeps its code
  };
  for (const Case& c : cases) {
    testing::internal::CaptureStderr();
    const int code = RunWith({"--video=none", c.option}, [&](Pc& pc) {
      // Turns on OPL register B0h so the WAV and DRO outputs have something to write.
      pc.PortOut(0x388, 0xB0);
      pc.PortOut(0x389, 0x31);
      for (int i = 0; i < 140; ++i) WaitRetrace(pc);
      EndProgram(pc, static_cast<std::uint8_t>(c.program_code));
    });
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(code, c.code) << c.option;
    EXPECT_THAT(err, HasSubstr("No space left on device; /dev/full is incomplete")) << c.option;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
  }
  EXPECT_TRUE(std::filesystem::is_character_file("/dev/full"));
}

TEST(RunProgram, CommandLinesThatStartNothing) {
  struct Case {
    std::vector<std::string> args;
    int code;
    std::string out;
    std::string err;
  };
  const Case cases[] = {
      {{"--help"}, 0, "Usage: testprog [host options]", ""},
      {{"-h"}, 0, "Usage: testprog [host options]", ""},
      {{"--version"}, 0, "testprog 1.0.0\n", ""},
      {{"--video=none", "--keys=0:Esc"}, 2, "", "testprog: --keys: key event '0:Esc'"},
      {{"--video=none", "--speed=2"}, 2, "", "testprog: unknown option --speed"},
  };
  for (const Case& c : cases) {
    bool ran = false;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    const int code = RunWith(c.args, [&](Pc&) { ran = true; });
    const std::string out = testing::internal::GetCapturedStdout();
    const std::string err = testing::internal::GetCapturedStderr();
    // The first word of each case serves as its label in failure messages.
    EXPECT_EQ(code, c.code) << c.args[0];
    EXPECT_FALSE(ran) << c.args[0];
    if (c.out.empty()) {
      EXPECT_EQ(out, "") << c.args[0];
    } else {
      EXPECT_THAT(out, HasSubstr(c.out)) << c.args[0];
    }
    if (c.err.empty()) {
      EXPECT_EQ(err, "") << c.args[0];
    } else {
      EXPECT_THAT(err, HasSubstr(c.err)) << c.args[0];
      EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << c.args[0];
    }
  }
}

// "-h" followed by another word is not taken as a request for help. Both words go to the program
// as its command tail.
TEST(RunProgram, DashHAmongOtherWordsIsTheProgramsOwn) {
  std::string tail;
  EXPECT_EQ(RunWith({"--video=none", "-h", "x"}, [&](Pc& pc) { tail = pc.config().command_tail; }), 0);
  EXPECT_EQ(tail, "-h x");
}

TEST(RunProgram, TheLastWordsOnTheScreenFollowOnStandardOutput) {
  struct Case {
    const char* what;
    std::function<void(Pc&)> program;
    int code;
    std::string out;
  };
  // Teletype text that no presented frame showed is copied to standard output at the end. CR LF
  // becomes LF, code page 437 byte 82h becomes é, BEL is dropped, and a missing line end is added.
  // Text written through standard output passes as it is.
  const Case cases[] = {
      {"Ctrl-Break's mark as the program ends",
       [](Pc& pc) {
         WriteStandardOutput(pc, "first\r\n");
         WaitRetrace(pc);
         for (const char c : std::string_view("^C\r\n")) WriteTeletype(pc, static_cast<std::uint8_t>(c));
         EndProgram(pc, 255);
       },
       255, "first\r\n^C\n"},
      {"text a frame has shown is not repeated",
       [](Pc& pc) {
         for (const char c : std::string_view("shown\r\n")) WriteTeletype(pc, static_cast<std::uint8_t>(c));
         WaitRetrace(pc);
         WaitRetrace(pc);
       },
       0, ""},
      {"code page 437 as Unicode, a line end to finish",
       [](Pc& pc) {
         WaitRetrace(pc);
         for (const char c : std::string_view("\x82\x07\r\nok")) WriteTeletype(pc, static_cast<std::uint8_t>(c));
       },
       0, "\u00e9\nok\n"},
  };
  for (const Case& c : cases) {
    testing::internal::CaptureStdout();
    const int code = RunWith({"--video=none"}, c.program);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), c.out) << c.what;
    EXPECT_EQ(code, c.code) << c.what;
  }
}

TEST(RunProgram, ASignalEndsTheRunWithItsOutputsComplete) {
  const std::string wav = Temp("signal.wav");
  const std::string dro = Temp("signal.dro");
  const std::string trace = Temp("signal.json");
  // --clock=real makes the scheduler keep real time. SIGTERM ends the run with code 128 + 15 while
  // the program is blocked on ReadKey.
  const int code = RunWith({"--video=none", "--clock=real", "--wav=" + wav, "--dro=" + dro, "--trace=" + trace},
                           [](Pc& pc) {
                             pc.PortOut(0x388, 0xB0);
                             pc.PortOut(0x389, 0x31);
                             for (int i = 0; i < 3; ++i) WaitRetrace(pc);
                             std::raise(SIGTERM);
                             // Blocked in a wait for a key that never comes.
                             for (;;) ReadKey(pc);
                           });
  EXPECT_EQ(code, 128 + SIGTERM);

  const std::string sound = e2e::ReadFile(wav);
  ASSERT_GE(sound.size(), 44u);
  // The RIFF size at offset 4 and the data size at offset 40 must both match the file as written.
  // This shows the header was finished after the signal.
  EXPECT_EQ(e2e::LittleEndian32(sound, 4), sound.size() - 8);
  EXPECT_EQ(e2e::LittleEndian32(sound, 40), sound.size() - 44);
  EXPECT_GT(sound.size(), 44u);
  const std::string capture = e2e::ReadFile(dro);
  ASSERT_GE(capture.size(), 26u);
  EXPECT_EQ(capture.substr(0, 8), "DBRAWOPL");
  // The DRO file has a 26-byte header, a codemap whose length is byte 25, and two bytes for each
  // register write; offset 12 counts those writes. A file of exactly that length has no partial
  // entry.
  EXPECT_EQ(capture.size(), 26 + static_cast<std::uint8_t>(capture[25]) + 2 * e2e::LittleEndian32(capture, 12));
  EXPECT_GE(e2e::LittleEndian32(capture, 12), 1u);
  // Three frames at least, more where a busy host made the machine catch up past the third
  // before the program raised the signal; every line whole.
  const std::string lines = e2e::ReadFile(trace);
  EXPECT_GE(std::count(lines.begin(), lines.end(), '\n'), 3);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(), '\n');
  // Every line must end in '}', so no trace line was cut off by the signal.
  for (std::size_t end = lines.find('\n'); end != std::string::npos; end = lines.find('\n', end + 1)) {
    EXPECT_EQ(lines[end - 1], '}') << lines;
  }
}

// Text written to standard output keeps its CR LF as written, and the program's code 7 becomes the
// run's exit code.
TEST(RunProgram, ProgramExitCodeAndStandardOutputPassThrough) {
  testing::internal::CaptureStdout();
  const int code = RunWith({"--video=none"}, [](Pc& pc) {
    WriteStandardOutput(pc, "hello\r\n");
    EndProgram(pc, 7);
  });
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "hello\r\n");
  EXPECT_EQ(code, 7);
}

}  // namespace
}  // namespace vpc::host
