// The viewer's keyboard unit fed by a web page's keys (web/page_keys.h) and by the native
// session's relay (session.h): a tap, however short, is seen by a program that looks once a
// frame, on either clock, also when the host runs the machine late.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "pageview/keytable.h"
#include "pageview/screen.h"
#include "platform/host/key_table.h"
#include "platform/host/session.h"
#include "platform/hw/ports.h"
#include "platform/pc.h"
#include "web/page_keys.h"

namespace pageview {
namespace {

constexpr std::uint64_t kTapFrame = 5;
constexpr std::uint64_t kLastFrame = 40;
// How late the browser runs the machine: seven frames.
constexpr std::chrono::milliseconds kLate{100};

// Where the browser keeps the machine waiting: right after a frame's presentation, between its
// retrace and the program's look at its keys, between that look and the next retrace, after
// every look from that frame on, or right after the first frame the machine comes to on time
// once the release has reached it.
enum class Stall { kAfterPresent, kBeforeLook, kAfterLook, kAfterEveryLook, kAfterPresentOnTimeAfterRelease };

// Who hands the keys to the machine: the web page, or the native session's relay with a classic
// terminal's presses (no release to come) or a window's press and release in one frame's input.
enum class Keys { kPage, kTerminal, kWindow };

struct Visit {
  const char* what;
  vpc::ClockKind clock;
  std::vector<std::pair<const char*, bool>> keys;       // queued together before frame kTapFrame
  std::vector<std::pair<std::uint64_t, Stall>> stalls;  // (frame, where)
  Keys by = Keys::kPage;
};

struct Look {
  std::uint64_t frame;  // the last presented frame
  bool down;
  bool up;
};

struct Result {
  std::vector<Look> looks;
  std::vector<std::pair<std::uint64_t, bool>> given;  // (frame, down) as the keys reached the machine
};

bool Stalls(const Visit& run, std::uint64_t frame, Stall where) {
  for (const auto& [at, how] : run.stalls) {
    if (how == where && (at == frame || (at <= frame && how == Stall::kAfterPresentOnTimeAfterRelease))) return true;
    if (how == Stall::kAfterEveryLook && where == Stall::kAfterLook && at <= frame) return true;
  }
  return false;
}

class PageSink : public vpc::FrameSink {
 public:
  explicit PageSink(const Visit& run) : run_(run) {}

  void Present(vpc::MachineView& machine, std::uint64_t frame) override {
    frame_ = frame;
    if (frame == kTapFrame) {
      for (const auto& [name, down] : run_.keys) keys_.Queue(*vpc::host::KeyByName(name), down);
    }
    if (run_.by == Keys::kPage) {
      keys_.Present(machine, frame, [&](vpc::KeyCode, bool down) {
        given.emplace_back(frame, down);
        if (!down) released_ = frame;
      });
    } else {
      std::vector<vpc::host::InputKey> input;
      if (frame == kTapFrame) {
        using Kind = vpc::host::InputKey::Kind;
        for (const auto& [name, down] : run_.keys) {
          if (run_.by == Keys::kWindow || down) {
            input.push_back({run_.by == Keys::kTerminal ? Kind::kPressed : down ? Kind::kDown : Kind::kUp,
                             *vpc::host::KeyByName(name)});
          }
        }
      }
      relay_.Frame(input, vpc::KeyTime(machine, frame), machine);
    }
    bool stall = Stalls(run_, frame, Stall::kAfterPresent);
    if (released_ && frame > *released_ && !stalled_after_release_ &&
        machine.HostElapsed() < machine.NextPresentTime() &&
        Stalls(run_, frame, Stall::kAfterPresentOnTimeAfterRelease)) {
      stall = stalled_after_release_ = true;
    }
    if (stall) std::this_thread::sleep_for(kLate);
  }

  std::uint64_t frame() const { return frame_; }
  std::vector<std::pair<std::uint64_t, bool>> given;

