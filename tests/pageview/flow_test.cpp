// Whole runs of the viewer on a fresh machine, driven by keys pressed and released at given
// frames, with what each presented frame showed recorded.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <map>
#include <string>
#include <vector>

#include "pageview/flow.h"
#include "platform/display.h"
#include "platform/host/key_table.h"
#include "platform/pc.h"
#include "platform/runtime.h"

namespace pageview {
namespace {

// Frames of the run: the start-up ramps fill frames 1..128; the first pass of the main loop
// follows the presentation of frame 128, so frame 129 is the first to show its work.
constexpr std::uint64_t kFirstBrowsingFrame = 129;
constexpr std::uint64_t kGiveUpFrame = 6000;

struct Frame {
  std::uint8_t dac0 = 0;
  std::uint16_t scroll = 0;
  bool keyboard_hooked = false;
  bool music_hooked = false;
  int fade_level = 0;
  std::uint32_t player_steps = 0;
  std::array<std::uint8_t, 4000> screen{};

  std::uint16_t CellAt(int column, int row) const {
    const std::size_t at = static_cast<std::size_t>(row) * 160 + static_cast<std::size_t>(column) * 2;
    return static_cast<std::uint16_t>(screen[at] | screen[at + 1] << 8);
  }
};

// Presses and releases keys at the frames given, and keeps one Frame per presented frame.
class Script {
 public:
  explicit Script(Viewer& viewer) : viewer_(viewer) {}
  virtual ~Script() = default;

  Script& Press(std::uint64_t frame, const char* key) { return At(frame, key, true); }
  Script& Release(std::uint64_t frame, const char* key) { return At(frame, key, false); }

  // At the start of every vertical retrace, with the machine.
  virtual void Present(vpc::Pc& pc, std::uint64_t frame) {
    for (auto [it, end] = events_.equal_range(frame); it != end; ++it) Key(pc, it->second.first, it->second.second);
    if (frame == kGiveUpFrame) Key(pc, "Esc", true);  // a run that forgot its Esc still ends
    Frame f;
    f.dac0 = pc.vga().dac()[0].r;
    EXPECT_EQ(pc.vga().dac()[0], (vpc::Rgb6{f.dac0, f.dac0, f.dac0})) << "frame " << frame;
    f.scroll = viewer_.ScrollOffset;
    f.keyboard_hooked = pc.ReadVector(vpc::kKeyboardVector).handler == &KeyboardHandler;
    f.music_hooked = viewer_.music.player.hooked();
    f.fade_level = viewer_.music.player.player().fade_level();
    std::array<std::uint8_t, 40> state{};
    viewer_.music.player.player().CopyState(state);
    f.player_steps = static_cast<std::uint32_t>(state[36] | state[37] << 8 | state[38] << 16) |
                     static_cast<std::uint32_t>(state[39]) << 24;
    std::copy_n(vpc::TextMemory(pc).begin(), f.screen.size(), f.screen.begin());
    // Whatever scrolls, the window shows the buffer at ScrollOffset.
    if (!viewer_.ViewBuffer.empty() && frame >= kFirstBrowsingFrame) {
      for (std::size_t i = 0; i < kWindowCells; ++i) {
        if (f.CellAt(static_cast<int>(i % 80), static_cast<int>(i / 80)) != viewer_.ViewBuffer[f.scroll / 2 + i]) {
          ADD_FAILURE() << "frame " << frame << ": window differs from the page at " << f.scroll;
          break;
        }
      }
    }
    frames.resize(frame + 1);
    frames[frame] = f;
  }

  std::vector<Frame> frames;

 private:
  Script& At(std::uint64_t frame, const char* key, bool down) {
    events_.emplace(frame, std::make_pair(std::string(key), down));
    return *this;
  }
  static void Key(vpc::Pc& pc, const std::string& name, bool down) {
    const vpc::KeyCode key = *vpc::host::KeyByName(name);
    if (down) {
      pc.keyboard().KeyDown(key, pc.scheduler().now());
    } else {
      pc.keyboard().KeyUp(key, pc.scheduler().now());
    }
  }

