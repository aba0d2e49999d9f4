// --record on the real binaries: each format read back through FFmpeg's libraries, its frames
// compared with the snapshots of the same frames, its timing with the machine's, and the refusals
// and losses every output shares.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <ostream>

#include "platform/host/capture/png.h"
#include "tests/e2e/record_decode.h"
#include "tests/e2e/run.h"

namespace e2e {
namespace {

using ::testing::HasSubstr;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Presented frames come at the start of each vertical retrace, 70.086 a second.
constexpr double kFramePeriod = 900.0 * 449.0 / 28'322'000.0;
constexpr double kFrameRate = 1 / kFramePeriod;

// The delays of a GIF's frames in hundredths of a second, read block by block.
std::vector<int> GifDelays(const std::string& bytes) {
  std::vector<int> delays;
  auto u8 = [&](std::size_t at) { return static_cast<std::uint8_t>(bytes.at(at)); };
  auto skip_table = [&](std::size_t& at, std::uint8_t flags) {
    if ((flags & 0x80) != 0) at += 3u * (1u << ((flags & 7) + 1));
  };
  auto skip_blocks = [&](std::size_t& at) {
    while (u8(at) != 0) at += u8(at) + 1u;
    ++at;
  };
  std::size_t at = 13;
  skip_table(at, u8(10));
  while (at < bytes.size() && u8(at) != 0x3B) {
    if (u8(at) == 0x21) {
      if (u8(at + 1) == 0xF9) delays.push_back(u8(at + 4) | u8(at + 5) << 8);
      at += 2;
      skip_blocks(at);
    } else if (u8(at) == 0x2C) {
      const std::uint8_t flags = u8(at + 9);
      at += 10;
      skip_table(at, flags);
      ++at;  // the LZW code size
      skip_blocks(at);
    } else {
      ADD_FAILURE() << "no GIF block at byte " << at;
      break;
    }
  }
  return delays;
}

struct Format {
  const char* extension;
  const char* video_codec;
  const char* audio_codec;  // empty: no sound
  int width, height;        // of pageview's text mode
};

void PrintTo(const Format& format, std::ostream* out) { *out << format.extension; }

class RecordE2e : public testing::TestWithParam<Format> {};

// pageview scrolls from frame 150 on; the recording and the snapshots of frames before, during
// and after must show the same pictures at the same times.
TEST_P(RecordE2e, FramesAreTheSnapshotsAndTheTimingIsTheMachines) {
  const Format& format = GetParam();
  const std::string program = ProgramPath("pageview");
  ASSERT_FALSE(program.empty());
  const std::string folder = OutputFolder(std::string("RecordE2e.frames") + format.extension);
  const std::string video = folder + "/run" + format.extension;
  constexpr int kFrames = 420;
  const std::vector<int> shots = {40, 200, 400};
  std::vector<std::string> args = {"--video=none", "--max-frames=" + std::to_string(kFrames),
                                   "--keys=150:+Down;170:-Down", "--record=" + video};
  for (const int shot : shots) args.push_back("--snapshot=" + std::to_string(shot) + ":" + folder + "/" +
                                              std::to_string(shot) + ".png");
  const RunResult r = RunBinary(program, args, std::chrono::seconds(120));
  ASSERT_EQ(r.exit_code, 124) << r.err;
  EXPECT_EQ(r.err, "");

  std::vector<double> times;
  // A little into the frame, so that rounding of the container's timestamps cannot matter.
  for (const int shot : shots) times.push_back((shot + 0.5) * kFramePeriod);
  const DecodedRecording decoded = DecodeRecording(video, times);
  ASSERT_TRUE(decoded.ok);
  EXPECT_EQ(decoded.video_codec, format.video_codec);
  EXPECT_EQ(decoded.audio_codec, format.audio_codec);
  EXPECT_EQ(decoded.width, format.width);
  EXPECT_EQ(decoded.height, format.height);
  // From the first frame to the end of the run, to within a frame, picture and sound alike.
  const double length = kFrames * kFramePeriod;
  EXPECT_NEAR(decoded.video_end, length, kFramePeriod);
  if (*format.audio_codec != '\0') {
    EXPECT_EQ(decoded.audio_rate, 48000);
    // The sound encoder fills its last frame (at most 1024 samples) out with silence.
    EXPECT_GE(decoded.audio_end, length - kFramePeriod);
    EXPECT_LE(decoded.audio_end, length + 1024.0 / 48000 + kFramePeriod);
  }
  // Frames that look the same are not encoded again: a page at rest costs nothing.
  EXPECT_LT(decoded.frame_times.size(), static_cast<std::size_t>(kFrames));
  // A player reads the machine's frame rate: from the container and from an H.264 stream's
  // timing. The average of an MP4 counts its frames, fewer than the machine presented.
  if (std::string(format.video_codec) != "gif") {
    EXPECT_NEAR(decoded.base_frame_rate, kFrameRate, 0.01);
    if (std::string(format.extension) != ".mp4") {
      EXPECT_NEAR(decoded.average_frame_rate, kFrameRate, 0.01);
    }
  }
  if (std::string(format.video_codec) == "h264") {
    EXPECT_NEAR(decoded.codec_frame_rate, kFrameRate, 0.01);
  }
  // A file's index comes before its media data, where a player reading it as it comes finds it.
  if (std::string(format.extension) == ".mp4") {
    EXPECT_THAT(TopLevelBoxes(video), testing::ElementsAre("ftyp", "moov", "free", "mdat"));
  }
  ASSERT_EQ(decoded.pictures.size(), shots.size());
  for (std::size_t i = 0; i < shots.size(); ++i) {
    SCOPED_TRACE("frame " + std::to_string(shots[i]));
    const std::optional<vpc::host::Image> snapshot = vpc::host::ReadPng(folder + "/" + std::to_string(shots[i]) + ".png");
    ASSERT_TRUE(snapshot.has_value());
    const PictureDifference d = ComparePictures(decoded.pictures[i], *snapshot);
    EXPECT_LT(d.mean, 4.0);
    EXPECT_LT(d.far_share, 0.01);
  }
}

INSTANTIATE_TEST_SUITE_P(Formats, RecordE2e,
                         testing::Values(Format{".mp4", "h264", "aac", 1440, 1080},
                                         Format{".mkv", "h264", "aac", 1440, 1080},
                                         Format{".webm", "vp9", "opus", 1440, 1080},
                                         Format{".gif", "gif", "", 720, 400}),
                         [](const testing::TestParamInfo<Format>& format) { return std::string(format.param.extension + 1); });

// Mode 13h, its DAC changing as the particles burst: the 4:3 video and the GIF with its
// palettes both show the snapshot's picture.
TEST(RecordE2eGraphics, BurstadInModeThirteen) {
  const std::string program = ProgramPath("burstad");
  ASSERT_FALSE(program.empty());
  const std::string folder = OutputFolder("RecordE2eGraphics");
  for (const std::string extension : {".mp4", ".gif"}) {
    SCOPED_TRACE(extension);
    const std::string video = folder + "/burst" + extension;
    const RunResult r = RunBinary(program, {"--video=none", "--max-frames=200", "--time-of-day=12:00:00.00",
                                            "--snapshot=150:" + folder + "/150.png", "--record=" + video},
                                  std::chrono::seconds(120));
    ASSERT_EQ(r.exit_code, 124) << r.err;
    const DecodedRecording decoded = DecodeRecording(video, {150.5 * kFramePeriod}, 320, 200);
    ASSERT_TRUE(decoded.ok);
    if (extension == ".gif") {
      EXPECT_EQ(decoded.width, 640);
      EXPECT_EQ(decoded.height, 400);
    } else {
      // burstad draws a picture every 12287 microseconds (81.4 a second), but the screen shows
      // one a retrace, 70.09 a second, as in text mode: each differs, and each is in the video.
      EXPECT_NEAR(decoded.average_frame_rate, kFrameRate, 0.01);
      EXPECT_NEAR(decoded.base_frame_rate, kFrameRate, 0.01);
      EXPECT_NEAR(decoded.codec_frame_rate, kFrameRate, 0.01);
      EXPECT_EQ(decoded.frame_times.size(), 200u);
    }
    const std::optional<vpc::host::Image> snapshot = vpc::host::ReadPng(folder + "/150.png");
    ASSERT_TRUE(snapshot.has_value());
    ASSERT_EQ(decoded.pictures.size(), 1u);
    const PictureDifference d = ComparePictures(decoded.pictures[0], *snapshot);
    EXPECT_LT(d.mean, 6.0);
    EXPECT_LT(d.far_share, 0.03);
  }
}

// A GIF counts in hundredths: no frame shorter than two (viewers would slow it down), and the
// delays add up to the run's length, the rounding carried over rather than added up.
TEST(RecordE2eGif, DelaysAddUpToTheRun) {
  const std::string program = ProgramPath("pageview");
  ASSERT_FALSE(program.empty());
  const std::string folder = OutputFolder("RecordE2eGif");
  constexpr int kFrames = 700;
  const RunResult r = RunBinary(program, {"--video=none", "--max-frames=" + std::to_string(kFrames),
                                          "--keys=100:+Down;400:-Down", "--record=" + folder + "/scroll.gif"},
                                std::chrono::seconds(120));
  ASSERT_EQ(r.exit_code, 124) << r.err;
  const std::vector<int> delays = GifDelays(ReadFile(folder + "/scroll.gif"));
  ASSERT_GT(delays.size(), 100u);  // 300 frames of scrolling, every one different
  int total = 0;
  for (const int delay : delays) {
    EXPECT_GE(delay, 2);
    total += delay;
  }
  EXPECT_NEAR(total, kFrames * kFramePeriod * 100, 1.0);
  const DecodedRecording decoded = DecodeRecording(folder + "/scroll.gif");
  EXPECT_EQ(decoded.frame_times.size(), delays.size());
}

TEST(RecordE2eRefusals, BadRecordingsStopBeforeAnythingStarts) {
  const std::string program = ProgramPath("pageview");
  ASSERT_FALSE(program.empty());
  const std::string folder = OutputFolder("RecordE2eRefusals");
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  const Case cases[] = {
      {{"--record=" + folder + "/a.avi"}, "bad value '" + folder + "/a.avi' for --record (expected a file ending in"},
      {{"--record=" + folder + "/.mp4/"}, "bad value"},
      {{"--record=" + folder + "/none/a.mp4"}, "cannot write --record output " + folder + "/none/a.mp4: No such file"},
      {{"--record=" + folder}, "bad value"},
      {{"--record=" + folder + "/same.mkv", "--wav=" + folder + "/same.mkv"}, "the same file as --wav output"},
      {{"--record=" + folder + "/a.gif", "--record=" + folder + "/b.gif"}, "--record is given twice"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"--video=none", "--max-frames=5"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const RunResult r = RunBinary(program, args, std::chrono::seconds(20));
    EXPECT_EQ(r.exit_code, 2) << c.args[0];
    EXPECT_THAT(r.err, HasSubstr(c.err));
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
  }
  EXPECT_TRUE(fs::is_empty(folder));
}

// Where the recording module cannot be loaded (not there, or FFmpeg's libraries are missing) the
// program runs as ever; a recording alone is refused, in one line that names the packages to
// install and why the module was not loaded: at the start for --record, while running for Ctrl+F6.
TEST(RecordE2eWithoutModule, OnlyTheRecordingIsRefused) {
  const std::string program = ProgramPath("pageview");
  ASSERT_FALSE(program.empty());
  const std::string empty = OutputFolder("RecordE2eWithoutModule");
  // The module beside a stand-in libavformat that cannot be loaded.
  const std::string broken = OutputFolder("RecordE2eBrokenLibrary");
  fs::copy_file(fs::path(program).parent_path() / "korventa-record.so", broken + "/korventa-record.so");
  std::ofstream(broken + "/libavformat.so.59").put('\n');
  std::ofstream(broken + "/libavformat.so.60").put('\n');
  std::ofstream(broken + "/libavformat.so.61").put('\n');
  struct Case {
    std::string folder;
    std::string reason;
  };
  const Case cases[] = {{empty, "korventa-record.so: it is in none of " + empty},
                        {broken, "libavformat.so."}};
  const std::string needs = "recording needs FFmpeg's libraries (Debian: libavformat";
  for (const Case& c : cases) {
    const std::vector<std::string> env = {"/usr/bin/env", "KORVENTA_RECORD_DIR=" + c.folder, "LD_LIBRARY_PATH=" + c.folder,
                                          program, "--video=none", "--audio=off", "--max-frames=5"};
    std::vector<std::string> args(env.begin() + 1, env.end());
    EXPECT_EQ(RunBinary(env[0], args, 20s).exit_code, 124) << c.folder << ": a run without a recording";

    args.push_back("--record=" + empty + "/a.mp4");
    const RunResult refused = RunBinary(env[0], args, 20s);
    EXPECT_EQ(refused.exit_code, 2) << c.folder;
    EXPECT_THAT(refused.err, HasSubstr("pageview: --record: cannot record " + empty + "/a.mp4: " + needs));
    EXPECT_THAT(refused.err, HasSubstr(c.reason));
    EXPECT_EQ(std::count(refused.err.begin(), refused.err.end(), '\n'), 1) << refused.err;

    TerminalRun run(program, {"--video=terminal", "--audio=off", "--max-frames=200"},
                    {.environment = {{"TERM", "xterm-256color"},
                                     {"KORVENTA_RECORD_DIR", c.folder.c_str()},
                                     {"LD_LIBRARY_PATH", c.folder.c_str()}},
                     .err_apart = true});
    ASSERT_TRUE(run.started());
    ASSERT_TRUE(run.WaitFor("\x1b[?2026h", 0, 20s)) << "no picture";
    run.Type("\x1b[17;5~");  // Ctrl+F6
    EXPECT_EQ(run.Wait(30s), 124) << c.folder << ": the run goes on to its end";
    EXPECT_THAT(run.err(), HasSubstr("cannot record: cannot write --record output "));
    EXPECT_THAT(run.err(), HasSubstr(needs));
    EXPECT_THAT(run.err(), HasSubstr(c.reason));
    EXPECT_EQ(std::count(run.err().begin(), run.err().end(), '\n'), 1) << run.err();
  }
  EXPECT_TRUE(fs::is_empty(empty));
}

// A disk that fills up: the recording is lost and said to be, removed when the run made it, and
// a file that was there is named as incomplete.
TEST(RecordE2eLoss, AFullDiskLosesTheRecording) {
  const std::string program = ProgramPath("pageview");
  ASSERT_FALSE(program.empty());
  const std::string folder = OutputFolder("RecordE2eLoss");
  auto run = [&](const std::string& path) {
    return RunBinary("/bin/sh",
                     {"-c", "trap '' XFSZ; ulimit -f 64; exec \"$0\" --video=none --max-frames=600 --record=" + path,
                      program},
                     std::chrono::seconds(60));
  };
  const RunResult made = run(folder + "/made.mp4");
  EXPECT_EQ(made.exit_code, 74) << made.err;
  EXPECT_THAT(made.err, HasSubstr("--record: " + folder + "/made.mp4: write failed: File too large; " + folder +
                                  "/made.mp4 removed"));
  EXPECT_FALSE(fs::exists(folder + "/made.mp4"));
  std::ofstream(folder + "/old.mkv") << "old";
  const RunResult kept = run(folder + "/old.mkv");
  EXPECT_EQ(kept.exit_code, 74) << kept.err;
  EXPECT_THAT(kept.err, HasSubstr(folder + "/old.mkv is incomplete"));
}

// To a pipe an MP4 goes in fragments, and plays all the same.
TEST(RecordE2ePipe, AnMp4ToAPipePlays) {
  const std::string program = ProgramPath("pageview");
  ASSERT_FALSE(program.empty());
  const std::string folder = OutputFolder("RecordE2ePipe");
  ASSERT_EQ(::mkfifo((folder + "/pipe.mp4").c_str(), 0600), 0);
  const RunResult r = RunBinary(
      "/bin/sh", {"-c", "cat \"$1/pipe.mp4\" > \"$1/out.mp4\" & \"$0\" --video=none --max-frames=140 --record=\"$1/pipe.mp4\"; s=$?; wait; exit $s",
                  program, folder},
      std::chrono::seconds(60));
  EXPECT_EQ(r.exit_code, 124) << r.err;
  const std::vector<std::string> boxes = TopLevelBoxes(folder + "/out.mp4");
  ASSERT_GE(boxes.size(), 4u);
  EXPECT_THAT(std::vector<std::string>(boxes.begin(), boxes.begin() + 4),
              testing::ElementsAre("ftyp", "moov", "moof", "mdat"));
  const DecodedRecording decoded = DecodeRecording(folder + "/out.mp4", {100.5 * kFramePeriod});
  ASSERT_TRUE(decoded.ok);
  EXPECT_EQ(decoded.video_codec, "h264");
  EXPECT_EQ(decoded.audio_codec, "aac");
  EXPECT_NEAR(decoded.base_frame_rate, kFrameRate, 0.01);
  // Fragments carry no edit list: both streams start with the sound encoder's priming (1024
  // samples), the first picture drawn out over it.
  EXPECT_NEAR(decoded.video_end, 140 * kFramePeriod + 1024.0 / 48000, kFramePeriod);
}

}  // namespace
}  // namespace e2e
