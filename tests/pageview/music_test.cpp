// The music unit over the module player, and the channel meters it feeds.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

#include "pageview/flow.h"
#include "pageview/meters.h"
#include "pageview/music.h"
#include "pageview/resources.h"
#include "pageview/screen.h"
#include "platform/display.h"
#include "platform/music/hsc_player.h"
#include "platform/pc.h"
#include "platform/timing.h"

namespace pageview {
namespace {

// The default PC timer tick, about 18.2 a second.
constexpr std::uint32_t kTickMicroseconds = 54'925;

// A module of one pattern: row 0 loads instrument 0 (both operators at attenuation 0, meter
// level 15) into channel 0 and instrument 1 (both at 40, level 6) into channel 8; row 1 starts
// a note on both. The order list plays pattern 0 and goes back to it.
std::vector<std::uint8_t> TwoNoteModule() {
  // Layout as the lambda below uses it: 12-byte instruments from offset 0, an order list at 1536,
  // and one pattern from 1587 of 64 rows at 18 bytes each (2 bytes per channel, 9 channels), so
  // 1152 bytes.
  std::vector<std::uint8_t> module(1587 + 1152, 0);
  module[12 * 1 + 2] = 40;
  module[12 * 1 + 3] = 40;
  // Order entries 1 to 50 are FFh, leaving entry 0 (pattern 0) as the only one naming a pattern.
  for (std::size_t i = 1; i < 51; ++i) module[1536 + i] = 0xFF;
  auto cell = [&](int row, int channel) { return module.begin() + 1587 + 18 * row + 2 * channel; };
  cell(0, 0)[0] = 0x80, cell(0, 0)[1] = 0;
  cell(0, 8)[0] = 0x80, cell(0, 8)[1] = 1;
  cell(1, 0)[0] = 49;
  cell(1, 8)[0] = 49;
  return module;
}

// Bytes 36 to 39 of the state hold the count of steps played, least significant byte first.
std::uint32_t StepsCarriedOut(const MusicState& state) {
  return static_cast<std::uint32_t>(state[36] | state[37] << 8 | state[38] << 16) |
         static_cast<std::uint32_t>(state[39]) << 24;
}

// The characters of the status line's two meter groups, each checked to carry attribute 15.
std::pair<std::string, std::string> MeterGroups(vpc::Pc& pc) {
  const auto memory = vpc::TextMemory(pc);
  std::pair<std::string, std::string> groups;
  for (std::size_t i = 0; i < 9; ++i) {
    // Row 24 starts at byte 24 * 160; the groups are columns 0..8 and 70..78, each cell a
    // character byte followed by its attribute byte.
    const std::size_t left = 24 * 160 + 2 * i, right = 24 * 160 + 2 * (70 + i);
    groups.first += static_cast<char>(memory[left]);
    groups.second += static_cast<char>(memory[right]);
    EXPECT_EQ(memory[left + 1], 15);
    EXPECT_EQ(memory[right + 1], 15);
  }
  return groups;
}

TEST(MusicStartUp, PrintsTheCreditLineOnlyForALastWordOfExactlySlashHash) {
  struct Case {
    const char* tail;
    bool prints;
  };
  const Case cases[] = {
      {" /#", true}, {" x /#", true}, {" /#  ", true}, {" /# x", false}, {" /#x", false}, {"", false}, {" #/", false},
  };
  for (const Case& c : cases) {
    vpc::PcConfig config;
    config.command_tail = c.tail;
    vpc::Pc pc(config);
    vpc::CapturedOutput out;
    pc.SetStandardOutput(&out);
    EXPECT_EQ(pc.Run(MusicStartUp), 0) << c.tail;
    EXPECT_EQ(out.text, c.prints ? "- MusicUnit 1.8 Ash&Yo\r\n" : "") << "tail \"" << c.tail << "\"";
  }
}

TEST(MusicStartUp, AFailedCreditLineEndsTheViewerBeforeItTouchesAnything) {
  struct Case {
    const char* name;
    vpc::StandardOutput::Result failure;
    int code;
  };
  const Case cases[] = {
      {"short write to a redirected output", {3, 0}, 101},
      {"write fault", {0, 29}, 29},
  };
  for (const Case& c : cases) {
    vpc::PcConfig config;
    config.command_tail = " /#";
    vpc::Pc pc(config);
    vpc::CapturedOutput out;
    out.fail_next = true;
    out.failure = c.failure;
    pc.SetStandardOutput(&out);
    const vpc::Vector keyboard = pc.ReadVector(vpc::kKeyboardVector);
    const vpc::Vector tick = pc.ReadVector(vpc::kUserTickVector);
    // Snapshots of the vectors, the screen and the cursor, compared after the run to show nothing
    // was changed.
    const auto text = std::vector<std::uint8_t>(vpc::TextMemory(pc).begin(), vpc::TextMemory(pc).end());
    const std::uint8_t cursor = pc.vga().cursor_start;

    Viewer viewer(pc);  // outlives the run: nothing is undone for it on the way out
    EXPECT_EQ(pc.Run([&](vpc::Pc& machine) { RunViewer(machine, viewer); }), c.code) << c.name;
    char report[32];
    // %03d pads the code to three digits, so 29 is searched for as "029".
    std::snprintf(report, sizeof report, "Runtime error %03d at ", c.code);
    EXPECT_NE(out.text.find(report), std::string::npos)
        << c.name << ": " << out.text;
    EXPECT_EQ(pc.ReadVector(vpc::kKeyboardVector), keyboard) << c.name;
    EXPECT_EQ(pc.ReadVector(vpc::kUserTickVector), tick) << c.name;
    EXPECT_TRUE(std::equal(text.begin(), text.end(), vpc::TextMemory(pc).begin())) << c.name;
    EXPECT_EQ(pc.vga().cursor_start, cursor) << c.name;
  }
}

TEST(ShowMeters, ShowsNineSpacesRightAfterTheStart) {
  vpc::Pc pc;
  MusicUnit music(pc);
  MeterLine line;
  // The status row is filled with 'x' on attribute 1Eh so that spaces with attribute 15 can only
  // come from ShowMeters.
  WriteText(pc, 0, kStatusRow, std::vector<std::uint8_t>{80, 'x'}, 0x1E);
  MusicOptions(music, kPollingOn);
  MusicStart(music, ModulePart());
  ShowMeters(pc, music, line);
  EXPECT_EQ(MeterGroups(pc), std::make_pair(std::string(9, ' '), std::string(9, ' ')));
  MusicStop(music);
}

TEST(ShowMeters, ANoteShowsItsLevelFallingOneAStepInBothGroups) {
  vpc::Pc pc;
  MusicUnit music(pc);
  MeterLine line;
  const std::vector<std::uint8_t> module = TwoNoteModule();
  MusicOptions(music, kPollingOn);
  MusicStart(music, module);
  std::vector<std::string> shown;
  // Waiting half a tick first puts every later poll midway between two ticks, so each loop pass
  // sees exactly one tick.
  vpc::TimedWait(pc, kTickMicroseconds / 2);  // the polls fall between ticks
  for (int step = 1; step <= 20; ++step) {
    vpc::TimedWait(pc, kTickMicroseconds);
    ShowMeters(pc, music, line);
    const auto groups = MeterGroups(pc);
    EXPECT_EQ(groups.first, groups.second) << "step " << step;
    shown.push_back(groups.first);
  }
  // Step 1 plays row 0 (instruments only), step 3 row 1 (the notes).
  auto meters = [](int channel0, int channel8) {
    std::string s(9, ' ');
    if (channel0 >= 0) s[0] = static_cast<char>(128 + channel0);
    if (channel8 >= 0) s[8] = static_cast<char>(128 + channel8);
    return s;
  };
  std::vector<std::string> expected = {meters(-1, -1), meters(-1, -1)};
  // Traced: steps 1 and 2 show blanks; step 3 shows 15 on channel 0 and 6 on channel 8, then both
  // fall one a step; channel 8 blanks once its level reaches -1 (channel 0 at 8) and channel 0 at
  // -1, which with the final blank makes 20 entries; each level shows as character 128 plus the
  // level.
  for (int level = 15; level >= -1; --level) expected.push_back(meters(level, level - 9 >= -1 ? level - 9 : -1));
  expected.push_back(meters(-1, -1));
  EXPECT_EQ(shown, expected);
  MusicStop(music);
}

TEST(MusicPoll, OnlyAPollMovesTheMusicInPollingModeAndTicksMergeIntoOneStep) {
  struct Case {
    std::uint8_t option;
    std::uint32_t steps_before_poll, steps_after_poll;  // after five ticks
  };
  // Option 1 is polling: five ticks before a poll give no step, and the poll merges them into one;
  // options 0 and 2 step on each of the five ticks and a poll adds nothing.
  const Case cases[] = {{1, 0, 1}, {0, 5, 5}, {2, 5, 5}};
  for (const Case& c : cases) {
    vpc::Pc pc;
    MusicUnit music(pc);
    const std::vector<std::uint8_t> module = TwoNoteModule();
    MusicOptions(music, c.option);
    MusicStart(music, module);
    // The extra 1000 microseconds make sure the fifth tick has passed before the state is read.
    vpc::TimedWait(pc, 5 * kTickMicroseconds + 1000);
    MusicGetState(music);
    EXPECT_EQ(StepsCarriedOut(music.state), c.steps_before_poll) << "option " << int{c.option};
    MusicPoll(music);
    MusicGetState(music);
    EXPECT_EQ(StepsCarriedOut(music.state), c.steps_after_poll) << "option " << int{c.option};
    MusicPoll(music);
    MusicGetState(music);
    EXPECT_EQ(StepsCarriedOut(music.state), c.steps_after_poll) << "no tick, no step";
    MusicStop(music);
  }
}

TEST(MusicStop, GivesTheTickBackAndSilencesTheCard) {
  vpc::Pc pc;
  const vpc::Vector tick = pc.ReadVector(vpc::kUserTickVector);
  std::array<int, 9> key_on{};
  pc.sound().AddRegisterListener([&](vpc::Nanos, std::uint8_t reg, std::uint8_t value) {
    if (reg >= 0xB0 && reg <= 0xB8) key_on[reg - 0xB0] = (value & 0x20) != 0;
  });
  MusicUnit music(pc);
  const std::vector<std::uint8_t> module = TwoNoteModule();
  // A stop before any start must leave the tick vector as it was.
  MusicStop(music);  // before any start: nothing
  EXPECT_EQ(pc.ReadVector(vpc::kUserTickVector), tick);
  MusicOptions(music, kPollingOn);
  MusicStart(music, module);
  EXPECT_NE(pc.ReadVector(vpc::kUserTickVector), tick);
  // Four polled ticks reach row 1, where both channels receive a note and set the key-on bit (20h)
  // in their B0h..B8h register.
  for (int step = 0; step < 4; ++step) {
    vpc::TimedWait(pc, kTickMicroseconds);
    MusicPoll(music);
  }
  EXPECT_EQ(key_on[0], 1);
  EXPECT_EQ(key_on[8], 1);
  MusicFadeOut(music);
  MusicStop(music);
  // A second stop must leave the same result: tick restored and every channel keyed off.
  MusicStop(music);
  EXPECT_EQ(pc.ReadVector(vpc::kUserTickVector), tick);
  EXPECT_EQ(key_on, decltype(key_on){});
  MusicGetState(music);
  for (std::uint8_t level : ChannelMeters(music.state)) EXPECT_EQ(level, kMeterIdle);
}

}  // namespace
}  // namespace pageview

