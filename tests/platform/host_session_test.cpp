// The session between the machine and a front end: which frames are shown, when the person's
// keys reach the keyboard, and how the person's requests end the program.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <SDL.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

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
    input.keys = next.keys;
    input.redraw = next.redraw;
    input.closed = next.closed;
    input.interrupted = next.interrupted;
    next.Clear();
  }
  void Show(const Picture& picture) override {
    ++shown;
    last_blink_on = picture.blink_on;
  }
  void Stop() override {}
  bool headless() const override { return is_headless; }

  FrontEndInput next;  // what the next Poll reports
  std::vector<Nanos> polled_at;
  int shown = 0;
  bool last_blink_on = false;
  bool is_headless = false;
};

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

}  // namespace
}  // namespace vpc::host
