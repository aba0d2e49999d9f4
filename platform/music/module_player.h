// The module player as a program links it: one entry point taking an operation code and its
// inputs, over HscPlayer, with its own timer-tick hook (interrupt 1Ch) and the chip reached
// through its ports.
#pragma once

#include <cstdint>
#include <span>

#include "platform/interrupts.h"
#include "platform/music/hsc_player.h"

namespace vpc {

class Pc;

enum class PlayerOp : std::uint8_t {
  kStart = 0,      // inputs: polling, pass_on, module
  kPoll = 1,       // carry out a due step (polling mode)
  kStop = 2,       // unhook, silence, levels 255
  kFadeOut = 3,    // switch the fade on
  kCopyState = 7,  // inputs: state
};

struct PlayerInputs {
  bool polling = false;  // ticks only mark a step as due; Poll carries it out
  bool pass_on = false;  // each tick is handed on to the handler installed before
  std::span<const std::uint8_t> module{};
  std::span<std::uint8_t> state{};  // 40 bytes
};

class ModulePlayer {
 public:
  explicit ModulePlayer(Pc& pc);
  ~ModulePlayer();  // a hook still installed is taken out, the card silenced
  ModulePlayer(const ModulePlayer&) = delete;
  ModulePlayer& operator=(const ModulePlayer&) = delete;

  void Call(PlayerOp op, const PlayerInputs& inputs = {});

  bool hooked() const { return hooked_; }
  const HscPlayer& player() const { return player_; }

 private:
  static void TickHandler(Pc& pc, void* context);
  void WriteChip(std::uint8_t reg, std::uint8_t value);

  Pc& pc_;
  HscPlayer player_;
  bool polling_ = false;
  bool pass_on_ = false;
  bool hooked_ = false;
  Vector saved_tick_vector_{};
};

}  // namespace vpc
