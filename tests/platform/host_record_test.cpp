// Recordings started and stopped while a program runs (the outputs' runtime API), on a machine
// the test drives frame by frame: where the recording starts, what it holds, and what is refused.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/host/capture/outputs.h"
#include "platform/host/capture/record_loader.h"
#include "platform/host/capture/recorder.h"
#include "platform/host/options.h"
#include "platform/host/picture/frame_watch.h"
#include "tests/e2e/record_decode.h"
#include "tests/platform/host_testing.h"

namespace vpc::host {
namespace {

using ::testing::HasSubstr;
namespace fs = std::filesystem;

constexpr Nanos kPeriod = 14'268'000;  // near enough to a frame of the machine
constexpr int kRate = 48000;

std::string Folder(const std::string& name) {
  const std::string path = testing::TempDir() + "host_record_" + std::to_string(::getpid()) + "_" + name;
  fs::remove_all(path);
  fs::create_directories(path);
  return path;
}

// A mode 13h machine whose sound card is the test: each frame brings its samples, a rising tone.
class RecordedMachine : public FakeMachine {
 public:
  RecordedMachine() {
    vga.mode = 0x13;
    for (int i = 0; i < 256; ++i) {
      const auto level = static_cast<std::uint8_t>(i % 64);
      vga.dac()[static_cast<std::size_t>(i)] = Rgb6{level, static_cast<std::uint8_t>(63 - level), 20};
    }
  }
  void ListenToSamples(AudioOutput* output) override { listeners.push_back(output); }

