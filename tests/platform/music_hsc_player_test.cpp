/*
 * Tests the HSC player by handing it module images built in memory and recording every register
 * write it sends to a fake OPL2 card. Each test builds an image with Module and Instrument, calls
 * Start, then drives playback with Step, or Tick and Poll, and checks the recorded writes, the
 * card's registers and the player's state bytes. State reads the player's state through CopyState,
 * and the tests index that array by fixed offsets: playing, position, row, speed, fade, tick mark,
 * instruments, meter levels and step count. Card must exist before the player, because the player
 * keeps the sink Card returns.
 */
#include "platform/music/hsc_player.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "platform/hw/opl2.h"
#include "platform/music/hsc_module.h"

namespace vpc {
namespace {

using Write = std::pair<std::uint8_t, std::uint8_t>;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

// F-numbers of the twelve semitones, C to B, at fine tune 0. PatternsPlayed searches this table to
// turn a written F-number back into a semitone index.
constexpr std::array<std::uint16_t, 12> kFnumber = {363, 385, 408, 432, 458, 485,
                                                    514, 544, 577, 611, 647, 686};

// Note byte of semitone s (0 = C) in block b.
constexpr std::uint8_t Note(int block, int semitone) {
  // Adds 1 because a note byte of 0 is an empty cell. For example, Note(4, 0) = 49, Note(2, 9) =
  // 34 and Note(8, 0) = 97. The percussion test's 70h is Note(9, 4), which lies above block 7.
  return static_cast<std::uint8_t>(12 * block + semitone + 1);
}
// Cell note byte that releases the channel's key.
constexpr std::uint8_t kKeyOff = 0x7F;
// Cell note byte that loads an instrument, whose number is taken from the cell's effect byte.
constexpr std::uint8_t kChangeInstrument = 0x80;

// A module image built cell by cell: every instrument, order entry and cell
// starts at 0, the order list ends (FFh) right after the given entries.
class Module {
 public:
  // The image is sized to end exactly after `patterns` patterns. Every byte starts at zero, so
  // unset cells are empty and unset instruments are all zero. Order slots past `order` become FFh,
  // the end mark.
  explicit Module(int patterns, std::vector<std::uint8_t> order = {0})
      : bytes_(hsc::PatternStart(static_cast<std::size_t>(patterns)), 0) {
    for (std::size_t i = 0; i < hsc::kOrderEntries; ++i) {
      // Ends the order list right after the given entries, so EndMarkWrapsToZero and similar cases
      // control how far playback goes.
      bytes_[hsc::kOrderOffset + i] = i < order.size() ? order[i] : 0xFF;
    }
  }
  // Instrument records are 12 bytes each, starting at the beginning of the image. Record n sits at
  // offset 12n.
  Module& Instrument(int n, std::array<std::uint8_t, 12> record) {
    std::copy(record.begin(), record.end(), bytes_.begin() + 12 * n);
    return *this;
  }
  // A cell is two bytes, note then effect. Its place comes from the same hsc helpers the player
  // reads with, so these tests do not fix the layout themselves.
  Module& Cell(int pattern, int row, int ch, std::uint8_t note, std::uint8_t effect = 0) {
    const std::size_t at = hsc::PatternStart(static_cast<std::size_t>(pattern)) +
                           hsc::CellInPattern(static_cast<std::size_t>(row), static_cast<std::size_t>(ch));
    // at() throws if a test writes outside the patterns it asked for, instead of writing out of
    // bounds silently.
    bytes_.at(at) = note;
    bytes_.at(at + 1) = effect;
    return *this;
  }
  std::vector<std::uint8_t>& bytes() { return bytes_; }

 private:
  std::vector<std::uint8_t> bytes_;
};

// Instrument record with the given level bytes (40h, tracker order) and
// connection; fast envelopes, no fine tune unless asked.
std::array<std::uint8_t, 12> Instrument(std::uint8_t carrier_level, std::uint8_t modulator_level,
                                        bool additive = false, std::uint8_t fine_tune = 0) {
  // Byte 8 is 04h plus bit 0 for the additive connection; the volume cases show bits 1 to 3
  // reaching C0h as feedback. Byte 11 carries the fine tune in its high nibble. In
  // NotesSlidesAndKeyOffs, 2Fh adds 2 to every F-number.
  return {0x21, 0x31, carrier_level, modulator_level, 0xF2, 0xE3, 0x54, 0x65,
          static_cast<std::uint8_t>(0x04 | (additive ? 1 : 0)), 0x01, 0x02, fine_tune};
}

// The card as the player leaves it: every write in order, and the registers.
struct Card {
  // Every write in order, for tests that check exact sequences. The writes are cleared before each
  // step that is inspected.
  std::vector<Write> writes;
  // The last value written to each register, for checks that do not care about the path taken.
  std::array<std::uint8_t, 256> regs{};
  HscPlayer::Sink sink() {
    // Captures `this`, so the Card must outlive the player and must not be moved or copied after
    // sink() is called.
    return [this](std::uint8_t reg, std::uint8_t value) {
      writes.emplace_back(reg, value);
      regs[reg] = value;
    };
  }
  int attenuation(std::uint8_t op) const { return regs[0x40 + op] & 0x3F; }
  // Combines the 8 low bits from A0h+ch with bits 0 and 1 of B0h+ch. For example, 363 = 16Bh is
  // written as A0h=6Bh with B0h bits 0 and 1 set to 1.
  int fnumber(std::size_t ch) const { return regs[0xA0 + ch] | (regs[0xB0 + ch] & 3) << 8; }
  // Bit 5 of B0h+ch is the key-on bit. Bits 2 to 4 hold the block, which the tests read with (regs
  // >> 2) & 7.
  bool key_on(std::size_t ch) const { return regs[0xB0 + ch] & 0x20; }
};

std::array<std::uint8_t, HscPlayer::kStateBytes> State(const HscPlayer& player) {
  std::array<std::uint8_t, HscPlayer::kStateBytes> state{};
  player.CopyState(state);
  return state;
}

std::uint8_t Level(const HscPlayer& player, std::size_t ch) {
  // A channel's meter byte. The tests expect 255 while the channel is idle and 0 to 15 while a
  // note sounds.
  return State(player)[HscPlayer::kMeterOffset + ch];
}

class HscPlayerTest : public ::testing::Test {
 protected:
  // Steps `n` times; returns the step numbers (0-based) that keyed channel
  // `ch` on.
  std::vector<int> KeyOnSteps(int n, int ch) {
    // Returns a step number once for each write that keys channel `ch` on during that step, so one
    // row shows up as one entry.
    std::vector<int> steps;
    for (int i = 0; i < n; ++i) {
      // Cleared each step so the writes seen belong only to step i.
      card_.writes.clear();
      player_.Step();
      for (auto [reg, value] : card_.writes) {
        // Only writes with the key bit set count. Key-off writes and frequency-only writes to B0h
        // are ignored.
        if (reg == 0xB0 + ch && (value & 0x20)) steps.push_back(i);
      }
    }
    return steps;
  }

