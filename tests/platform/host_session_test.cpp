// The session between the machine and a front end: which frames are shown, when the person's
// keys reach the keyboard, how the person's requests end the program, and the host's own keys:
// screenshots, recordings, the pause, the sound, and the notes that say what they did.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <SDL.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "platform/host/capture/png.h"
#include "platform/host/session.h"
#include "platform/host/stop_signals.h"
#include "platform/pc.h"
#include "tests/platform/host_testing.h"

namespace vpc::host {
namespace {

using ::testing::HasSubstr;

constexpr KeyCode kEscKey{0x01, false};

// A front end that reports what the test gives it and counts the pictures it is asked to show.
class FakeFrontEnd : public FrontEnd {
 public:
  bool Open(std::string&) override { return true; }
  void Poll(Nanos now, FrontEndInput& input) override {
    polled_at.push_back(now);
    if (on_poll) on_poll();
    input.keys = next.keys;
    input.actions = next.actions;
    input.redraw = next.redraw;
    input.closed = next.closed;
    input.interrupted = next.interrupted;
    next.Clear();
    if (!script.empty()) {
      next = script.front();
      script.pop_front();
    }
  }
  void Show(const PresentedFrame& frame) override {
    ++shown;
    last_blink_on = frame.blink_on();
  }
  void ShowNote(const std::string& note) override { notes.push_back(note); }
  void Stop() override {}
  bool headless() const override { return is_headless; }

  FrontEndInput next;                // what the next Poll reports
  std::deque<FrontEndInput> script;  // what the Polls after it report, one each
  std::function<void()> on_poll;
  std::vector<Nanos> polled_at;
  int shown = 0;
  bool last_blink_on = false;
  bool is_headless = false;
  std::vector<std::string> notes;  // as shown, one after the other
};

// The host's clock as a test runs it: a sleep moves it on at once, and the time left out of it
// takes it back.
class FakeClock : public HostClock {
 public:
  Nanos Now() override { return now; }
  void Sleep(Nanos duration) override {
    sleeps.push_back(duration);
    now += duration;
  }
  void Skip(Nanos paused) override {
    skipped += paused;
    now -= paused;
  }

  Nanos now = 5'000'000'000;
  std::vector<Nanos> sleeps;
  Nanos skipped = 0;
};

FrontEndInput Actions(std::vector<HostAction> actions) {
  FrontEndInput input;
  input.actions = std::move(actions);
  return input;
}

struct Fixture {
  HostOptions options;
  FakeFrontEnd front_end;
  Outputs outputs;
  FakeMachine machine;

  Fixture() { options.audio = false; }