  // Frame `frame`: the sound up to its time, then the outputs see it.
  void Present(Outputs& outputs, std::uint64_t frame) {
    time = static_cast<Nanos>(frame) * kPeriod;
    const auto due = static_cast<std::uint64_t>(MulDiv(time, kRate, 1'000'000'000));
    std::vector<std::int16_t> samples;
    for (; rendered < due; ++rendered) {
      const auto level = static_cast<std::int16_t>((rendered % 100) * 100);
      samples.push_back(level);
      samples.push_back(level);
    }
    for (AudioOutput* output : listeners) output->Samples(samples);
    outputs.Present(PresentedFrame(vga, frame, time, watch.Changed(vga, frame), picture));
  }
  // The left half of the picture in colour `colour`.
  void Paint(std::uint8_t colour) {
    for (std::size_t y = 0; y < 200; ++y) std::fill_n(vga.graphics().begin() + static_cast<std::ptrdiff_t>(y * 320), 160, colour);
  }

  std::vector<AudioOutput*> listeners;
  std::uint64_t rendered = 0;
  FrameWatch watch;
  Image picture;
};

struct RecordedRun {
  HostOptions options;
  Outputs outputs;
  RecordedMachine machine;
  std::string error;

  explicit RecordedRun(const std::string& wav = "") {
    options.wav_path = wav;
    EXPECT_TRUE(outputs.Open(options, kRate, error)) << error;
    outputs.Listen(machine);
    EXPECT_TRUE(outputs.Begin(error)) << error;
  }
};

// Frames 0-9 go by unrecorded; the recording starts at frame 10 and stops at frame 80. It holds
// the three pictures shown meanwhile, each at its own time from frame 10 on, each encoded once,
// and the sound of the same 70 frames.
TEST(Recording, StartedAndStoppedWhileTheProgramRuns) {
  const std::string folder = Folder("runtime");
  for (const std::string extension : {".mkv", ".gif"}) {
    SCOPED_TRACE(extension);
    RecordedRun run;
    const std::string path = folder + "/clip" + extension;
    run.machine.Paint(10);
    for (std::uint64_t frame = 0; frame < 10; ++frame) run.machine.Present(run.outputs, frame);
    EXPECT_FALSE(run.outputs.recording());
    ASSERT_TRUE(run.outputs.StartRecording(path, run.error)) << run.error;
    EXPECT_TRUE(run.outputs.recording());
    for (std::uint64_t frame = 10; frame <= 80; ++frame) {
      if (frame == 30) run.machine.Paint(40);
      if (frame == 60) run.machine.Paint(63);
      run.machine.Present(run.outputs, frame);
    }
    ASSERT_TRUE(run.outputs.StopRecording(run.error)) << run.error;
    EXPECT_FALSE(run.outputs.recording());

    const double period = static_cast<double>(kPeriod) / 1e9;
    const e2e::DecodedRecording decoded =
        e2e::DecodeRecording(path, {5 * period, 25 * period, 55 * period}, kGraphicsWidth, kGraphicsHeight);
    ASSERT_TRUE(decoded.ok);
    // Each picture once; a video shows the last again at the last frame, so that it lasts to the end.
    const bool gif = extension == ".gif";
    ASSERT_EQ(decoded.frame_times.size(), gif ? 3u : 4u);
    if (!gif) {
      EXPECT_NEAR(decoded.frame_times[3], 70 * period, 0.01);
    }
    EXPECT_DOUBLE_EQ(decoded.frame_times[0], 0);
    EXPECT_NEAR(decoded.frame_times[1], 20 * period, 0.01);
    EXPECT_NEAR(decoded.frame_times[2], 50 * period, 0.01);
    EXPECT_NEAR(decoded.video_end, 70 * period, period);
    if (extension == ".mkv") {
      EXPECT_NEAR(decoded.audio_end, 70 * period, period);
    }
    // The left half's colour, frame by frame: DAC 10, 40, 63 (red 10, 40, 63 of 63).
    const int reds[] = {Expand6(10), Expand6(40), Expand6(63)};
    for (std::size_t i = 0; i < 3; ++i) {
      EXPECT_NEAR(decoded.pictures[i].Pixel(80, 100)[0], reds[i], 6) << i;
      EXPECT_NEAR(decoded.pictures[i].Pixel(240, 100)[0], 0, 6) << i;
    }
    std::vector<std::string> problems;
    EXPECT_TRUE(run.outputs.Close(run.machine.time, problems));
    EXPECT_TRUE(problems.empty());
  }
}

TEST(Recording, WhatIsRefusedChangesNothing) {
  const std::string folder = Folder("refused");
  RecordedRun run(folder + "/sound.mkv");  // a WAV, whatever its name
  run.machine.Present(run.outputs, 0);
  std::string error;
  EXPECT_FALSE(run.outputs.StopRecording(error));
  EXPECT_EQ(error, "no recording is running");
  struct Case {
    std::string path;
    std::string error;
  };
  const Case cases[] = {
      {folder + "/clip.avi", "cannot write --record output " + folder + "/clip.avi: the name ends in none of"},
      {folder + "/sound.mkv", "cannot write --record output " + folder + "/sound.mkv: the same file as --wav output"},
      {folder + "/missing/clip.mp4", "cannot write --record output " + folder + "/missing/clip.mp4: No such file"},
  };
  for (const Case& c : cases) {
    EXPECT_FALSE(run.outputs.StartRecording(c.path, error)) << c.path;
    EXPECT_THAT(error, HasSubstr(c.error));
    EXPECT_FALSE(run.outputs.recording());
  }
  ASSERT_TRUE(run.outputs.StartRecording(folder + "/clip.webm", error)) << error;
  EXPECT_FALSE(run.outputs.StartRecording(folder + "/other.webm", error));
  EXPECT_EQ(error, "already recording to " + folder + "/clip.webm");
  for (std::uint64_t frame = 1; frame < 20; ++frame) run.machine.Present(run.outputs, frame);
  // Still running at the end: Close finishes it like any output.
  std::vector<std::string> problems;
  EXPECT_TRUE(run.outputs.Close(run.machine.time, problems));
  EXPECT_TRUE(problems.empty());
  EXPECT_TRUE(e2e::DecodeRecording(folder + "/clip.webm").ok);
  EXPECT_FALSE(fs::exists(folder + "/other.webm"));
  EXPECT_FALSE(fs::exists(folder + "/clip.avi"));
}

// A recording stopped before any frame came holds nothing: it is lost, and the file this run
// made is gone; Close reports it again, so the run's exit code says so.
TEST(Recording, OneWithoutFramesIsLost) {
  const std::string folder = Folder("empty");
  RecordedRun run;
  std::string error;
  ASSERT_TRUE(run.outputs.StartRecording(folder + "/clip.mp4", error)) << error;
  EXPECT_FALSE(run.outputs.StopRecording(error));
  EXPECT_EQ(error, "--record: " + folder + "/clip.mp4: no frame was presented while recording; " + folder +
                       "/clip.mp4 removed");
  EXPECT_FALSE(fs::exists(folder + "/clip.mp4"));
  std::vector<std::string> problems;
  EXPECT_FALSE(run.outputs.Close(0, problems));
  EXPECT_THAT(problems, testing::ElementsAre(error));
}

// An MP4 file has its index (moov) before its media data: the muxer moves the data up at the end
// to make room for it. When that last pass cannot be completed (here the file may not grow to its
// whole length), the recording is lost like any that cannot be written, and the file left has no
// index: it never looks whole.
TEST(Recording, AnMp4FileHasItsIndexFirstOrIsLost) {
  const std::string folder = Folder("faststart");
  const auto record = [](const std::string& path) {
    RecordedRun run;
    std::string error;
    if (!run.outputs.StartRecording(path, error)) return error;
    for (std::uint64_t frame = 0; frame < 40; ++frame) {
      run.machine.Paint(static_cast<std::uint8_t>(frame * 5));
      run.machine.Present(run.outputs, frame);
    }
    return run.outputs.StopRecording(error) ? std::string() : error;
  };
  const std::string whole = folder + "/whole.mp4";
  ASSERT_EQ(record(whole), "");
  EXPECT_THAT(e2e::TopLevelBoxes(whole), testing::ElementsAre("ftyp", "moov", "free", "mdat"));
  EXPECT_TRUE(e2e::DecodeRecording(whole).ok);

  const std::string cut = folder + "/cut.mp4";
  std::ofstream(cut) << "a file from before";
  const std::string err = StderrWithFileLimit(fs::file_size(whole) - 1, [&] {
    const std::string error = record(cut);
    std::fprintf(stderr, "%s", error.c_str());
  });
  EXPECT_EQ(err, "--record: " + cut + ": write failed: File too large; " + cut + " is incomplete");
  EXPECT_THAT(e2e::TopLevelBoxes(cut), testing::Not(testing::Contains("moov")));
  EXPECT_FALSE(e2e::DecodeRecording(cut).ok);
}

TEST(Recording, FormatsByExtension) {
  EXPECT_EQ(RecordFormatOf("a.mp4"), RecordFormat::kMp4);
  EXPECT_EQ(RecordFormatOf("dir/A.MKV"), RecordFormat::kMkv);
  EXPECT_EQ(RecordFormatOf("x.webm"), RecordFormat::kWebm);
  EXPECT_EQ(RecordFormatOf("x.Gif"), RecordFormat::kGif);
  for (const char* path : {"x.avi", "mp4", "dir/.mp4/", "x.mp4.txt", ""}) EXPECT_FALSE(RecordFormatOf(path)) << path;
  for (const char* path : {"a.mp4", "a.mkv", "a.webm", "a.gif"}) EXPECT_EQ(RecordProblem(path), "") << path;
  EXPECT_EQ(RecordPictureSize(RecordFormat::kMp4, 320, 200).width, 1440);
  EXPECT_EQ(RecordPictureSize(RecordFormat::kGif, 320, 200).width, 640);
  EXPECT_EQ(RecordPictureSize(RecordFormat::kGif, 720, 400).height, 400);
}

}  // namespace
}  // namespace vpc::host
