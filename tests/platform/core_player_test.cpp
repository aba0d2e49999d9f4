// The module player behind its entry point: the tick hook, polling and passing-on.
#include <gtest/gtest.h>

#include "platform/music/hsc_module.h"
#include "platform/music/module_player.h"
#include "platform/pc.h"
#include "platform/timing.h"

namespace vpc {
namespace {

// A module whose pattern 0 has a note on channel 0 in every row.
std::vector<std::uint8_t> NoteModule() {
  // The buffer is zeroed and sized to end where pattern 1 would begin, so it holds the header and
  // exactly one pattern.
  std::vector<std::uint8_t> m(hsc::PatternStart(1), 0);
  // Order entry 0 names pattern 0, and every later entry is kOrderEnd, so pattern 0 is the only
  // pattern in the order.
  m[hsc::kOrderOffset] = 0;
  for (std::size_t i = 1; i < hsc::kOrderEntries; ++i) m[hsc::kOrderOffset + i] = hsc::kOrderEnd;
  // Each of the kRows rows gets the value 49 in its channel-0 cell, so every row the player steps
  // through has a note to play.
  for (std::size_t row = 0; row < hsc::kRows; ++row) m[hsc::PatternStart(0) + hsc::CellInPattern(row, 0)] = 49;
  return m;
}

// Fills a local 40-byte array through kCopyState, because `in.state` refers to that array. These
// tests read byte 36 as the number of steps taken: 0 after start, 1 after one poll, 18 after a
// second of ticks.
std::array<std::uint8_t, 40> State(ModulePlayer& object) {
  std::array<std::uint8_t, 40> state{};
  PlayerInputs in;
  in.state = state;
  object.Call(PlayerOp::kCopyState, in);
  return state;
}

// In polling mode the hook only records that ticks happened. Each kPoll then takes at most one
// step, however many ticks came before it.
TEST(PlayerObject, PollingStepsOncePerPollWhateverTheTicks) {
  Pc pc;
  const auto module = NoteModule();
  ModulePlayer object(pc);
  const Vector before = pc.ReadVector(kUserTickVector);
  object.Call(PlayerOp::kStart, {.polling = true, .pass_on = false, .module = module});
  EXPECT_NE(pc.ReadVector(kUserTickVector), before);
  // 500 ms divided by about 54.9 ms per tick gives about 9 ticks. All of them must merge into the
  // single step taken at the next poll.
  TimedWait(pc, 500'000);  // about nine ticks
  EXPECT_EQ(State(object)[36], 0) << "no step without a poll";
  object.Call(PlayerOp::kPoll);
  EXPECT_EQ(State(object)[36], 1) << "the ticks merge into one step";
  object.Call(PlayerOp::kPoll);
  EXPECT_EQ(State(object)[36], 1) << "no tick since the last poll";
  object.Call(PlayerOp::kStop);
  EXPECT_EQ(pc.ReadVector(kUserTickVector), before);
  // kStop puts back the vector saved at start. A second kStop must leave it as it is rather than
  // restore something else.
  object.Call(PlayerOp::kStop);  // stopping twice does nothing
  EXPECT_EQ(pc.ReadVector(kUserTickVector), before);
}

TEST(PlayerObject, WithoutPollingEveryTickIsAStepAndPassingOnChains) {
  Pc pc;
  // The handler is a captureless lambda stored in a Vector, so the counter it bumps must be
  // static. It is reset here because a static keeps its value across test runs.
  static int chained = 0;
  chained = 0;
  pc.WriteVector(kUserTickVector, {[](Pc&, void*) { ++chained; }, nullptr});
  const auto module = NoteModule();
  ModulePlayer object(pc);
  object.Call(PlayerOp::kStart, {.polling = false, .pass_on = true, .module = module});
  // One second is 18.2 ticks of about 54.9 ms, which rounds down to 18 whole ticks. Both the
  // player and the chained handler should see all 18.
  TimedWait(pc, 1'000'000);
  EXPECT_EQ(State(object)[36], 18);
  EXPECT_EQ(chained, 18);
  // Restarting with pass_on false resets the step count. It also stops the earlier handler from
  // being called, so `chained` stays at 18.
  object.Call(PlayerOp::kStart, {.polling = false, .pass_on = false, .module = module});
  EXPECT_EQ(State(object)[36], 0) << "start while playing begins afresh";
  TimedWait(pc, 1'000'000);
  EXPECT_EQ(chained, 18) << "no passing-on";
}

TEST(PlayerObject, WritesReachTheChipThroughThePorts) {
  Pc pc;
  std::vector<std::pair<std::uint8_t, std::uint8_t>> writes;
  // Records every register write the sound chip receives, in order.
  pc.sound().AddRegisterListener([&](Nanos, std::uint8_t reg, std::uint8_t value) { writes.emplace_back(reg, value); });
  const auto module = NoteModule();
  {
    // The inner scope destroys the player while it is still playing.
    ModulePlayer object(pc);
    object.Call(PlayerOp::kStart, {.polling = true, .pass_on = false, .module = module});
    EXPECT_FALSE(writes.empty()) << "start resets the card";
    EXPECT_NE(std::find(writes.begin(), writes.end(), std::make_pair<std::uint8_t, std::uint8_t>(0x01, 0x20)),
              writes.end());
  }
  // Destroyed while playing: the hook is gone and every key released.
  EXPECT_EQ(pc.ReadVector(kUserTickVector), Vector{});
  // The last write the destructor makes must be this pair.
  EXPECT_EQ(writes.back(), (std::pair<std::uint8_t, std::uint8_t>(0xB8, 0x00)));
}

}  // namespace
}  // namespace vpc