  // Presents frame `frame` at the start of its retrace, as the machine would; the exit code when
  // the session ended the program there, else -1.
  int Present(Session& session, std::uint64_t frame) {
    machine.time = RetraceStart(frame);
    machine.host_elapsed = machine.time;
    machine.next_present = RetraceStart(frame + 1);
    try {
      session.Present(machine, frame);
    } catch (const ProgramEnd& end) {
      return end.code;
    }
    return -1;
  }
};

// A fresh folder, the current one for the test; the one before comes back after it.
class ScopedFolder {
 public:
  ScopedFolder() {
    std::string pattern = testing::TempDir() + "session_test_XXXXXX";
    path_ = ::mkdtemp(pattern.data()) != nullptr ? pattern : "";
    before_ = std::filesystem::current_path();
    std::filesystem::current_path(path_);
  }
  ~ScopedFolder() {
    std::filesystem::current_path(before_);
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
  std::filesystem::path before_;
};

std::string ReadFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

void WriteFile(const std::string& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

TEST(Session, ShowsAFrameThatIsDueAndLooksDifferent) {
  Fixture f;
  f.machine.clock_kind = ClockKind::kReal;
  Session session(f.options, "testprog", f.front_end, f.outputs);
  std::string error;
  ASSERT_TRUE(session.Start(f.machine, error));

  f.Present(session, 0);
  EXPECT_EQ(f.front_end.shown, 1);  // the first picture
  f.Present(session, 1);
  EXPECT_EQ(f.front_end.shown, 1);  // nothing changed

  // The host fell behind: the next frame is due already, so this one is left out.
  f.machine.vga.text()[0] = 'x';
  f.machine.time = RetraceStart(2);
  f.machine.host_elapsed = RetraceStart(3);
  f.machine.next_present = RetraceStart(3);
  session.Present(f.machine, 2);
  EXPECT_EQ(f.front_end.shown, 1);
  f.Present(session, 3);
  EXPECT_EQ(f.front_end.shown, 2);  // caught up: the change is shown

  // A front end that lost its picture has the next frame shown whole, changed or not.
  f.front_end.next.redraw = true;
  f.Present(session, 4);
  EXPECT_EQ(f.front_end.shown, 3);

  // The picture carries its frame's blink phase.
  f.machine.vga.text()[1] = 0x87;
  f.Present(session, 16);
  EXPECT_EQ(f.front_end.shown, 4);
  EXPECT_FALSE(f.front_end.last_blink_on);

  // Nothing is drawn for the front end that shows nothing.
  Fixture headless;
  headless.front_end.is_headless = true;
  Session quiet(headless.options, "testprog", headless.front_end, headless.outputs);
  headless.Present(quiet, 0);
  EXPECT_EQ(headless.front_end.shown, 0);
}

TEST(Session, ThePersonsKeysReachTheKeyboardAsTheRetraceEnds) {
  Fixture f;
  f.options.keys = {{2, kEscKey, true}};
  Session session(f.options, "testprog", f.front_end, f.outputs);

  f.front_end.next.keys = {{InputKey::Kind::kDown, {0x48, true}}};
  f.Present(session, 1);
  EXPECT_EQ(f.front_end.polled_at.back(), RetraceEnd(1));
  EXPECT_EQ(f.machine.keyboard.NextEventTime(), RetraceEnd(1));  // E0 48 waits for the retrace's end
  EXPECT_TRUE(f.machine.keyboard.IsDown({0x48, true}));

  // A scripted key goes down at the start of its frame.
  f.machine.keyboard = KeyboardController{};
  f.Present(session, 2);
  EXPECT_EQ(f.machine.keyboard.NextEventTime(), RetraceStart(2));
  EXPECT_TRUE(f.machine.keyboard.IsDown(kEscKey));
}

TEST(Session, ThePersonOrTheFrameLimitEndsTheProgram) {
  struct Case {
    const char* what;
    bool closed, interrupted;
    int code;
  };
  const Case cases[] = {
      {"closed", true, false, 0},
      {"interrupted twice", false, true, kInterruptedCode},
      {"at the frame limit", false, false, kStoppedByFrameLimit},
  };
  for (const Case& c : cases) {
    Fixture f;
    f.options.max_frames = 5;
    Session session(f.options, "testprog", f.front_end, f.outputs);
    EXPECT_EQ(f.Present(session, 3), -1) << c.what;
    f.front_end.next.closed = c.closed;
    f.front_end.next.interrupted = c.interrupted;
    EXPECT_EQ(f.Present(session, c.closed || c.interrupted ? 4 : 5), c.code) << c.what;
  }
}

TEST(Session, AnUnattendedRunOnTheVirtualClockStopsAfterTenMinutes) {
  // The first frame presented ten minutes or more after frame `from`.
  auto ten_minutes_after = [](std::uint64_t from) {
    std::uint64_t frame = from;
    while (RetraceStart(frame) - RetraceStart(from) < kUnattendedLimit) ++frame;
    return frame;
  };
  // From the start, which counts as a key: frame 0 comes a retrace after it.
  std::uint64_t limit_frame = 0;
  while (RetraceStart(limit_frame) < kUnattendedLimit) ++limit_frame;
  struct Case {
    const char* what;
    std::optional<std::uint64_t> max_frames;
    std::vector<KeyEvent> keys;
    ClockKind clock;
    std::uint64_t frame;  // presented without an end before it
    int code;             // at that frame
  };
  const Case cases[] = {
      {"no script", std::nullopt, {}, ClockKind::kVirtual, limit_frame, kStoppedByFrameLimit},
      {"its last key ten minutes back", std::nullopt, {{100, kEscKey, true}}, ClockKind::kVirtual,
       ten_minutes_after(100), kStoppedByFrameLimit},
      {"a key still to come", std::nullopt, {{limit_frame + 50, kEscKey, true}}, ClockKind::kVirtual, limit_frame, -1},
      {"--max-frames=0", 0, {}, ClockKind::kVirtual, limit_frame, -1},
      {"a frame limit of its own", limit_frame + 10, {}, ClockKind::kVirtual, limit_frame, -1},
      {"the real clock", std::nullopt, {}, ClockKind::kReal, limit_frame, -1},
  };
  for (const Case& c : cases) {
    Fixture f;
    f.options.max_frames = c.max_frames;
    f.options.keys = c.keys;
    f.machine.clock_kind = c.clock;
    f.front_end.is_headless = true;
    Session session(f.options, "testprog", f.front_end, f.outputs);
    for (std::uint64_t frame = 0; frame < c.frame; frame += 25) ASSERT_EQ(f.Present(session, frame), -1) << c.what;
    // Frames are presented one by one from the script's last key on.
    for (std::uint64_t frame = c.frame - 30; frame < c.frame; ++frame) ASSERT_EQ(f.Present(session, frame), -1);
    testing::internal::CaptureStderr();
    EXPECT_EQ(f.Present(session, c.frame), c.code) << c.what;
    const std::string err = testing::internal::GetCapturedStderr();
    if (c.code == kStoppedByFrameLimit) {
      EXPECT_THAT(err, HasSubstr("testprog: stopped after 10 minutes of machine time")) << c.what;
      EXPECT_THAT(err, HasSubstr("--max-frames")) << c.what;
      EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << c.what;
    } else {
      EXPECT_EQ(err, "") << c.what;
    }
  }
}

TEST(Session, ASignalEndsTheProgramAtTheNextFrameOrWhenItWakesTheMachine) {
  for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
    Fixture f;
    Session session(f.options, "testprog", f.front_end, f.outputs);
    StopSignals stop_signals;
    EXPECT_EQ(f.Present(session, 0), -1);
    std::raise(signal);
    EXPECT_EQ(PendingStopSignal(), signal);
    EXPECT_EQ(f.Present(session, 1), 128 + signal);
    EXPECT_EQ(f.front_end.polled_at.size(), 1u) << "the program ends before the front end is asked again";
    try {
      session.Woken(f.machine);
      ADD_FAILURE() << "not ended when woken";
    } catch (const ProgramEnd& end) {
      EXPECT_EQ(end.code, 128 + signal);
    }
  }
  EXPECT_EQ(PendingStopSignal(), 0);  // the handlers are gone with the object
}

// Counts how the machine calls the host between and at frames.
class CountingSink : public FrameSink {
 public:
  void Present(MachineView&, std::uint64_t) override { ++presented; }
  void Woken(MachineView&) override {
    ++woken;
    throw ProgramEnd{9};
  }
  int presented = 0;
  int woken = 0;
};

TEST(Session, TheHostWakesAMachineBlockedInAWait) {
  int wake[2];
  ASSERT_EQ(::pipe(wake), 0);
  PcConfig config;
  config.clock = ClockKind::kReal;
  Pc pc(config);
  CountingSink sink;
  pc.SetFrameSink(&sink);
  pc.SetWake(wake[0]);
  ASSERT_EQ(::write(wake[1], "x", 1), 1);
  // Twenty waits on the real clock take a quarter of a second unless the host breaks in.
  const int code = pc.Run([](Pc& machine) {
    for (int i = 0; i < 20; ++i) machine.WaitForEvent();
  });
  EXPECT_EQ(code, 9);
  EXPECT_EQ(sink.woken, 1);
  ::close(wake[0]);
  ::close(wake[1]);
}

// A front end that shows pictures on the real clock, as a window would, for the sound.
struct SoundFixture : Fixture {
  SoundFixture() {
    options.audio = true;
    machine.clock_kind = ClockKind::kReal;
  }
  void WriteCard(Nanos when) {
    for (RegisterListener& listener : machine.register_listeners) listener(when, 0xB0, 0x31);
  }
};

TEST(Session, TheAudioDeviceOpensAtTheProgramsFirstSound) {
  // SDL's stand-in device: opening it succeeds with no sound hardware.
  ScopedEnv driver("SDL_AUDIODRIVER", "dummy");
  SoundFixture f;
  Session session(f.options, "testprog", f.front_end, f.outputs);
  std::string error;
  testing::internal::CaptureStderr();
  ASSERT_TRUE(session.Start(f.machine, error));
  f.Present(session, 0);
  EXPECT_EQ(SDL_WasInit(SDL_INIT_AUDIO), 0u) << "a program that has not played opens no device";
  f.WriteCard(RetraceEnd(0));
  EXPECT_NE(SDL_WasInit(SDL_INIT_AUDIO), 0u);
  f.WriteCard(RetraceEnd(0) + 1000);
  session.Stop(f.machine);
  EXPECT_EQ(SDL_WasInit(SDL_INIT_AUDIO), 0u);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST(Session, NoSoundIsOneNoticeNamingTheWayOutOnlyOnceTheProgramPlays) {
  ScopedEnv driver("SDL_AUDIODRIVER", "no-such-driver");
  struct Case {
    const char* what;
    std::string video;
    bool headless;
    ClockKind clock;
    const char* why;
  };
  const Case cases[] = {
      {"no device", "window", false, ClockKind::kReal, "no audio device ("},
      {"headless", "none", true, ClockKind::kReal, "without a window or terminal"},
      {"virtual clock", "window", false, ClockKind::kVirtual, "on the virtual clock"},
  };
  for (const Case& c : cases) {
    SoundFixture f;
    f.options.video = c.video;
    f.front_end.is_headless = c.headless;
    f.machine.clock_kind = c.clock;
    Session session(f.options, "testprog", f.front_end, f.outputs);
    std::string error;
    testing::internal::CaptureStderr();
    ASSERT_TRUE(session.Start(f.machine, error));
    f.Present(session, 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << c.what;
    testing::internal::CaptureStderr();
    f.WriteCard(RetraceEnd(0));
    f.WriteCard(RetraceEnd(0) + 1000);
    session.Stop(f.machine);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_THAT(err, HasSubstr("testprog: no sound: ")) << c.what;
    EXPECT_THAT(err, HasSubstr(c.why)) << c.what;
    EXPECT_THAT(err, HasSubstr("--wav=FILE")) << c.what;
    EXPECT_THAT(err, HasSubstr("--audio=off")) << c.what;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << c.what;
  }

  // While the picture fills the terminal the notice waits for the terminal's return.
  SoundFixture f;
  f.options.video = "terminal";
  Session session(f.options, "testprog", f.front_end, f.outputs);
  std::string error;
  ASSERT_TRUE(session.Start(f.machine, error));
  testing::internal::CaptureStderr();
  f.WriteCard(RetraceEnd(0));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  testing::internal::CaptureStderr();
  session.Stop(f.machine);
  EXPECT_THAT(testing::internal::GetCapturedStderr(), HasSubstr("testprog: no sound: "));
}

// --- The host's own keys ----------------------------------------------------------------------

TEST(SessionHotkeys, AScreenshotIsTheFrameAsSnapshotWritesItUnderTheFirstFreeNumber) {
  ScopedFolder folder;
  WriteFile("testprog-0001.png", "someone else's");
  WriteFile("testprog-0002.mp4", "a recording of before");
  Fixture f;
  f.options.snapshots = {{16, "snapshot.png"}};
  std::string error;
  ASSERT_TRUE(f.outputs.Open(f.options, 48000, error)) << error;
  ASSERT_TRUE(f.outputs.Begin(error)) << error;
  FakeClock clock;
  Session session(f.options, "testprog", f.front_end, f.outputs);
  session.set_clock(clock);
  // A blinking cell, off in frame 16: the screenshot has its frame's blink phase.
  f.machine.vga.text()[0] = 'K';
  f.machine.vga.text()[1] = 0x8F;
  f.front_end.next = Actions({HostAction::kScreenshot});
  f.Present(session, 16);
  f.front_end.next = Actions({HostAction::kScreenshot});
  f.Present(session, 17);
  std::vector<std::string> problems;
  ASSERT_TRUE(f.outputs.Close(f.machine.time, problems));

  const std::string snapshot = ReadFile("snapshot.png");
  ASSERT_FALSE(snapshot.empty());
  EXPECT_EQ(ReadFile("testprog-0003.png"), snapshot);
  const std::optional<Image> next = ReadPng("testprog-0004.png");
  ASSERT_TRUE(next.has_value());
  EXPECT_EQ(next->width, 720);
  EXPECT_EQ(ReadFile("testprog-0001.png"), "someone else's");
  EXPECT_EQ(ReadFile("testprog-0002.mp4"), "a recording of before");
  EXPECT_THAT(f.front_end.notes, testing::ElementsAre("screenshot testprog-0003.png", "screenshot testprog-0004.png"));
  EXPECT_EQ(f.machine.keyboard.NextEventTime(), kForever) << "the program saw a key";
}

TEST(SessionHotkeys, AScreenshotThatCannotBeWrittenSaysWhyAndLeavesNothing) {
  ScopedFolder folder;
  std::filesystem::create_directory("gone");
  std::filesystem::current_path("gone");
  std::filesystem::remove(folder.path() + "/gone");
  Fixture f;
  FakeClock clock;
  Session session(f.options, "testprog", f.front_end, f.outputs);
  session.set_clock(clock);
  f.front_end.next = Actions({HostAction::kScreenshot});
  testing::internal::CaptureStderr();
  EXPECT_EQ(f.Present(session, 0), -1);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err, "testprog: no screenshot: testprog-0001.png: No such file or directory\n");
  EXPECT_THAT(f.front_end.notes, testing::ElementsAre("no screenshot: testprog-0001.png: No such file or directory"));
  std::filesystem::current_path(folder.path());
  EXPECT_TRUE(std::filesystem::is_empty(folder.path()));
}

// Glyphs, colours and cells of every kind: the screen's PNG and video frames are larger than what
// the C library buffers, so that the file is written to while they are encoded.
void FillScreen(Vga& vga, std::uint32_t seed) {
  auto next = [&seed] {
    seed = seed * 1664525u + 1013904223u;
    return static_cast<std::uint8_t>(seed >> 24);
  };
  for (std::uint8_t& byte : vga.text().first(80 * 25 * 2)) byte = next();
  for (std::uint8_t& byte : vga.font()) byte = next();
  for (Rgb6& colour : vga.dac()) colour = {static_cast<std::uint8_t>(next() & 63), static_cast<std::uint8_t>(next() & 63),
                                           static_cast<std::uint8_t>(next() & 63)};
  for (std::uint8_t& entry : vga.attribute_palette()) entry = next();
}

// On a full disk the screenshot's note and message give the system's reason, and no file is left.
TEST(SessionHotkeys, AScreenshotOnAFullDiskSaysWhy) {
  ScopedFolder folder;
  const std::string err = StderrWithFileLimit(0, [] {
    Fixture f;
    FakeClock clock;
    Session session(f.options, "testprog", f.front_end, f.outputs);
    session.set_clock(clock);
    FillScreen(f.machine.vga, 1);
    f.front_end.next = Actions({HostAction::kScreenshot});
    f.Present(session, 0);
    for (const std::string& note : f.front_end.notes) std::fprintf(stderr, "note: %s\n", note.c_str());
  });
  EXPECT_EQ(err,
            "testprog: no screenshot: testprog-0001.png: File too large\n"
            "note: no screenshot: testprog-0001.png: File too large\n");
  EXPECT_TRUE(std::filesystem::is_empty(folder.path()));
}

// A recording lost to a full disk is the note of the key that stopped it, and one line on stderr
// when the run ends, with the other outputs (as the host prints them).
TEST(SessionHotkeys, ARecordingLostToAFullDiskIsReportedOnce) {
  ScopedFolder folder;
  const std::string err = StderrWithFileLimit(4096, [] {
    Fixture f;
    std::string error;
    if (!f.outputs.Open(f.options, 48000, error)) return;
    f.outputs.Listen(f.machine);
    if (!f.outputs.Begin(error)) return;
    FakeClock clock;
    Session session(f.options, "testprog", f.front_end, f.outputs);
    session.set_clock(clock);
    f.front_end.next = Actions({HostAction::kRecord});
    f.Present(session, 0);
    for (std::uint32_t frame = 1; frame < 10; ++frame) {
      FillScreen(f.machine.vga, frame);
      f.Present(session, frame);
    }
    f.front_end.next = Actions({HostAction::kRecord});
    f.Present(session, 10);
    std::vector<std::string> problems;
    f.outputs.Close(f.machine.time, problems);
    for (const std::string& problem : problems) std::fprintf(stderr, "testprog: %s\n", problem.c_str());
    for (const std::string& note : f.front_end.notes) std::fprintf(stderr, "note: %s\n", note.c_str());
  });
  const std::string lost = "--record: testprog-0001.mp4: write failed: File too large; testprog-0001.mp4 removed";
  EXPECT_EQ(err, "testprog: " + lost + "\nnote: recording testprog-0001.mp4\nnote: recording failed: " + lost + "\n");
  EXPECT_TRUE(std::filesystem::is_empty(folder.path()));
}

TEST(SessionHotkeys, ScreenshotsAndRecordingsShareOneSequenceOfNumbers) {
  ScopedFolder folder;
  WriteFile("prog-0001.mp4", "");
  WriteFile("prog-0003.png", "");
  std::filesystem::create_symlink("nowhere", "prog-0005.png");  // a dangling link takes its number too
  CaptureNames names("prog");
  std::string path, error;
  EXPECT_TRUE(names.CreatePicture(path, error) != nullptr) << error;
  EXPECT_EQ(path, "prog-0002.png");
  EXPECT_EQ(names.NextRecording(error), "prog-0004.mp4");
  EXPECT_TRUE(names.CreatePicture(path, error) != nullptr) << error;
  EXPECT_EQ(path, "prog-0006.png");
  EXPECT_EQ(ReadFile("prog-0003.png"), "");
  EXPECT_EQ(names.Name(12345, "png"), "prog-12345.png");
}

TEST(SessionHotkeys, ANoteShowsForASecondAndThePictureIsNotDrawnForIt) {
  ScopedFolder folder;
  Fixture f;
  FakeClock clock;
  Session session(f.options, "testprog", f.front_end, f.outputs);
  session.set_clock(clock);
  f.Present(session, 0);
  const int shown = f.front_end.shown;
  f.front_end.next = Actions({HostAction::kScreenshot});
  f.Present(session, 1);
  EXPECT_THAT(f.front_end.notes, testing::ElementsAre("screenshot testprog-0001.png"));
  clock.now += Session::kNoteTime - 1;
  f.Present(session, 2);
  EXPECT_EQ(f.front_end.notes.size(), 1u);
  // A second note takes the place of the first, for a second of its own.
  f.front_end.next = Actions({HostAction::kVolumeUp});  // with --audio=off
  f.Present(session, 3);
  clock.now += Session::kNoteTime - 1;
  f.Present(session, 4);
  clock.now += 1;
  f.Present(session, 5);
  EXPECT_THAT(f.front_end.notes, testing::ElementsAre("screenshot testprog-0001.png", "no sound (--audio=off)", ""));
  EXPECT_EQ(f.front_end.shown, shown);

  // A note made while paused lasts a second of the person's time too, though the host's clock
  // leaves the pause out.
  f.front_end.notes.clear();
  f.front_end.next = Actions({HostAction::kPause});
  f.front_end.script = {Actions({HostAction::kMute}), FrontEndInput{}, Actions({HostAction::kPause})};
  f.Present(session, 6);  // the note made a poll into the pause, which lasts three
  EXPECT_THAT(f.front_end.notes, testing::ElementsAre("paused", "no sound (--audio=off)"));
  clock.now += Session::kNoteTime - 2 * Session::kPausePoll - 1;
  f.Present(session, 7);
  EXPECT_EQ(f.front_end.notes.size(), 2u);
  clock.now += 1;
  f.Present(session, 8);
  EXPECT_EQ(f.front_end.notes.back(), "");
}

// The pause holds the session at the frame it came in: the machine cannot run meanwhile. The
// front end is asked for input at a modest rate, its picture is drawn again when lost, and the
// clock leaves out the time paused.
TEST(SessionHotkeys, APauseHoldsTheMachineAtItsFrameUntilThePauseKeyComesAgain) {
  constexpr KeyCode kDownKey{0x50, true};
  Fixture f;
  f.machine.clock_kind = ClockKind::kReal;
  FakeClock clock;
  Session session(f.options, "testprog", f.front_end, f.outputs);
  session.set_clock(clock);
  f.front_end.next.keys = {{InputKey::Kind::kDown, kDownKey}};  // held since before the pause
  f.Present(session, 9);
  ASSERT_TRUE(f.machine.keyboard.IsDown(kDownKey));
  EXPECT_EQ(f.front_end.shown, 1);

  f.front_end.next = Actions({HostAction::kPause});
  FrontEndInput lost;
  lost.redraw = true;
  FrontEndInput esc;
  esc.keys = {{InputKey::Kind::kDown, kEscKey}};
  f.front_end.script = {FrontEndInput{}, lost, esc, Actions({HostAction::kVolumeDown})};
  const std::size_t polls_to_resume = 4 + Session::kNoteTime / Session::kPausePoll + 5;
  while (f.front_end.script.size() < polls_to_resume - 1) f.front_end.script.emplace_back();
  f.front_end.script.push_back(Actions({HostAction::kPause}));
  const Nanos paused_at = clock.now;
  EXPECT_EQ(f.Present(session, 10), -1);

  EXPECT_EQ(clock.sleeps, std::vector<Nanos>(polls_to_resume, Session::kPausePoll));
  EXPECT_GE(Session::kPausePoll, 10'000'000) << "no busy wait";
  EXPECT_LE(Session::kPausePoll, 50'000'000) << "the window answers promptly";
  EXPECT_EQ(clock.skipped, static_cast<Nanos>(polls_to_resume) * Session::kPausePoll);
  EXPECT_EQ(clock.now, paused_at);
  EXPECT_EQ(f.front_end.shown, 3);  // the paused frame as the pause starts, and once more when lost
  EXPECT_THAT(f.front_end.notes, testing::ElementsAre("paused", "no sound (--audio=off)", "paused", ""));
  // Times given the front end go on through the pause, and on from there after it.
  ASSERT_EQ(f.front_end.polled_at.size(), 2 + polls_to_resume);
  EXPECT_TRUE(std::is_sorted(f.front_end.polled_at.begin(), f.front_end.polled_at.end()));
  EXPECT_EQ(f.front_end.polled_at.back(), RetraceEnd(10) + clock.skipped);
  f.Present(session, 11);
  EXPECT_EQ(f.front_end.polled_at.back(), RetraceEnd(11) + clock.skipped);
  // The key pressed while paused never reached the program; the one held came up.
  EXPECT_FALSE(f.machine.keyboard.IsDown(kEscKey));
  EXPECT_FALSE(f.machine.keyboard.IsDown(kDownKey));

  // Closing the window, Ctrl+C twice or a signal end the program while paused, the time paused
  // left out all the same.
  for (const int how : {0, 1, 2}) {
    Fixture g;
    FakeClock other;
    Session paused(g.options, "testprog", g.front_end, g.outputs);
    paused.set_clock(other);
    StopSignals stop_signals;
    g.front_end.next = Actions({HostAction::kPause});
    FrontEndInput end;
    end.closed = how == 0;
    end.interrupted = how == 1;
    g.front_end.script = {FrontEndInput{}, FrontEndInput{}, end};
    if (how == 2) {
      g.front_end.on_poll = [&] {
        if (g.front_end.polled_at.size() == 3) std::raise(SIGTERM);
      };
    }
    EXPECT_EQ(g.Present(paused, 0), how == 0 ? 0 : how == 1 ? kInterruptedCode : 128 + SIGTERM) << how;
    EXPECT_EQ(other.skipped, 3 * Session::kPausePoll) << how;
  }
}

// On the real clock the machine stands still while paused, and goes on from where it stopped:
// it does not race through the time paused.
TEST(SessionHotkeys, OnTheRealClockTheMachineGoesOnWhereItStoppedWithoutCatchingUp) {
  PcConfig config;
  config.clock = ClockKind::kReal;
  Pc pc(config);
  MachineView& machine = pc.view();
  HostOptions options;
  options.audio = false;
  options.max_frames = 30;
  FakeFrontEnd front_end;
  Outputs outputs;
  Session session(options, "testprog", front_end, outputs);
  pc.SetFrameSink(&session);
  constexpr int kPausePolls = 16;  // 0.4 s
  for (int i = 0; i < 4; ++i) front_end.script.emplace_back();
  front_end.script.push_back(Actions({HostAction::kPause}));
  for (int i = 1; i < kPausePolls; ++i) front_end.script.emplace_back();
  front_end.script.push_back(Actions({HostAction::kPause}));
  std::vector<Nanos> machine_time, ahead;  // at each poll: the machine's time, and how far the host is ahead of it
  front_end.on_poll = [&] {
    machine_time.push_back(machine.now());
    ahead.push_back(machine.HostElapsed() - machine.now());
  };
  const int code = pc.Run([](Pc& running) {
    for (;;) running.WaitForEvent();
  });
  EXPECT_EQ(code, kStoppedByFrameLimit);
  ASSERT_GE(machine_time.size(), 6u + kPausePolls);
  // Polls 6 to 5 + kPausePolls came while paused.
  for (std::size_t i = 6; i <= 5 + kPausePolls; ++i) EXPECT_EQ(machine_time[i], machine_time[5]) << i;
  for (std::size_t i = 6 + kPausePolls; i < ahead.size(); ++i) {
    EXPECT_LT(ahead[i], 150'000'000) << "frame " << i - kPausePolls << " came late by the pause";
  }
}

// Sound off and on and the volume in tenths.
TEST(SessionHotkeys, TheVolumeGoesInTenthsAndMuteComesBackToIt) {
  Fixture f;
  f.options.audio = true;
  FakeClock clock;
  Session session(f.options, "testprog", f.front_end, f.outputs);
  session.set_clock(clock);
  using A = HostAction;
  f.front_end.next = Actions({A::kVolumeDown, A::kVolumeDown, A::kMute, A::kMute, A::kMute, A::kVolumeUp});
  f.Present(session, 0);
  f.front_end.next = Actions(std::vector<HostAction>(12, A::kVolumeDown));
  f.Present(session, 1);
  f.front_end.next = Actions({A::kVolumeUp});
  f.Present(session, 2);
  std::vector<std::string> notes = f.front_end.notes;
  ASSERT_EQ(notes.size(), 16u);  // a note the same as the one shown only shows longer
  EXPECT_THAT(std::vector<std::string>(notes.begin(), notes.begin() + 7),
              testing::ElementsAre("volume 90%", "volume 80%", "muted", "unmuted, volume 80%", "muted",
                                   "unmuted, volume 90%", "volume 80%"));
  EXPECT_EQ(notes[14], "volume 0%");
  EXPECT_EQ(notes[15], "volume 10%");
}

// Ctrl+F6 starts a recording in the next free number and stops it again.
TEST(SessionHotkeys, TheRecordKeyStartsANumberedRecordingAndStopsIt) {
  ScopedFolder folder;
  WriteFile("testprog-0001.png", "");
  Fixture f;
  std::string error;
  ASSERT_TRUE(f.outputs.Open(f.options, 48000, error)) << error;
  f.outputs.Listen(f.machine);
  ASSERT_TRUE(f.outputs.Begin(error)) << error;
  FakeClock clock;
  Session session(f.options, "testprog", f.front_end, f.outputs);
  session.set_clock(clock);
  f.front_end.next = Actions({HostAction::kRecord});
  f.Present(session, 0);
  for (std::uint64_t frame = 1; frame < 20; ++frame) {
    f.machine.vga.text()[0] = static_cast<std::uint8_t>('A' + frame);
    f.Present(session, frame);
  }
  f.front_end.next = Actions({HostAction::kRecord});
  f.Present(session, 20);
  std::vector<std::string> problems;
  EXPECT_TRUE(f.outputs.Close(f.machine.time, problems)) << testing::PrintToString(problems);
  EXPECT_THAT(f.front_end.notes, testing::ElementsAre("recording testprog-0002.mp4", "recorded testprog-0002.mp4"));
  EXPECT_GT(std::filesystem::file_size("testprog-0002.mp4"), 0u);
}

}  // namespace
}  // namespace vpc::host
