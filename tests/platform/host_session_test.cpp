// The session between the machine and a front end: which frames are shown, when the person's
// keys reach the keyboard, and how the person's requests end the program.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/host/session.h"
#include "tests/platform/host_testing.h"

namespace vpc::host {
namespace {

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

}  // namespace
}  // namespace vpc::host