  Viewer& viewer_;
  std::multimap<std::uint64_t, std::pair<std::string, bool>> events_;
};

struct Recorded {
  int code = -1;
  std::vector<Frame> frames;
};

Recorded RunScript(vpc::Pc& pc, Script& script, Viewer& viewer) {
  struct OnFrame : vpc::FrameSink {
    OnFrame(vpc::Pc& machine, Script& on_frame) : pc(machine), script(on_frame) {}
    void Present(vpc::MachineView&, std::uint64_t frame) override { script.Present(pc, frame); }
    vpc::Pc& pc;
    Script& script;
  } on_frame(pc, script);
  pc.SetFrameSink(&on_frame);
  Recorded run;
  run.code = pc.Run([&](vpc::Pc& machine) { RunViewer(machine, viewer); });
  pc.SetFrameSink(nullptr);
  run.frames = script.frames;
  return run;
}

std::vector<int> Levels(const std::vector<Frame>& frames, std::size_t from, std::size_t count) {
  std::vector<int> levels;
  for (std::size_t i = from; i < std::min(frames.size(), from + count); ++i) levels.push_back(frames[i].dac0);
  return levels;
}

std::vector<int> Ramp(int from, int to) {
  std::vector<int> levels;
  for (int v = from;; v += from < to ? 1 : -1) {
    levels.push_back(v);
    if (v == to) break;
  }
  return levels;
}

std::vector<int> Join(std::initializer_list<std::vector<int>> parts) {
  std::vector<int> all;
  for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

std::size_t FirstFrame(const std::vector<Frame>& frames, std::size_t from, auto predicate) {
  for (std::size_t i = from; i < frames.size(); ++i) {
    if (predicate(frames[i])) return i;
  }
  return frames.size();
}

TEST(ViewerStart, BringsThePageUpBehindAWhiteFlashWithTheMusicStill) {
  vpc::Pc pc;
  // Something already on the screen: the viewer does not clear it.
  auto text = vpc::TextMemory(pc);
  for (std::size_t at = 0; at < 4000; at += 2) text[at] = 'x', text[at + 1] = 0x1E;
  std::vector<vpc::Nanos> key_ons;
  pc.sound().AddRegisterListener([&](vpc::Nanos when, std::uint8_t reg, std::uint8_t value) {
    if (reg >= 0xB0 && reg <= 0xB8 && (value & 0x20) != 0) key_ons.push_back(when);
  });
  Viewer viewer(pc);
  Script script(viewer);
  script.Press(140, "Esc");
  const Recorded run = RunScript(pc, script, viewer);
  ASSERT_EQ(run.code, 0);

  EXPECT_EQ(Levels(run.frames, 1, 128), Join({Ramp(0, 63), Ramp(63, 0)}));
  // The page goes up only while the screen is full white, and stays for the main loop.
  const Frame& before = run.frames[63];
  const Frame& white = run.frames[64];
  EXPECT_EQ(before.dac0, 62);
  EXPECT_EQ(before.CellAt(0, 0), 0x1E00 | 'x');
  EXPECT_EQ(white.dac0, 63);
  EXPECT_TRUE(std::equal(white.screen.begin(), white.screen.begin() + 3840,
                         run.frames[kFirstBrowsingFrame].screen.begin()));
  // Status line: the title at columns 36..43 and the meters; the rest as it was.
  const Frame& browsing = run.frames[kFirstBrowsingFrame];
  const std::string title = "KORVENTA";
  for (int column = 0; column < 80; ++column) {
    const std::uint16_t cell = browsing.CellAt(column, 24);
    if (column >= 36 && column < 44) {
      EXPECT_EQ(cell, 0x0F00 | static_cast<std::uint8_t>(title[static_cast<std::size_t>(column - 36)])) << column;
    } else if (column < 9 || (column >= 70 && column < 79)) {
      EXPECT_EQ(cell >> 8, 0x0F) << column;
    } else {
      EXPECT_EQ(cell, 0x1E00 | 'x') << column;
    }
  }
  EXPECT_EQ(run.frames[128].CellAt(0, 24), 0x1E00 | 'x') << "no meters before the main loop";
  // The music: silent through both ramps, its first step in the first pass of the main loop.
  ASSERT_FALSE(key_ons.empty());
  EXPECT_GT(key_ons.front(), vpc::RetraceStart(128));
  EXPECT_EQ(run.frames[128].player_steps, 0u);
  EXPECT_EQ(run.frames[kFirstBrowsingFrame].player_steps, 1u);
}

TEST(ViewerStart, RunsWithTheCursorHiddenAndItsOwnCharacterSet) {
  vpc::Pc pc;
  Viewer viewer(pc);
  struct Check : Script {
    using Script::Script;
    void Present(vpc::Pc& pc, std::uint64_t frame) override {
      Script::Present(pc, frame);
      if (frame != 10) return;
      cursor = static_cast<std::uint16_t>(pc.vga().cursor_start << 8 | pc.vga().cursor_end);
      const auto font = FontPart();
      for (std::size_t glyph = 0; glyph < 256; ++glyph) {
        font_loaded = font_loaded && std::ranges::equal(font.subspan(16 * glyph, 16),
                                                        pc.vga().font().subspan(vpc::Vga::kGlyphBytes * glyph, 16));
      }
    }
    std::uint16_t cursor = 0;
    bool font_loaded = true;
  } script(viewer);
  script.Press(140, "Esc");
  ASSERT_EQ(RunScript(pc, script, viewer).code, 0);
  EXPECT_EQ(script.cursor, 0x2607);
  EXPECT_TRUE(script.font_loaded);
}

// A page drawn for bright backgrounds: blinking is off from the first frame, and the text mode
// the viewer leaves behind blinks again, as every mode set makes it. Our own page keeps blinking.
TEST(ViewerStart, TurnsBlinkingOffForAPageWithBrightBackgrounds) {
  for (const bool bright : {false, true}) {
    vpc::Pc pc;
    Viewer viewer(pc);
    EXPECT_FALSE(viewer.bright_backgrounds) << "our own page blinks";
    viewer.bright_backgrounds = bright;
    struct Check : Script {
      using Script::Script;
      void Present(vpc::Pc& pc, std::uint64_t frame) override {
        Script::Present(pc, frame);
        if (pc.vga().blink_enabled) ++blinking_frames;
      }
      int blinking_frames = 0;
    } script(viewer);
    script.Press(140, "Esc");
    ASSERT_EQ(RunScript(pc, script, viewer).code, 0);
    EXPECT_EQ(script.blinking_frames == 0, bright) << "bright backgrounds " << bright;
    EXPECT_TRUE(pc.vga().blink_enabled) << "the text mode at exit blinks";
  }
}

// Up held at the top and Down held at the bottom: +20 a frame while below 43, -1 at every frame's
// end, so 19, 38, 57, down to 42, then 61 down to 42 again and again; after the release, down by
// one a frame to 0.
TEST(ViewerBrowse, PressingAgainstAnEndCyclesTheFlashAndItFallsAfterwards) {
  struct Case {
    const char* key;
    std::uint16_t end;
  };
  for (const Case& c : {Case{"Up", 0}, Case{"Down", kLastOffset}}) {
    vpc::Pc pc;
    Viewer viewer(pc);
    Script script(viewer);
    constexpr std::uint64_t kPress = 140, kRelease = 600;
    script.Press(kPress, c.key).Release(kRelease, c.key).Press(700, "Esc");
    const Recorded run = RunScript(pc, script, viewer);
    ASSERT_EQ(run.code, 0);

    const std::size_t first = FirstFrame(run.frames, kPress, [](const Frame& f) { return f.dac0 != 0; });
    ASSERT_LT(first, kRelease) << c.key;
    EXPECT_EQ(run.frames[first].scroll, c.end) << c.key;
    const std::vector<int> expected =
        Join({{19, 38, 57}, Ramp(56, 42), Ramp(61, 42), Ramp(61, 42), Ramp(61, 42), Ramp(61, 42)});
    EXPECT_EQ(Levels(run.frames, first, expected.size()), expected) << c.key;
    for (std::size_t i = first; i < kRelease; ++i) ASSERT_EQ(run.frames[i].scroll, c.end) << c.key << " frame " << i;
    // Once the release is seen, the level only falls, one a frame, to 0.
    const std::size_t falling = kRelease + 3;
    for (std::size_t i = falling; i < 700; ++i) {
      EXPECT_EQ(run.frames[i + 1].dac0, std::max(run.frames[i].dac0 - 1, 0)) << c.key << " frame " << i;
    }
    if (c.end == kLastOffset) {
      // Down scrolled one row a frame all the way.
      const std::size_t moving = FirstFrame(run.frames, kPress, [](const Frame& f) { return f.scroll != 0; });
      for (std::size_t i = moving; run.frames[i].scroll < kLastOffset; ++i) {
        ASSERT_EQ(run.frames[i + 1].scroll, run.frames[i].scroll + 160) << "frame " << i;
      }
    }
  }
}

TEST(ViewerBrowse, PgDnGlidesTwentyFiveRowsAndStopsOneRowShortOfDown) {
  vpc::Pc pc;
  Viewer viewer(pc);
  Script script(viewer);
  constexpr std::uint64_t kPress = 140, kRelease = 140 + 14 * 26;
  script.Press(kPress, "PgDn").Release(kRelease, "PgDn").Press(kRelease + 10, "Down");
  script.Release(kRelease + 30, "Down").Press(kRelease + 40, "Esc");
  const Recorded run = RunScript(pc, script, viewer);
  ASSERT_EQ(run.code, 0);

  // The moves come in glides of 25 rows, one row a frame, with one still frame between glides.
  std::vector<int> glides;
  int length = 0;
  std::size_t stop_reached = 0;
  for (std::size_t i = kPress; i < kRelease; ++i) {
    const int step = run.frames[i + 1].scroll - run.frames[i].scroll;
    ASSERT_TRUE(step == 0 || step == 160) << "frame " << i;
    if (step == 160) {
      ++length;
    } else if (length > 0) {
      glides.push_back(length);
      length = 0;
    }
    if (run.frames[i + 1].scroll == kGlideStopOffset && stop_reached == 0) stop_reached = i + 1;
  }
  EXPECT_EQ(glides, std::vector<int>({25, 25, 25, 25, 25, 25, 25, 25, 25, 25, 25, 4}));
  ASSERT_NE(stop_reached, 0u);
  // From there each further glide step raises the flash by one up to 63; each frame's end takes one.
  // The last step of a glide is followed by the frame's fall before the next presentation, and
  // the next glide's first step by a presentation: so each glide's end shows its level less one
  // twice.
  const std::vector<int> expected = Join({Ramp(1, 20), {20, 20}, Ramp(21, 44), {44, 44}, Ramp(45, 63),
                                          {63, 63, 63, 63, 63, 62, 61, 60}});
  EXPECT_EQ(Levels(run.frames, stop_reached + 1, expected.size()), expected);
  // Down then moves one row further, and no more.
  std::uint16_t highest = 0;
  for (const Frame& f : run.frames) highest = std::max(highest, f.scroll);
  EXPECT_EQ(highest, kLastOffset);
  EXPECT_EQ(run.frames[kRelease + 30].scroll, kLastOffset);
}

TEST(ViewerBrowse, PgUpAtTheTopRaisesTheFlashOneAStepUpTo63) {
  vpc::Pc pc;
  Viewer viewer(pc);
  Script script(viewer);
  script.Press(140, "PgUp").Release(140 + 3 * 26 - 2, "PgUp").Press(300, "Esc");
  const Recorded run = RunScript(pc, script, viewer);
  ASSERT_EQ(run.code, 0);
  const std::size_t first = FirstFrame(run.frames, 140, [](const Frame& f) { return f.dac0 != 0; });
  const std::vector<int> expected = Join({Ramp(1, 24), {24, 24}, Ramp(25, 48), {48, 48}, Ramp(49, 63),
                                          {63, 63, 63, 63, 63, 63, 63, 63, 63, 62, 61, 60}});
  EXPECT_EQ(Levels(run.frames, first, expected.size()), expected);
  for (const Frame& f : run.frames) EXPECT_EQ(f.scroll, 0);
}

TEST(ViewerBrowse, UpAndDownTogetherLeaveTheWindowWhereItIs) {
  vpc::Pc pc;
  Viewer viewer(pc);
  Script script(viewer);
  script.Press(140, "Down").Release(170, "Down");
  script.Press(200, "Up").Press(200, "Down").Release(260, "Up").Release(260, "Down").Press(280, "Esc");
  const Recorded run = RunScript(pc, script, viewer);
  ASSERT_EQ(run.code, 0);
  const std::uint16_t mid_page = run.frames[190].scroll;
  EXPECT_EQ(mid_page, 30 * 160);
  for (std::size_t i = 190; i < 275; ++i) {
    EXPECT_EQ(run.frames[i].scroll, mid_page) << "frame " << i;
    EXPECT_TRUE(std::equal(run.frames[i].screen.begin(), run.frames[i].screen.begin() + 3840,
                           run.frames[190].screen.begin()))
        << "frame " << i;
  }
}

// Keys are not read during a glide: Esc pressed and released inside one is lost; Esc held
// through its end is seen by the test that closes that same frame.
TEST(ViewerBrowse, EscCountsOnlyWhenStillHeldAtTheEndOfAGlide) {
  struct Case {
    const char* name;
    bool held;
  };
  for (const Case& c : {Case{"tapped within", false}, Case{"held through", true}}) {
    vpc::Pc pc;
    Viewer viewer(pc);
    Script script(viewer);
    script.Press(140, "PgDn").Release(143, "PgDn").Press(150, "Esc");
    if (!c.held) script.Release(153, "Esc").Press(260, "Esc");
    const Recorded run = RunScript(pc, script, viewer);
    ASSERT_EQ(run.code, 0) << c.name;

    const std::size_t unhooked = FirstFrame(run.frames, 130, [](const Frame& f) { return !f.keyboard_hooked; });
    const std::size_t glide_done = FirstFrame(run.frames, 130, [](const Frame& f) { return f.scroll == 25 * 160; });
    EXPECT_EQ(run.frames.back().scroll, 25 * 160) << c.name << ": one glide";
    if (c.held) {
      EXPECT_EQ(unhooked, glide_done) << c.name << ": the exit follows the glide's last step in the same frame";
    } else {
      EXPECT_GT(unhooked, 260u) << c.name;
    }
  }
}

TEST(ViewerExit, ClosesWithAFlashWhileTheMusicFadesThenRestoresTheTextMode) {
  vpc::PcConfig config;
  config.command_tail = " /#";
  vpc::Pc pc(config);
  vpc::CapturedOutput out;
  pc.SetStandardOutput(&out);
  const vpc::Vector keyboard = pc.ReadVector(vpc::kKeyboardVector);
  const vpc::Vector tick = pc.ReadVector(vpc::kUserTickVector);
  Viewer viewer(pc);
  Script script(viewer);
  // Up pressed against the top just before Esc: the closing flash starts from 0 all the same.
  script.Press(300, "Down").Release(310, "Down").Press(360, "Up").Press(400, "Esc");
  const Recorded run = RunScript(pc, script, viewer);

  EXPECT_EQ(run.code, 0);
  EXPECT_EQ(out.text, "- MusicUnit 1.8 Ash&Yo\r\n");
  const std::size_t first = FirstFrame(run.frames, 130, [](const Frame& f) { return !f.keyboard_hooked; });
  ASSERT_LT(first, run.frames.size());
  const std::size_t closing = static_cast<std::size_t>(
      std::count_if(run.frames.begin(), run.frames.end(), [](const Frame& f) { return !f.keyboard_hooked && f.music_hooked; }));
  EXPECT_EQ(closing, 128u);
  EXPECT_EQ(run.frames.size(), first + 128) << "the music stops after the last closing frame";
  const Frame& last_window = run.frames[first - 1];
  const Frame& last = run.frames.back();

  // The closing flash: the level the last frame left, then 0..63 and 63..1 (the final 0 is set
  // after the last presentation, just before the mode set).
  EXPECT_GT(run.frames[first].dac0, 0);
  EXPECT_EQ(Levels(run.frames, first + 1, 127), Join({Ramp(0, 63), Ramp(63, 1)}));
  // The last window stays until the screen is cleared at full white.
  EXPECT_TRUE(std::equal(last_window.screen.begin(), last_window.screen.begin() + 3840,
                         run.frames[first + 63].screen.begin()));
  // The music fades through the closing frames, from the first: 33 or so of its 63 steps.
  EXPECT_EQ(last_window.fade_level, 0);
  EXPECT_GE(last.fade_level, 32);
  EXPECT_LE(last.fade_level, 34);
  // The cleared screen with the meters back on the otherwise blank status line.
  bool meters_moved = false;
  for (std::size_t i = first + 64; i < run.frames.size(); ++i) {
    const Frame& f = run.frames[i];
    for (int row = 0; row < 25; ++row) {
      for (int column = 0; column < 80; ++column) {
        const std::uint16_t cell = f.CellAt(column, row);
        const bool meter = row == 24 && (column < 9 || (column >= 70 && column < 79));
        if (!meter) {
          ASSERT_EQ(cell, kBlankCell) << "frame " << i << " " << column << "," << row;
          continue;
        }
        const int partner = column < 9 ? column + 70 : column - 70;
        ASSERT_EQ(cell, f.CellAt(partner, 24)) << "frame " << i;
        ASSERT_TRUE(cell == kBlankCell || (cell >= 0x0F80 && cell <= 0x0F8F)) << "frame " << i;
        meters_moved = meters_moved || cell != kBlankCell;
      }
    }
  }
  EXPECT_TRUE(meters_moved);

  EXPECT_EQ(pc.vga().mode, 3);
  EXPECT_EQ(pc.vga().cursor_start, 0x05);
  EXPECT_EQ(pc.vga().cursor_end, 0x06);
  EXPECT_EQ(pc.vga().dac()[0], vpc::DefaultDac(3)[0]);
  EXPECT_EQ(pc.ReadVector(vpc::kKeyboardVector), keyboard);
  EXPECT_EQ(pc.ReadVector(vpc::kUserTickVector), tick);
  EXPECT_EQ(vpc::AllocateHeap(pc, pc.config().heap_bytes).size(), pc.config().heap_bytes) << "the heap is free again";
  EXPECT_TRUE(viewer.keyboard.Held(kScanEsc)) << "Esc's release went to the BIOS";
}

TEST(ViewerStart, WithoutRoomForTheBufferUndoesItsHooksAndEndsWithError203) {
  vpc::PcConfig config;
  config.heap_bytes = kViewBufferBytes - 1;
  vpc::Pc pc(config);
  vpc::CapturedOutput out;
  pc.SetStandardOutput(&out);
  const vpc::Vector keyboard = pc.ReadVector(vpc::kKeyboardVector);
  const vpc::Vector tick = pc.ReadVector(vpc::kUserTickVector);
  std::array<int, 9> key_on{};
  pc.sound().AddRegisterListener([&](vpc::Nanos, std::uint8_t reg, std::uint8_t value) {
    if (reg >= 0xB0 && reg <= 0xB8) key_on[reg - 0xB0] = (value & 0x20) != 0;
  });

  // The viewer outlives the run, so nothing it leaves behind is undone for it on the way out.
  Viewer viewer(pc);
  EXPECT_EQ(pc.Run([&](vpc::Pc& machine) { RunViewer(machine, viewer); }), 203);
  EXPECT_EQ(out.text.rfind("Runtime error 203 at ", 0), 0u) << out.text;
  EXPECT_EQ(out.text.substr(out.text.size() - 3), ".\r\n");
  EXPECT_EQ(pc.ReadVector(vpc::kKeyboardVector), keyboard);
  EXPECT_EQ(pc.ReadVector(vpc::kUserTickVector), tick);
  EXPECT_EQ(key_on, decltype(key_on){});
}

}  // namespace
}  // namespace pageview
