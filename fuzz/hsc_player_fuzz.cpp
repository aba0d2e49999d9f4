// The HSC player on any module: the fuzzer's bytes as the whole image, or patched into a module
// that plays everything. It steps a while, fades and stops; every register it writes must be
// one the chip has, its state record must stay in its documented ranges, no key of channels 6-8
// may go on while percussion is on (a note they held before may ring on), a finished fade must
// leave every heard operator silent (the drums' included), and a stop must leave every key and
// every drum off.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include <fuzzer/FuzzedDataProvider.h>

#include "fuzz/check.h"
#include "fuzz/modules.h"
#include "platform/hw/opl2.h"
#include "platform/music/hsc_player.h"

namespace {

namespace hsc = vpc::hsc;

struct Chip {
  std::array<std::uint8_t, 256> regs{};
  const vpc::HscPlayer* player = nullptr;  // whose percussion counts
  void Write(std::uint8_t reg, std::uint8_t value) {
    FUZZ_CHECK(fuzz::IsOplRegister(reg));
    if (reg >= vpc::kRegKeyOnBlock && reg < vpc::kRegKeyOnBlock + vpc::kOplChannels) {
      FUZZ_CHECK((value & 0xC0) == 0);  // key on, block and F-number bits only
      const bool key_goes_on = (value & vpc::kKeyOn) && !(regs[reg] & vpc::kKeyOn);
      FUZZ_CHECK(!(key_goes_on && reg >= vpc::kRegKeyOnBlock + 6 && player->percussion()));
    }
    if (reg == vpc::kRegRhythm) {
      FUZZ_CHECK((value & ~(vpc::kRhythmMode | kDrumBits)) == 0);  // no depth bits, no snare or tom-tom
      FUZZ_CHECK(value == 0 || (value & vpc::kRhythmMode));        // drums only in percussion mode
      FUZZ_CHECK(value == 0 || player->percussion());              // rhythm mode only while it is on
    }
    regs[reg] = value;
  }
  static constexpr std::uint8_t kDrumBits = 0x10 | 0x02 | 0x01;  // bass drum, cymbal, hi-hat
  bool Percussion() const { return regs[vpc::kRegRhythm] & vpc::kRhythmMode; }
  int Attenuation(std::uint8_t op) const { return regs[vpc::kRegLevel + op] & vpc::kMaxAttenuation; }
  std::uint8_t KeyOnBlock(std::size_t ch) const { return regs[vpc::kRegKeyOnBlock + ch]; }
};

void CheckState(const vpc::HscPlayer& player, const Chip& chip, std::uint32_t steps) {
  std::array<std::uint8_t, vpc::HscPlayer::kStateBytes> state{};
  player.CopyState(state);
  FUZZ_CHECK(state[0] == (player.playing() ? 1 : 0));
  FUZZ_CHECK(state[1] <= hsc::kLastOrderPosition);
  FUZZ_CHECK(state[2] == 0xFF || hsc::IsPatternEntry(state[2]));
  FUZZ_CHECK(state[3] < hsc::kRows);
  FUZZ_CHECK(state[4] >= 1 && state[4] <= 16);
  FUZZ_CHECK(state[5] < state[4]);
  FUZZ_CHECK(state[7] <= 63 && state[7] == player.fade_level());
  for (std::size_t ch = 0; ch < hsc::kChannels; ++ch) {
    FUZZ_CHECK(state[9 + ch] < hsc::kInstruments);
    const std::uint8_t level = state[vpc::HscPlayer::kMeterOffset + ch];
    FUZZ_CHECK(level <= 15 || level == vpc::HscPlayer::kIdle);
    FUZZ_CHECK(level == player.levels()[ch]);
    FUZZ_CHECK(state[27 + ch] == chip.KeyOnBlock(ch));  // the last B0h value written
  }
  std::uint32_t counted = 0;
  for (std::size_t i = 0; i < 4; ++i) counted |= static_cast<std::uint32_t>(state[36 + i]) << (8 * i);
  FUZZ_CHECK(counted == steps);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  const bool patched = in.ConsumeBool();
  const int steps = in.ConsumeIntegralInRange(0, 2000);
  const int fade_at = in.ConsumeIntegralInRange(0, steps + 1);  // steps + 1: no fade

  std::vector<std::uint8_t> module;
  if (patched) {
    module = fuzz::BaseModule();
    const std::size_t length = in.ConsumeIntegralInRange<std::size_t>(0, module.size());
    while (in.remaining_bytes() >= 3) {
      const std::size_t at = in.ConsumeIntegralInRange<std::size_t>(0, module.size() - 1);
      module[at] = in.ConsumeIntegral<std::uint8_t>();
    }
    module.resize(length);
  } else {
    module = in.ConsumeRemainingBytes<std::uint8_t>();
  }
  // An exact-size copy, so that a read past the image is caught.
  module.shrink_to_fit();

  Chip chip;
  vpc::HscPlayer player([&chip](std::uint8_t reg, std::uint8_t value) { chip.Write(reg, value); });
  chip.player = &player;
  player.Start(module);
  FUZZ_CHECK(player.playing());
  // Every channel starts with the instrument of its number, and nothing sounds yet.
  for (std::size_t ch = 0; ch < hsc::kChannels; ++ch) {
    FUZZ_CHECK(player.instrument(ch) == ch);
    FUZZ_CHECK((chip.KeyOnBlock(ch) & vpc::kKeyOn) == 0);
  }
  FUZZ_CHECK(chip.regs[vpc::kRegRhythm] == 0);
  std::uint32_t done = 0;
  for (int step = 0; step < steps; ++step) {
    if (step == fade_at) player.FadeOut();
    player.Step();
    ++done;
    CheckState(player, chip, done);
    if (player.fade_level() == 63) {
      for (std::size_t ch = 0; ch < hsc::kChannels; ++ch) {
        FUZZ_CHECK(chip.Attenuation(vpc::CarrierOffset(ch)) == 63);
        const bool additive = chip.regs[vpc::kRegFeedbackConnection + ch] & 0x01;
        const bool drum_modulator = chip.Percussion() && ch >= 7;  // hi-hat, tom-tom
        FUZZ_CHECK(!(additive || drum_modulator) || chip.Attenuation(vpc::kModulatorOffset[ch]) == 63);
      }
    }
  }
  // Polling: a tick due makes one step, however often it is polled.
  player.Tick();
  player.Poll();
  player.Poll();
  ++done;
  CheckState(player, chip, done);

  player.Stop();
  FUZZ_CHECK(!player.playing());
  FUZZ_CHECK(chip.regs[vpc::kRegRhythm] == 0);
  FUZZ_CHECK(!player.percussion());
  for (std::size_t ch = 0; ch < hsc::kChannels; ++ch) {
    FUZZ_CHECK((chip.KeyOnBlock(ch) & vpc::kKeyOn) == 0);
    FUZZ_CHECK(chip.Attenuation(vpc::CarrierOffset(ch)) == 63);
    FUZZ_CHECK(chip.Attenuation(vpc::kModulatorOffset[ch]) == 63);
    FUZZ_CHECK(player.levels()[ch] == vpc::HscPlayer::kIdle);
  }
  // A stopped player takes no step and writes nothing.
  const auto before = chip.regs;
  player.Tick();
  player.Poll();
  player.Step();
  player.Stop();
  FUZZ_CHECK(chip.regs == before);
  return 0;
}
