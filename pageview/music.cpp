/*
 * Passes each music operation to the module player in one call, keeping the polling flag and the
 * copied state record in the MusicUnit between calls. MusicStartUp is the one function that works
 * on the machine instead, writing a credit line when the credit switch is the last argument.
 */
#include "pageview/music.h"

#include <string>

#include "platform/pc.h"
#include "platform/runtime.h"

namespace pageview {

void MusicStartUp(vpc::Pc& pc) {
  // Only an exact match of the last argument prints; anything else returns with no output.
  if (vpc::LastArgument(pc) != kCreditSwitch) return;
  std::string line = "- ";
  line += kCreditText;
  line += "\r\n";
  const vpc::OutputResult result = vpc::WriteStandardOutput(pc, line);
  // A failed write hands the output's error to FatalError.
  if (!result.ok) vpc::FatalError(pc, result.error);
}

// Any value other than kPollingOn clears the flag, so 2 counts as off.
void MusicOptions(MusicUnit& unit, std::uint8_t value) { unit.polling = value == kPollingOn ? 1 : 0; }

void MusicStart(MusicUnit& unit, std::span<const std::uint8_t> module) {
  // The flag is read only here, so a MusicOptions call after the start changes nothing until the
  // next MusicStart.
  unit.player.Call(vpc::PlayerOp::kStart, {.polling = unit.polling != 0, .pass_on = false, .module = module});
}

void MusicPoll(MusicUnit& unit) { unit.player.Call(vpc::PlayerOp::kPoll); }

void MusicGetState(MusicUnit& unit) {
  vpc::PlayerInputs inputs;
  // The fixed-extent span over unit.state gives the player exactly 40 bytes to fill.
  inputs.state = std::span<std::uint8_t, kMusicStateBytes>(unit.state);
  unit.player.Call(vpc::PlayerOp::kCopyState, inputs);
}

void MusicFadeOut(MusicUnit& unit) { unit.player.Call(vpc::PlayerOp::kFadeOut); }

void MusicStop(MusicUnit& unit) { unit.player.Call(vpc::PlayerOp::kStop); }

}  // namespace pageview