 private:
  const Visit& run_;
  vpc::web::PageKeys keys_;
  vpc::host::KeyRelay relay_;
  std::uint64_t frame_ = 0;
  std::optional<std::uint64_t> released_;
  bool stalled_after_release_ = false;
};

// A program that looks at its keys once a frame, as the viewer does: the retrace, some work on
// the ports, then the look.
Result RunProgram(const Visit& run) {
  vpc::PcConfig config;
  config.clock = run.clock;
  vpc::Pc pc(config);
  PageSink sink(run);
  pc.SetFrameSink(&sink);
  Result result;
  pc.Run([&](vpc::Pc& machine) {
    KeyboardUnit unit;
    KeyboardInstall(machine, unit);
    while (sink.frame() < kLastFrame) {
      WaitRetrace(machine);
      const std::uint64_t frame = sink.frame();
      machine.PortOut(vpc::kDacWriteIndexPort, 0);
      if (Stalls(run, frame, Stall::kBeforeLook)) {
        std::this_thread::sleep_for(kLate);
        machine.PortOut(vpc::kDacWriteIndexPort, 0);
      }
      result.looks.push_back({sink.frame(), unit.Held(kScanDown), unit.Held(kScanUp)});
      if (Stalls(run, frame, Stall::kAfterLook)) std::this_thread::sleep_for(kLate);
    }
    KeyboardRemove(machine, unit);
  });
  pc.SetFrameSink(nullptr);
  result.given = sink.given;
  return result;
}

int LooksWith(const Result& result, bool Look::*key) {
  int seen = 0;
  for (const Look& look : result.looks) seen += look.*key ? 1 : 0;
  return seen;
}

std::string Describe(const Result& result) {
  std::string text = "looks (frame: Down Up):";
  for (const Look& look : result.looks) {
    if (look.down || look.up) {
      // Appended piece by piece: GCC's optimiser misreads `" " + std::to_string(...)` as an
      // overlapping copy at -O3.
      text += ' ';
      text += std::to_string(look.frame);
      text += look.down ? ":D" : ":-";
      text += look.up ? 'U' : '-';
    }
  }
  text += "; given (frame, down):";
  for (const auto& [frame, down] : result.given) {
    text += ' ';
    text += std::to_string(frame);
    text += down ? '+' : '-';
  }
  return text;
}

TEST(PageKeys, OnTheVirtualClockATapIsSeenOnceAndKeysKeepTheirOrder) {
  using vpc::ClockKind;
  struct Case {
    Visit run;
    int down_looks;
    int up_looks;
  };
  const Case cases[] = {
      {{"a tap of Down", ClockKind::kVirtual, {{"Down", true}, {"Down", false}}, {}}, 1, 0},
      {{"two taps of Down",
        ClockKind::kVirtual,
        {{"Down", true}, {"Down", false}, {"Down", true}, {"Down", false}},
        {}},
       2,
       0},
      {{"Down, then Up", ClockKind::kVirtual, {{"Down", true}, {"Down", false}, {"Up", true}, {"Up", false}}, {}},
       1,
       1},
      {{"a tap, the browser late",
        ClockKind::kVirtual,
        {{"Down", true}, {"Down", false}},
        {{kTapFrame, Stall::kAfterPresent}, {kTapFrame, Stall::kBeforeLook}}},
       1,
       0},
  };
  for (const Case& c : cases) {
    const Result result = RunProgram(c.run);
    EXPECT_EQ(LooksWith(result, &Look::down), c.down_looks) << c.run.what << ": " << Describe(result);
    EXPECT_EQ(LooksWith(result, &Look::up), c.up_looks) << c.run.what << ": " << Describe(result);
    // The press in the frame the page had it for, its release in the next.
    ASSERT_EQ(result.given.size(), c.run.keys.size()) << c.run.what;
    EXPECT_EQ(result.given[0], std::make_pair(kTapFrame, true)) << c.run.what << ": " << Describe(result);
    EXPECT_EQ(result.given[1], std::make_pair(kTapFrame + 1, false)) << c.run.what << ": " << Describe(result);
    // Up comes after Down let go.
    for (const Look& look : result.looks) EXPECT_FALSE(look.down && look.up) << c.run.what << ": " << Describe(result);
  }
}

// On the real clock, from the page, a classic terminal through the native session's relay (which
// lets the press go by itself) and a window through it (press and release within one frame): a
// host that wakes late brings the machine up to its time in one go, frames and key bytes with it,
// and the program sees the tap all the same; the native session's tap, once where the host keeps
// time.
TEST(Keys, OnTheRealClockATapIsSeenHoweverLateTheHostRunsTheMachine) {
  using vpc::ClockKind;
  struct Case {
    const char* what;
    std::vector<std::pair<std::uint64_t, Stall>> stalls;
  };
  const Case cases[] = {
      {"on time", {}},
      {"late after the frame the keys came in", {{kTapFrame, Stall::kAfterPresent}}},
      {"late after the frame after", {{kTapFrame + 1, Stall::kAfterPresent}}},
      {"late before the look of the frame the keys came in", {{kTapFrame, Stall::kBeforeLook}}},
      {"late before the look of the frame after", {{kTapFrame + 1, Stall::kBeforeLook}}},
      {"late after the look of the frame the keys came in", {{kTapFrame, Stall::kAfterLook}}},
      {"late after the look of the frame after", {{kTapFrame + 1, Stall::kAfterLook}}},
      {"late after the looks of both", {{kTapFrame, Stall::kAfterLook}, {kTapFrame + 1, Stall::kAfterLook}}},
      {"late after every look", {{kTapFrame, Stall::kAfterEveryLook}}},
      {"late after the look of the frame the keys came in, and again once the release came",
       {{kTapFrame, Stall::kAfterLook}, {kTapFrame, Stall::kAfterPresentOnTimeAfterRelease}}},
  };
  for (const Keys by : {Keys::kPage, Keys::kTerminal, Keys::kWindow}) {
    for (const Case& c : cases) {
      const Visit run{c.what, ClockKind::kReal, {{"Down", true}, {"Down", false}}, c.stalls, by};
      const Result result = RunProgram(run);
      const char* from = by == Keys::kPage ? "page, " : by == Keys::kTerminal ? "terminal, " : "window, ";
      const std::string what = from + std::string(c.what);
      if (by != Keys::kPage && c.stalls.empty()) {
        EXPECT_EQ(LooksWith(result, &Look::down), 1) << what << ": " << Describe(result);
      } else {
        EXPECT_GE(LooksWith(result, &Look::down), 1) << what << ": " << Describe(result);
      }
      ASSERT_FALSE(result.looks.empty()) << what;
      EXPECT_FALSE(result.looks.back().down) << what << ": Down never let go: " << Describe(result);
      if (by == Keys::kPage) {
        EXPECT_EQ(result.given.size(), 2u) << what << ": " << Describe(result);
      }
    }
  }
}

}  // namespace
}  // namespace pageview