  // Declared before player_ so it is built first. player_'s initializer calls card_.sink(), which
  // captures card_.
  Card card_;
  HscPlayer player_{card_.sink()};
};

// ---- Timing ---------------------------------------------------------------

TEST_F(HscPlayerTest, StartIsSilentAndTheFirstStepPlaysTheFirstRow) {
  Module module(1);
  module.Instrument(0, Instrument(0, 0)).Cell(0, 0, 0, kChangeInstrument, 0);
  for (int row = 1; row < 64; ++row) module.Cell(0, row, 0, Note(4, 0));
  module.Cell(0, 0, 1, Note(4, 0));
  player_.Start(module.bytes());

  // Reset: waveform select on, percussion off, keys off.
  EXPECT_EQ(card_.regs[0x01], 0x20);
  EXPECT_EQ(card_.regs[0xBD], 0x00);
  for (std::size_t ch = 0; ch < 9; ++ch) EXPECT_FALSE(card_.key_on(ch));
  auto state = State(player_);
  // Index 0 holds the playing flag and index 4 the speed in steps per row. Speed 2 is the default
  // the speed cases rely on.
  EXPECT_EQ(state[0], 1);  // playing
  EXPECT_EQ(state[4], 2);  // speed
  for (std::size_t ch = 0; ch < 9; ++ch) EXPECT_EQ(Level(player_, ch), 255);

  // Channel 1's note in row 0 is keyed on at step 0, so rows are played from the first step with
  // no delay.
  EXPECT_THAT(KeyOnSteps(1, 1), ElementsAre(0));
}

// Every channel starts with the instrument of its own number, so notes that come before any
// instrument change sound as their author heard them; still no key goes on before the first row.
TEST_F(HscPlayerTest, StartLoadsInstrumentCIntoChannelCAndTheFirstNotesSoundWithThem) {
  Module module(1);
  for (int n = 0; n < 10; ++n) {
    // Every byte is tied to n so that each of the nine loads can be checked against the instrument
    // matching its channel. Byte 11 = n << 4 gives a fine tune of n.
    module.Instrument(n, {static_cast<std::uint8_t>(0x20 + n), static_cast<std::uint8_t>(0x30 + n),
                          static_cast<std::uint8_t>(0x40 | n), static_cast<std::uint8_t>(2 * n),
                          static_cast<std::uint8_t>(0x60 + n), static_cast<std::uint8_t>(0x70 + n),
                          static_cast<std::uint8_t>(0x80 + n), static_cast<std::uint8_t>(0x90 + n),
                          static_cast<std::uint8_t>(n & 1), static_cast<std::uint8_t>(n & 3), 0x01,
                          static_cast<std::uint8_t>(n << 4)});
  }
  for (int ch = 0; ch < 9; ++ch) module.Cell(0, 0, ch, Note(4, 0));
  player_.Start(module.bytes());

  // After the reset (01h, BDh, nine keys off, eighteen levels), one load a channel, in order.
  ASSERT_EQ(card_.writes.size(), 2u + 9 + 18 + 9 * 12);
  const std::vector<Write> loads(card_.writes.begin() + 29, card_.writes.end());
  for (std::size_t ch = 0; ch < 9; ++ch) {
    SCOPED_TRACE(ch);
    const auto n = static_cast<std::uint8_t>(ch);
    const auto car = CarrierOffset(ch), mod = kModulatorOffset[ch];
    // Byte 2 of each record goes to the carrier and byte 3 to the modulator. Byte 2 = 40h|n
    // reaches the chip as C0h|n because bit 6 set flips bit 7.
    EXPECT_THAT(std::vector<Write>(loads.begin() + static_cast<long>(12 * ch), loads.begin() + static_cast<long>(12 * ch + 12)),
                ElementsAreArray(std::vector<Write>{
                    {0xB0 + n, 0x00}, {0xC0 + n, n & 1}, {0x20 + car, 0x20 + n}, {0x20 + mod, 0x30 + n},
                    {0x60 + car, 0x60 + n}, {0x60 + mod, 0x70 + n}, {0x80 + car, 0x80 + n},
                    {0x80 + mod, 0x90 + n}, {0xE0 + car, n & 3}, {0xE0 + mod, 0x01},
                    {0x40 + car, 0xC0 | n}, {0x40 + mod, 2 * n}}));
    EXPECT_EQ(State(player_)[9 + ch], ch);
    EXPECT_EQ(Level(player_, ch), 255);
  }
  for (auto [reg, value] : card_.writes) EXPECT_FALSE(reg >= 0xB0 && reg <= 0xB8 && (value & 0x20));

  player_.Step();
  for (std::size_t ch = 0; ch < 9; ++ch) {
    SCOPED_TRACE(ch);
    EXPECT_TRUE(card_.key_on(ch));
    // Fine tune n adds n to C's F-number of 363.
    EXPECT_EQ(card_.fnumber(ch), 363 + static_cast<int>(ch)) << "instrument c's fine tune";
    // The level is (128 − carrier attenuation − modulator attenuation) / 8, capped at 15. Here
    // they are n and 2n, so channel 2 gives (128 − 6) / 8 = 15 and channel 8 gives (128 − 24) / 8
    // = 13.
    EXPECT_EQ(Level(player_, ch), std::min(15, (128 - static_cast<int>(3 * ch)) / 8));
  }
}

struct SpeedCase {
  // Effect Fxh sets the speed to x + 1. Effect 00h leaves the default speed of 2.
  std::uint8_t effect;  // on row 0
  int steps_per_row;
};

class HscSpeedTest : public HscPlayerTest, public ::testing::WithParamInterface<SpeedCase> {};

TEST_P(HscSpeedTest, ARowPlaysEverySpeedthStep) {
  const auto [effect, speed] = GetParam();
  Module module(1);
  module.Cell(0, 0, 2, 0, effect);
  for (int row = 0; row < 4; ++row) module.Cell(0, row, 0, Note(4, 0));
  player_.Start(module.bytes());
  // With speed s, rows 0 to 3 key on at steps 0, s, 2s and 3s. For F3h (s = 4) that is 0, 4, 8 and
  // 12.
  EXPECT_THAT(KeyOnSteps(3 * speed + 1, 0), ElementsAre(0, speed, 2 * speed, 3 * speed));
}

INSTANTIATE_TEST_SUITE_P(Speeds, HscSpeedTest,
                         ::testing::Values(SpeedCase{0x00, 2}, SpeedCase{0xF0, 1},
                                           SpeedCase{0xF3, 4}, SpeedCase{0xFF, 16}));

TEST_F(HscPlayerTest, TicksBetweenPollsMergeIntoOneStep) {
  Module module(1);
  player_.Start(module.bytes());
  // Index 36 is the player's count of steps taken.
  auto steps = [&] { return State(player_)[36]; };

  player_.Poll();
  EXPECT_EQ(steps(), 0) << "no tick, no step";
  player_.Tick();
  player_.Tick();
  player_.Tick();
  // Index 8 marks a pending tick. Three ticks before a poll still leave it at 1, and the poll then
  // plays one step, not three.
  EXPECT_EQ(State(player_)[8], 1);
  player_.Poll();
  EXPECT_EQ(steps(), 1);
  EXPECT_EQ(State(player_)[8], 0);
  player_.Poll();
  EXPECT_EQ(steps(), 1);

  player_.Stop();
  player_.Tick();
  // Poll clears the mark even while stopped, so a tick left over from before Stop cannot play a
  // step later.
  player_.Poll();  // stopped: clears the mark, plays nothing
  EXPECT_EQ(State(player_)[8], 0);
  EXPECT_EQ(steps(), 1);
}

// ---- Order list ---------------------------------------------------------

// Each pattern p carries note C#..B of block 4 in row 0 of channel 8 with
// semitone p, so the F-numbers written to channel 8 name the patterns played.
class HscOrderTest : public HscPlayerTest {
 protected:
  // Pattern p's row 0 on channel 8 holds semitone p, so finding the keyed F-number in kFnumber
  // gives p.
  Module MarkedModule(int patterns, std::vector<std::uint8_t> order) {
    Module module(patterns, std::move(order));
    for (int p = 0; p < patterns; ++p) module.Cell(p, 0, 8, Note(4, p));
    return module;
  }
  std::vector<int> PatternsPlayed(int steps) {
    std::vector<int> patterns;
    for (int i = 0; i < steps; ++i) {
      card_.writes.clear();
      player_.Step();
      for (auto [reg, value] : card_.writes) {
        if (reg == 0xB0 + 8 && (value & 0x20)) {
          const int f = card_.fnumber(8);
          patterns.push_back(static_cast<int>(
              std::find(kFnumber.begin(), kFnumber.end(), f) - kFnumber.begin()));
        }
      }
    }
    return patterns;
  }
  // 64 rows × the default speed of 2 gives the steps needed for one whole pattern.
  static constexpr int kPatternSteps = 64 * 2;
};

struct OrderCase {
  const char* name;
  std::vector<std::uint8_t> order;
  std::vector<int> patterns;
};

// Position 0 plays pattern 0 and position 1 jumps (B1h) to position 49,
// which plays pattern 3.
std::vector<std::uint8_t> JumpToFortyNine() {
  // All 51 order slots are filled. Slots that are not set become FFh, so only positions 0, 1 and
  // 49 matter.
  std::vector<std::uint8_t> order(51, 0xFF);
  order[0] = 0;
  // Per the case names, B1h jumps to position 49 while B2h and above wrap to 0. 8xh entries jump
  // to position x.
  order[1] = 0xB1;
  order[49] = 3;
  return order;
}

class HscOrderListTest : public HscOrderTest, public ::testing::WithParamInterface<OrderCase> {};

TEST_P(HscOrderListTest, PlaysTheOrderList) {
  const OrderCase& c = GetParam();
  Module module = MarkedModule(4, c.order);
  player_.Start(module.bytes());
  // One pattern's worth of steps for each expected pattern, so each position's row 0 is seen
  // exactly once.
  EXPECT_THAT(PatternsPlayed(kPatternSteps * static_cast<int>(c.patterns.size())),
              ElementsAreArray(c.patterns));
}

INSTANTIATE_TEST_SUITE_P(
    Orders, HscOrderListTest,
    ::testing::Values(
        OrderCase{"EndMarkWrapsToZero", {0, 1, 2, 0xFF}, {0, 1, 2, 0, 1, 2, 0}},
        OrderCase{"JumpEntry", {3, 0x83, 1, 2, 0xFF}, {3, 2, 3, 2}},
        OrderCase{"JumpToJump", {1, 0x82, 0x84, 0, 3}, {1, 3, 1, 3}},
        OrderCase{"B2AndAboveWrapToZero", {2, 1, 0xB2}, {2, 1, 2, 1, 2}},
        OrderCase{"B1StillJumps", JumpToFortyNine(), {0, 3, 0, 3}}),
    [](const auto& test) { return std::string(test.param.name); });

TEST_F(HscOrderTest, PositionAfterFiftyIsZero) {
  // Positions 1 to 49 hold 0, so they play pattern 0. Position 50 is the last one played before
  // playback returns to position 0.
  std::vector<std::uint8_t> order(51, 0);
  order[0] = 1;
  order[50] = 2;
  Module module = MarkedModule(3, order);
  player_.Start(module.bytes());
  const auto played = PatternsPlayed(kPatternSteps * 52);
  ASSERT_EQ(played.size(), 52u);
  EXPECT_EQ(played[49], 0);
  EXPECT_EQ(played[50], 2);
  EXPECT_EQ(played[51], 1);
}

TEST_F(HscOrderTest, BreakAndJumpEndTheRowTheyAreIn) {
  Module module = MarkedModule(4, {0, 1, 2, 3});
  // Effect 01h ends the pattern after this row. Rows 0 to 5 at speed 2 make 12 steps, so the next
  // pattern keys on at step 12.
  module.Cell(0, 5, 3, 0, 0x01);  // break after row 5: rows 0..5 = 12 steps
  // Effect Dxh jumps to position x after the row. Rows 0 to 2 of pattern 1 take steps 12 to 17, so
  // position 3 begins at step 18.
  module.Cell(1, 2, 4, 0, 0xD3);  // jump to position 3 after row 2: 6 steps
  module.Cell(3, 0, 4, 0, 0xD0);  // jump to 0 right after row 0
  player_.Start(module.bytes());
  // The D0h in pattern 3 sends playback back to position 0 at step 20. Pattern 0 then breaks after
  // steps 20 to 31, leaving position 1, row 0 due next, as checked below.
  EXPECT_THAT(KeyOnSteps(32, 8), ElementsAre(0, 12, 18, 20));
  EXPECT_EQ(State(player_)[1], 1);  // position
  EXPECT_EQ(State(player_)[3], 0);  // row
}

TEST_F(HscOrderTest, GoToPositionPlaysRowZeroThereAtTheNextStep) {
  Module module = MarkedModule(4, {0, 1, 2, 3, 0x80});
  player_.Start(module.bytes());
  // Before the first step, played_position reports −1 because nothing has played yet.
  EXPECT_EQ(player_.played_position(), -1);
  for (int i = 0; i < 7; ++i) player_.Step();  // row 3 of position 0, half way
  EXPECT_EQ(player_.played_position(), 0);
  EXPECT_EQ(player_.played_row(), 3);
  struct Case {
    int to, position, pattern;
  };
  // Position 4 holds the jump 80h and so plays pattern 0. Positions 51 and −1 are outside the list
  // and also end at position 0.
  for (const Case c : {Case{3, 3, 3}, Case{1, 1, 1}, Case{4, 0, 0}, Case{51, 0, 0}, Case{-1, 0, 0}}) {
    SCOPED_TRACE(c.to);
    player_.GoToPosition(c.to);
    EXPECT_EQ(PatternsPlayed(1), std::vector<int>{c.pattern}) << "row 0 due at once";
    EXPECT_EQ(player_.played_position(), c.position);
    EXPECT_EQ(player_.played_pattern(), c.pattern);
    EXPECT_EQ(player_.played_row(), 0);
    EXPECT_EQ(player_.last_note(8), Note(4, c.pattern));
  }
  player_.Stop();
  player_.GoToPosition(2);
  EXPECT_EQ(State(player_)[1], 0) << "stopped: nothing";
}

TEST_F(HscOrderTest, AnInstrumentChangeCellIsNoBreak) {
  Module module = MarkedModule(2, {0, 1});
  // The effect byte 01h in an instrument-change cell is read as instrument number 1, not as a
  // break, so pattern 0 plays all 64 rows.
  module.Instrument(1, Instrument(0, 0)).Cell(0, 3, 5, kChangeInstrument, 0x01);
  player_.Start(module.bytes());
  EXPECT_THAT(PatternsPlayed(kPatternSteps + 1), ElementsAre(0, 1));
}

// ---- Reading the image -----------------------------------------------------

TEST_F(HscPlayerTest, ImageShorterThanItsPatternsPlaysEmptyRowsBeyondTheEnd) {
  // Order 0, 7, 0, where pattern 7 lies far beyond even the full image's single pattern.
  Module full(1, {0, 7, 0});
  full.Instrument(0, Instrument(0, 0)).Cell(0, 0, 0, kChangeInstrument, 0);
  full.Cell(0, 1, 0, Note(4, 0));
  full.Cell(0, 63, 0, Note(4, 0));  // cut off below
  // Cut 40 bytes into pattern 0. That keeps row 1 and drops row 63.
  std::vector<std::uint8_t> cut(full.bytes().begin(),
                                full.bytes().begin() + hsc::kPatternOffset + 40);
  player_.Start(cut);
  // Row 1 is inside the image, row 63 and pattern 7 are not.
  EXPECT_THAT(KeyOnSteps(3 * 128, 0), ElementsAre(2, 258));
}

TEST_F(HscPlayerTest, ImageShorterThanTheHeaderPlaysNothing) {
  for (std::size_t size : {0u, 1u, 100u, 1536u, 1586u}) {
    SCOPED_TRACE(size);
    // Filled with 81h, so any bytes read as cells would be instrument changes, which cause writes.
    // An empty write list therefore shows that nothing was read.
    std::vector<std::uint8_t> image(size, 0x81);  // as cells: instrument changes
    player_.Start(image);
    card_.writes.clear();
    for (int i = 0; i < 300; ++i) player_.Step();
    EXPECT_TRUE(card_.writes.empty());
    // The player still reports playing. It just has nothing to play.
    EXPECT_TRUE(player_.playing());
  }
}

TEST_F(HscPlayerTest, OrderListOfOnlyJumpsPlaysEmptyRows) {
  Module module(1, {0x81, 0x80});
  module.Cell(0, 0, 0, Note(4, 0));
  player_.Start(module.bytes());
  EXPECT_THAT(KeyOnSteps(200, 0), ElementsAre());
  // Index 2 is FFh here. When no order entry leads to a pattern, only empty rows are played.
  EXPECT_EQ(State(player_)[2], 0xFF);
}

// ---- Instruments and notes ---------------------------------------------

TEST_F(HscPlayerTest, InstrumentChangeWritesTheRecordInOrder) {
  Module module(1);
  // The record's bytes 2 and 3 (45h, D0h) are the levels whose key scale bits are checked below.
  // Byte 8 (09h) goes to C4h unchanged.
  module.Instrument(5, {0x01, 0x02, 0x45, 0xD0, 0x04, 0x05, 0x06, 0x07, 0x09, 0x03, 0x01, 0})
      .Instrument(6, {0x01, 0x02, 0x8A, 0x3F, 0x04, 0x05, 0x06, 0x07, 0x08, 0x03, 0x01, 0})
      .Cell(0, 0, 4, kChangeInstrument, 5)
      .Cell(0, 1, 4, kChangeInstrument, 0x86);  // the number is 7 bits
  player_.Start(module.bytes());
  card_.writes.clear();
  player_.Step();
  // Channel 4: modulator 09h, carrier 0Ch. Key scale bits: 45h -> C5h,
  // D0h -> 50h (bit 7 toggled because bit 6 is set).
  EXPECT_THAT(card_.writes,
              ElementsAreArray(std::vector<Write>{
                  {0xB4, 0x00}, {0xC4, 0x09}, {0x2C, 0x01}, {0x29, 0x02}, {0x6C, 0x04}, {0x69, 0x05},
                  {0x8C, 0x06}, {0x89, 0x07}, {0xEC, 0x03}, {0xE9, 0x01}, {0x4C, 0xC5}, {0x49, 0x50}}));
  // Index 9 + ch holds the instrument loaded on channel ch.
  EXPECT_EQ(State(player_)[9 + 4], 5);
  player_.Step();
  card_.writes.clear();
  player_.Step();
  // 8Ah has bit 6 clear, so its key scale bit 7 is written unchanged.
  EXPECT_EQ(card_.regs[0x4C], 0x8A);  // bit 6 clear: unchanged
  EXPECT_EQ(card_.regs[0x49], 0x3F);
  EXPECT_EQ(State(player_)[9 + 4], 6);
}

struct NoteRow {
  std::uint8_t note, effect;
  int fnumber, block;
  bool key_on;
};

TEST_F(HscPlayerTest, NotesSlidesAndKeyOffs) {
  // Fine tune 2 (high nibble of byte 11).
  Module module(1);
  module.Instrument(0, Instrument(0, 0, false, 0x2F)).Cell(0, 0, 3, kChangeInstrument, 0);
  // Each row takes two steps at speed 2. Slides build on the last F-number written: 365 + 3 = 368,
  // then 368 − 5 = 363. The note in row 6 resets this to 611 + 2 before its own +2.
  const std::vector<NoteRow> rows = {
      {Note(4, 0), 0x00, 363 + 2, 4, true},
      {0, 0x13, 363 + 2 + 3, 4, true},       // slide up, re-written at once
      {0, 0x25, 363 + 2 - 2, 4, true},       // slide down
      {kKeyOff, 0x00, 363, 4, false},
      {0, 0x11, 364, 4, false},              // slides keep the key as it is
      {Note(2, 9), 0x12, 611 + 2 + 2, 2, true},  // a note resets the slide
      {Note(8, 0), 0x00, 615, 2, false},     // block 8: key off
      {Note(7, 11), 0x00, 686 + 2, 7, true},
      {Note(0, 0), 0x2F, 363 + 2 - 15, 0, true},
  };
  for (std::size_t r = 0; r < rows.size(); ++r) {
    module.Cell(0, static_cast<int>(r) + 1, 3, rows[r].note, rows[r].effect);
  }
  player_.Start(module.bytes());
  // Two steps play row 0, the instrument change, before the table's rows begin at row 1.
  player_.Step();
  player_.Step();
  for (std::size_t r = 0; r < rows.size(); ++r) {
    SCOPED_TRACE(r + 1);
    card_.writes.clear();
    player_.Step();
    player_.Step();
    EXPECT_EQ(card_.fnumber(3), rows[r].fnumber);
    EXPECT_EQ((card_.regs[0xB3] >> 2) & 7, rows[r].block);
    EXPECT_EQ(card_.key_on(3), rows[r].key_on);
    // Key-off cells, empty cells and block 8 notes release or slide, so they are not counted as
    // new notes.
    const bool new_note = rows[r].note != 0 && rows[r].note != kKeyOff && rows[r].key_on;
    if (new_note) {  // retriggered: key off first, then frequency and key on
      // Three writes: B3h with 00h releases the key, A3h sets the low byte, and B3h sets the block
      // plus the key.
      ASSERT_EQ(card_.writes.size(), 3u);
      EXPECT_EQ(card_.writes[0], (Write{0xB3, 0x00}));
      EXPECT_EQ(card_.writes[1].first, 0xA3);
    }
  }
}

struct VolumeCase {
  std::uint8_t effect;
  bool additive;
  std::uint8_t carrier_reg, modulator_reg;  // 40h values afterwards
  std::uint8_t feedback_reg;                // C0h value afterwards
};

class HscVolumeTest : public HscPlayerTest, public ::testing::WithParamInterface<VolumeCase> {};

TEST_P(HscVolumeTest, EffectSetsTheRegister) {
  const VolumeCase& c = GetParam();
  Module module(1);
  // Carrier 0x45 -> chip C5h (key scale 3, att 5); modulator 0x0A.
  module.Instrument(0, Instrument(0x45, 0x0A, c.additive))
      .Cell(0, 0, 2, kChangeInstrument, 0)
      .Cell(0, 1, 2, 0, c.effect);
  player_.Start(module.bytes());
  for (int i = 0; i < 3; ++i) player_.Step();
  EXPECT_EQ(card_.regs[0x40 + CarrierOffset(2)], c.carrier_reg);
  EXPECT_EQ(card_.regs[0x40 + kModulatorOffset[2]], c.modulator_reg);
  EXPECT_EQ(card_.regs[0xC2], c.feedback_reg);
}

INSTANTIATE_TEST_SUITE_P(
    Effects, HscVolumeTest,
    ::testing::Values(VolumeCase{0x00, false, 0xC5, 0x0A, 0x04},
                      VolumeCase{0xA7, false, 0xC0 | 28, 0x0A, 0x04},
                      VolumeCase{0xBF, false, 0xC5, 60, 0x04},
                      VolumeCase{0xC3, false, 0xC0 | 12, 0x0A, 0x04},
                      VolumeCase{0xC3, true, 0xC0 | 12, 12, 0x05},
                      VolumeCase{0x65, false, 0xC5, 0x0A, 0x0A},
                      VolumeCase{0x67, true, 0xC5, 0x0A, 0x0F}));

// ---- Levels ---------------------------------------------------------------

struct LevelCase {
  std::uint8_t carrier, modulator, effect;
  int level;
};

class HscLevelTest : public HscPlayerTest, public ::testing::WithParamInterface<LevelCase> {};

TEST_P(HscLevelTest, NoteStartsAtItsLevel) {
  const LevelCase& c = GetParam();
  Module module(1);
  module.Instrument(0, Instrument(c.carrier, c.modulator))
      .Cell(0, 0, 6, kChangeInstrument, 0)
      .Cell(0, 1, 6, Note(4, 0), c.effect);
  player_.Start(module.bytes());
  player_.Step();
  player_.Step();
  // Two steps after the instrument change the channel is still idle. The level is set on the step
  // that plays the note.
  EXPECT_EQ(Level(player_, 6), 255);
  player_.Step();
  EXPECT_EQ(Level(player_, 6), c.level);
}

INSTANTIATE_TEST_SUITE_P(
    Attenuations, HscLevelTest,
    ::testing::Values(LevelCase{0, 0, 0, 15}, LevelCase{0, 8, 0, 15}, LevelCase{4, 5, 0, 14},
                      LevelCase{32, 32, 0, 8}, LevelCase{63, 0, 0, 8}, LevelCase{60, 8, 0, 7},
                      LevelCase{63, 63, 0, 0}, LevelCase{63, 56, 0, 1},
                      LevelCase{0xC0 | 20, 20, 0, 11},  // key scale bits do not count
                      LevelCase{0, 0, 0xA8, 12},        // volume in the note's cell
                      LevelCase{0, 0, 0xBF, 8}));

TEST_F(HscPlayerTest, LevelFallsByOnePerStepToIdleAndANewNoteSetsItAfresh) {
  Module module(1);
  module.Instrument(0, Instrument(0, 0))
      .Instrument(1, Instrument(40, 40))
      .Cell(0, 0, 0, Note(4, 0))  // instrument 0, loaded at the start
      .Cell(0, 1, 0, kChangeInstrument, 0)
      .Cell(0, 2, 0, Note(4, 0))
      .Cell(0, 3, 0, kKeyOff)
      .Cell(0, 4, 0, kChangeInstrument, 1)
      .Cell(0, 12, 0, Note(4, 0))
      .Cell(0, 13, 0, Note(4, 0));
  player_.Start(module.bytes());
  std::vector<int> levels;
  for (int i = 0; i < 30; ++i) {
    player_.Step();
    levels.push_back(Level(player_, 0));
  }
  // Row 2's note falls through the key off (row 3) and the instrument
  // change (row 4); row 13's note comes while row 12's still shows.
  EXPECT_THAT(levels, ElementsAreArray({15, 14, 13, 12,                              // rows 0, 1
                                        15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3,  // row 2
                                        2, 1, 0, 255, 255, 255, 255,                 //
                                        6, 5, 6, 5, 4, 3}));                         // rows 12, 13
}

// ---- Fade -----------------------------------------------------------------

struct FadeCase {
  int attenuation;  // carrier and (additive) modulator
  // The fade level and the step count are the same number, capped at 63.
  int steps;        // = fade level
  int written;
};

class HscFadeTest : public HscPlayerTest, public ::testing::WithParamInterface<FadeCase> {};

TEST_P(HscFadeTest, HeardOperatorsFadeLinearlyInDecibels) {
  // Expected attenuation for f < 63 is 63 − (63 − a) × (63 − f) / 63, in integer arithmetic. For
  // example, a = 50, f = 10 gives 63 − 13 × 53 / 63 = 63 − 10 = 53. At 63 it is fully silent.
  const auto [a, f, written] = GetParam();
  Module module(1);
  // 40h sets bit 6, so the chip sees key scale bits C0h, and the fade must keep them.
  const auto level = static_cast<std::uint8_t>(0x40 | a);  // chip key scale C0h
  module.Instrument(0, Instrument(level, level, true))
      .Instrument(1, Instrument(level, level, false))
      .Cell(0, 0, 0, kChangeInstrument, 0)
      .Cell(0, 0, 1, kChangeInstrument, 1);
  player_.Start(module.bytes());
  player_.FadeOut();
  for (int i = 0; i < f; ++i) player_.Step();
  EXPECT_EQ(State(player_)[7], std::min(f, 63));
  EXPECT_EQ(card_.regs[0x40 + CarrierOffset(0)], 0xC0 | written);
  EXPECT_EQ(card_.regs[0x40 + kModulatorOffset[0]], 0xC0 | written);
  EXPECT_EQ(card_.regs[0x40 + CarrierOffset(1)], 0xC0 | written);
  // In FM mode only the carrier is heard, so the modulator keeps its own attenuation.
  EXPECT_EQ(card_.regs[0x40 + kModulatorOffset[1]], 0xC0 | a) << "FM modulator is not heard";
}

INSTANTIATE_TEST_SUITE_P(
    Formula, HscFadeTest,
    ::testing::Values(FadeCase{0, 1, 1}, FadeCase{0, 2, 2}, FadeCase{0, 32, 32},
                      FadeCase{0, 62, 62}, FadeCase{0, 63, 63}, FadeCase{0, 200, 63},
                      FadeCase{20, 1, 21},   // 63 - 43 * 62 / 63 = 63 - 42
                      FadeCase{20, 32, 42},  // 63 - 43 * 31 / 63 = 63 - 21
                      FadeCase{20, 60, 61},  // 63 - 43 * 3 / 63 = 63 - 2
                      FadeCase{50, 10, 53},  // 63 - 13 * 53 / 63 = 63 - 10
                      FadeCase{63, 5, 63}));

TEST_F(HscPlayerTest, FadeLeavesLevelsAndSongAloneAndIsNotRestartedByASecondCall) {
  Module module(1, {0, 0});
  module.Instrument(0, Instrument(0, 0)).Cell(0, 0, 0, kChangeInstrument, 0);
  // A4h puts carrier attenuation 16 on each note, at rows 1, 21, 41 and 61.
  for (int row = 1; row < 64; row += 20) module.Cell(0, row, 0, Note(4, 0), 0xA4);
  player_.Start(module.bytes());
  player_.FadeOut();
  for (int i = 0; i < 10; ++i) player_.Step();
  player_.FadeOut();
  for (int i = 0; i < 33; ++i) player_.Step();  // row 21 plays at step 43
  auto state = State(player_);
  // 43 steps in all. The second FadeOut after 10 steps did not reset the count.
  EXPECT_EQ(state[7], 43);
  EXPECT_EQ(state[3], 22);
  // The meter is computed from the unfaded attenuation, so fading does not lower it.
  EXPECT_EQ(Level(player_, 0), 14) << "(128 - 16 - 0) / 8, faded or not";
  // 63 − 47 × 20 / 63 = 63 − 14 = 49.
  EXPECT_EQ(card_.attenuation(CarrierOffset(0)), 63 - (63 - 16) * (63 - 43) / 63);
  for (int i = 0; i < 200; ++i) player_.Step();  // silent, still going: 122 rows
  state = State(player_);
  EXPECT_EQ(card_.attenuation(CarrierOffset(0)), 63);
  // 243 steps in all: position 0 takes 128, and position 1 has played through row 57 when the test
  // checks.
  EXPECT_EQ(state[1], 1);
  EXPECT_EQ(state[3], 58);
}

// ---- Percussion -----------------------------------------------------------

struct DrumRow {
  const char* what;
  std::vector<std::array<std::uint8_t, 3>> cells;  // channel, note, effect
  std::vector<Write> writes;                       // every write of the row, in order
  std::array<bool, 3> keyed;                       // channels 6, 7, 8 keyed on afterwards
};

// Rows played one after the other on the same card. Instruments 6-8 are empty, so a row writes
// nothing but what the notes and effects ask for.
TEST_F(HscPlayerTest, PercussionStrikesTheDrumsThroughTheRhythmRegister) {
  // Effect 05h turns percussion on and 06h turns it off. 70h is a note above block 7.
  constexpr std::uint8_t kOn = 0x05, kOff = 0x06, kTooHigh = 0x70;
  const std::vector<DrumRow> rows = {
      {"a note on 7", {{7, Note(4, 0), 0}}, {{0xB7, 0x00}, {0xA7, 0x6B}, {0xB7, 0x31}}, {false, true, false}},
      {"on: nothing written, the note on 7 rings on", {{0, 0, kOn}}, {}, {false, true, false}},
      {"the first stroke: rhythm mode with the bass drum cleared, then set; 7 still rings",
       {{6, Note(2, 0), 0}},
       {{0xA6, 0x6B}, {0xB6, 0x09}, {0xBD, 0x20}, {0xBD, 0x30}},
       {false, true, false}},
      {"a hi-hat: its frequency without key-on ends the voice on 7",
       {{7, Note(4, 2), 0}},
       {{0xA7, 0x98}, {0xB7, 0x11}, {0xBD, 0x30}, {0xBD, 0x31}},
       {false, false, false}},
      {"on again: nothing written, the drums keep their bits", {{0, 0, kOn}}, {}, {false, false, false}},
      {"a key off on 6 clears its key-on bit and leaves the bass drum",
       {{6, kKeyOff, 0}},
       {{0xB6, 0x09}},
       {false, false, false}},
      {"a note above block 7 on 8: the same", {{8, kTooHigh, 0}}, {{0xB8, 0x00}}, {false, false, false}},
      {"off: BDh 00h, 7 a voice again",
       {{0, 0, kOff}, {7, Note(4, 0), 0}},
       {{0xBD, 0x00}, {0xB7, 0x00}, {0xA7, 0x6B}, {0xB7, 0x31}},
       {false, true, false}},
      {"on after off: the first stroke sets rhythm mode afresh",
       {{0, 0, kOn}, {8, Note(5, 0), 0}},
       {{0xA8, 0x6B}, {0xB8, 0x15}, {0xBD, 0x20}, {0xBD, 0x22}},
       {false, true, false}},
  };
  Module module(1);
  for (std::size_t r = 0; r < rows.size(); ++r) {
    // Row r takes each cell of entry r. A row that is not listed, and every cell not set, stays
    // empty.
    for (const auto& [ch, note, effect] : rows[r].cells) module.Cell(0, static_cast<int>(r), ch, note, effect);
  }
  player_.Start(module.bytes());
  for (const DrumRow& row : rows) {
    SCOPED_TRACE(row.what);
    card_.writes.clear();
    player_.Step();
    EXPECT_THAT(card_.writes, ElementsAreArray(row.writes));
    for (std::size_t d = 0; d < 3; ++d) EXPECT_EQ(card_.key_on(6 + d), row.keyed[d]) << "channel " << 6 + d;
    // The second step of each row, at speed 2, is where the test checks that nothing of the next
    // row has played.
    player_.Step();
  }
  player_.Stop();
  // Stop clears BDh and the keys of channels 6 to 8, as well as the voices.
  EXPECT_EQ(card_.regs[0xBD], 0x00);
  for (std::size_t ch = 6; ch < 9; ++ch) EXPECT_FALSE(card_.key_on(ch)) << "channel " << ch;
}

// Percussion on in the song but no drum struck yet: the chip still plays 6-8 as voices, and a stop
// silences them as any other.
TEST_F(HscPlayerTest, StopReleasesNotesRingingUnderPercussion) {
  Module module(1);
  // Row 1 turns percussion on while channel 8's note from row 0 is still ringing.
  module.Cell(0, 0, 8, Note(4, 0)).Cell(0, 1, 0, 0, 0x05);
  player_.Start(module.bytes());
  for (int i = 0; i < 3; ++i) player_.Step();
  ASSERT_TRUE(player_.percussion());
  ASSERT_TRUE(card_.key_on(8));
  card_.writes.clear();
  player_.Stop();
  EXPECT_FALSE(card_.key_on(8));
  EXPECT_THAT(card_.writes, ::testing::Contains(Write{0xBD, 0x00}));
  EXPECT_FALSE(player_.percussion());
}

TEST_F(HscPlayerTest, DrumNotesSetTheFrequencyAndTheMeter) {
  Module module(1);
  // Row 0 turns percussion on. Row 1 plays a drum on channel 6 with a slide up of 3 in the same
  // cell.
  module.Instrument(6, Instrument(8, 8)).Cell(0, 0, 6, 0, 0x05).Cell(0, 1, 6, Note(3, 9), 0x13);
  player_.Start(module.bytes());
  player_.Step();
  player_.Step();
  EXPECT_EQ(Level(player_, 6), 255);
  player_.Step();
  EXPECT_EQ(card_.fnumber(6), 611 + 3);
  EXPECT_EQ((card_.regs[0xB6] >> 2) & 7, 3);
  // A drum is struck through BDh, so the channel's own key bit stays clear.
  EXPECT_FALSE(card_.key_on(6));
  EXPECT_EQ(card_.regs[0xBD], 0x30);
  // Instrument 6 at 8 + 8 gives (128 − 16) / 8 = 14, the same rule as for voices.
  EXPECT_EQ(Level(player_, 6), (128 - 16) / 8);
  EXPECT_EQ(player_.last_note(6), Note(3, 9));
}

// The hi-hat and the tom-tom sound from the modulators of channels 7 and 8 whatever the
// connection, once the chip plays drums: from the first stroke on, those modulators fade with their
// channels, even when the fade has already ended.
TEST_F(HscPlayerTest, TheDrumsFadeWithTheirChannels) {
  Module module(1);
  const auto level = static_cast<std::uint8_t>(20);
  for (int n = 6; n < 9; ++n) module.Instrument(n, Instrument(level, level));  // FM
  // Percussion on at row 0, the first stroke at row 32 (step 64), and percussion off at row 48.
  module.Cell(0, 0, 0, 0, 0x05).Cell(0, 32, 6, Note(2, 0)).Cell(0, 48, 0, 0, 0x06);
  player_.Start(module.bytes());
  player_.FadeOut();
  for (int i = 0; i < 32; ++i) player_.Step();
  // 63 − 43 × 31 / 63 = 63 − 21 = 42.
  const int faded = 63 - (63 - 20) * (63 - 32) / 63;
  EXPECT_EQ(card_.attenuation(CarrierOffset(8)), faded);
  EXPECT_EQ(card_.attenuation(kModulatorOffset[7]), 20) << "no drum struck yet: 7 is still a voice";
  for (int i = 0; i < 32; ++i) player_.Step();  // the fade at its end
  ASSERT_EQ(player_.fade_level(), 63);
  EXPECT_EQ(card_.attenuation(kModulatorOffset[8]), 20);
  player_.Step();  // row 32: the first stroke
  // The bass drum's modulator keeps its instrument level even at full fade.
  EXPECT_EQ(card_.attenuation(kModulatorOffset[6]), 20) << "the bass drum's modulator shapes its tone";
  EXPECT_EQ(card_.attenuation(kModulatorOffset[7]), 63);
  EXPECT_EQ(card_.attenuation(kModulatorOffset[8]), 63);
  for (int i = 0; i < 32; ++i) player_.Step();  // row 48: off again
  // Once percussion is off, channel 7's modulator gets its instrument level back, while its
  // carrier stays fully faded.
  EXPECT_EQ(card_.attenuation(kModulatorOffset[7]), 20);
  EXPECT_EQ(card_.attenuation(CarrierOffset(7)), 63);
}

// ---- Start and stop -------------------------------------------------------

TEST_F(HscPlayerTest, StopBeforeStartAndTwiceDoesNothing) {
  player_.Stop();
  // A stop before any start writes nothing at all.
  EXPECT_TRUE(card_.writes.empty());
  EXPECT_FALSE(player_.playing());

  Module module(1);
  module.Instrument(0, Instrument(0, 0))
      .Cell(0, 0, 0, kChangeInstrument, 0)
      .Cell(0, 1, 0, Note(4, 0));
  player_.Start(module.bytes());
  for (int i = 0; i < 3; ++i) player_.Step();
  ASSERT_TRUE(card_.key_on(0));
  player_.Stop();
  EXPECT_FALSE(player_.playing());
  EXPECT_EQ(State(player_)[0], 0);
  for (std::size_t ch = 0; ch < 9; ++ch) {
    EXPECT_FALSE(card_.key_on(ch));
    EXPECT_EQ(Level(player_, ch), 255);
  }
  card_.writes.clear();
  player_.Stop();
  player_.Step();
  // After a stop, Step writes nothing, and a second Stop writes nothing either.
  EXPECT_TRUE(card_.writes.empty());
}

TEST_F(HscPlayerTest, StartWhilePlayingRestartsFromTheBeginning) {
  Module module(2, {0, 1});
  module.Instrument(0, Instrument(0, 0)).Cell(0, 0, 0, kChangeInstrument, 0);
  module.Cell(0, 1, 0, Note(4, 0));
  player_.Start(module.bytes());
  player_.FadeOut();
  // 140 steps at speed 2 go past the 128 steps of position 0. The tick leaves the mark at index 8
  // set, for the restart to clear.
  for (int i = 0; i < 140; ++i) player_.Step();  // into position 1
  player_.Tick();
  ASSERT_EQ(State(player_)[1], 1);

  player_.Start(module.bytes());
  const auto state = State(player_);
  EXPECT_EQ(state[1], 0);
  EXPECT_EQ(state[3], 0);
  EXPECT_EQ(state[4], 2);
  // Index 6 is the fade flag. Restarting turns the fade off, and index 7 resets the fade level.
  EXPECT_EQ(state[6], 0);  // fade off
  EXPECT_EQ(state[7], 0);
  EXPECT_EQ(state[8], 0);
  for (std::size_t ch = 0; ch < 9; ++ch) EXPECT_EQ(Level(player_, ch), 255);
  // Row 1's note keys on at step 2 again, just as after the first start.
  EXPECT_THAT(KeyOnSteps(3, 0), ElementsAre(2));
  EXPECT_EQ(card_.attenuation(CarrierOffset(0)), 0) << "unfaded";
}

}  // namespace
}  // namespace vpc
