// The player's entry point on a whole machine: start, poll, stop, fade, state copies, waits on
// the timer and the player object going away, in any order the bytes give. The timer-tick
// vector must be the player's exactly while it is started and given back afterwards; the handler
// that was there before must get every tick the player does not keep; every register write must
// be one the chip has; a stop must leave every key and every drum off (percussion mode too).
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include <fuzzer/FuzzedDataProvider.h>

#include "fuzz/check.h"
#include "fuzz/modules.h"
#include "platform/hw/opl2.h"
#include "platform/interrupts.h"
#include "platform/music/module_player.h"
#include "platform/pc.h"
#include "platform/timing.h"

namespace {

using vpc::PlayerOp;

// The tick handler a program had in place before it started the music.
int earlier_ticks = 0;
void EarlierHandler(vpc::Pc&, void*) { ++earlier_ticks; }

// The whole vector table: the player may change the timer-tick vector only, and only while it
// is started.
std::array<vpc::Vector, 256> Vectors(const vpc::Pc& pc) {
  std::array<vpc::Vector, 256> table;
  for (std::size_t n = 0; n < table.size(); ++n) table[n] = pc.ReadVector(static_cast<std::uint8_t>(n));
  return table;
}

void CheckKeysOff(vpc::Pc& pc) {
  for (int ch = 0; ch < static_cast<int>(vpc::kOplChannels); ++ch) FUZZ_CHECK(!pc.sound().chip().ch_key_on(ch));
  FUZZ_CHECK(pc.sound().chip().reg(vpc::kRegRhythm) == 0);  // no drum struck, percussion off
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  const std::vector<std::uint8_t> base = fuzz::BaseModule();
  // The last bytes, as far as the operations leave them, are a module image of their own.
  const std::size_t ops = in.ConsumeIntegralInRange<std::size_t>(0, 64);

  vpc::Pc pc;
  pc.sound().AddRegisterListener([](vpc::Nanos, std::uint8_t reg, std::uint8_t) {
    FUZZ_CHECK(fuzz::IsOplRegister(reg));
  });
  const vpc::Vector earlier{&EarlierHandler, nullptr};
  pc.WriteVector(vpc::kUserTickVector, earlier);
  earlier_ticks = 0;
  const std::array<vpc::Vector, 256> table = Vectors(pc);

  auto player = std::make_unique<vpc::ModulePlayer>(pc);
  std::vector<std::uint8_t> raw;
  bool started = false, pass_on = false, ever_started = false;

  for (std::size_t i = 0; i < ops && in.remaining_bytes() > 0; ++i) {
    switch (in.ConsumeIntegralInRange(0, 6)) {
      case 0: {  // start, on our module or on the bytes that are left
        vpc::PlayerInputs inputs;
        inputs.polling = in.ConsumeBool();
        inputs.pass_on = in.ConsumeBool();
        if (in.ConsumeBool()) {
          inputs.module = base;
        } else {
          if (raw.empty()) raw = in.ConsumeBytes<std::uint8_t>(in.ConsumeIntegralInRange<std::size_t>(0, 4096));
          inputs.module = raw;
        }
        player->Call(PlayerOp::kStart, inputs);
        started = ever_started = true;
        pass_on = inputs.pass_on;
        break;
      }
      case 1:
        player->Call(PlayerOp::kPoll);
        break;
      case 2:
        player->Call(PlayerOp::kStop);
        started = false;
        if (ever_started) CheckKeysOff(pc);
        break;
      case 3:
        player->Call(PlayerOp::kFadeOut);
        break;
      case 4: {  // a state copy into a buffer of any size: too small a one is left alone
        std::vector<std::uint8_t> state(in.ConsumeIntegralInRange<std::size_t>(0, 48), 0xEE);
        player->Call(PlayerOp::kCopyState, {.state = state});
        if (state.size() < vpc::HscPlayer::kStateBytes) {
          for (std::uint8_t b : state) FUZZ_CHECK(b == 0xEE);
        } else {
          FUZZ_CHECK(state[0] == (player->player().playing() ? 1 : 0));
          for (std::size_t b = vpc::HscPlayer::kStateBytes; b < state.size(); ++b) FUZZ_CHECK(state[b] == 0xEE);
        }
        break;
      }
      case 5: {  // time passes: every tick goes to the player, to the earlier handler, or both
        const std::uint64_t ticks_before = pc.scheduler().next_tick();
        const int earlier_before = earlier_ticks;
        vpc::TimedWait(pc, in.ConsumeIntegralInRange<std::uint32_t>(0, 400'000));
        const auto ticks = static_cast<int>(pc.scheduler().next_tick() - ticks_before);
        FUZZ_CHECK(earlier_ticks - earlier_before == (!started || pass_on ? ticks : 0));
        break;
      }
      case 6:  // the player object goes away, started or not, and a new one takes its place
        player.reset();
        FUZZ_CHECK(Vectors(pc) == table);
        if (ever_started) CheckKeysOff(pc);
        player = std::make_unique<vpc::ModulePlayer>(pc);
        started = false;
        break;
    }
    FUZZ_CHECK(player->hooked() == started);
    std::array<vpc::Vector, 256> now = Vectors(pc);
    FUZZ_CHECK((now[vpc::kUserTickVector] == earlier) == !started);
    now[vpc::kUserTickVector] = earlier;
    FUZZ_CHECK(now == table);
  }

  player->Call(PlayerOp::kStop);
  FUZZ_CHECK(Vectors(pc) == table);
  if (ever_started) CheckKeysOff(pc);
  return 0;
}