namespace pageview {
namespace {

// The viewer's own tune: 17 order positions of 64 rows at 2 steps a row, then back to the start.
TEST(ShippedTune, WrapsToPositionZeroAfterPosition16) {
  // The register writes are discarded; only the player's state is read.
  vpc::HscPlayer player([](std::uint8_t, std::uint8_t) {});
  player.Start(ModulePart());
  std::array<std::uint8_t, 40> state{};
  auto position = [&] {
    player.CopyState(state);
    return std::array<int, 3>{state[1], state[2], state[3]};  // order position, pattern, next row
  };
  // At 2 steps a row, each 64-row position takes 128 steps, so 16 * 128 + 1 steps finish row 0 of
  // position 16 and leave row 1 next.
  for (int step = 0; step < 16 * 128 + 1; ++step) player.Step();
  EXPECT_EQ(position(), (std::array<int, 3>{16, 2, 1})) << "position 16 plays pattern 2";
  // 127 more steps finish row 63 of position 16; the single step after them wraps to position 0
  // and plays its row 0.
  for (int step = 0; step < 127; ++step) player.Step();  // to the end of its row 63
  player.Step();
  EXPECT_EQ(position(), (std::array<int, 3>{0, 0, 1})) << "pattern 0, row 0 has played";
}

}  // namespace
}  // namespace pageview
