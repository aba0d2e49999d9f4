// The module player behind its operation-code entry point.
#include "platform/music/module_player.h"

#include "platform/dos/int21_vectors.h"
#include "platform/hw/opl2.h"
#include "platform/hw/ports.h"
#include "platform/pc.h"

namespace vpc {

namespace {

// Status reads the chip needs after a register number and after a value before it takes the
// next write (3.3 and 23 microseconds on the card).
constexpr int kAddressSettleReads = 6;
constexpr int kDataSettleReads = 35;

}  // namespace

ModulePlayer::ModulePlayer(Pc& pc)
    : pc_(pc), player_([this](std::uint8_t reg, std::uint8_t value) { WriteChip(reg, value); }) {}

ModulePlayer::~ModulePlayer() {
  // Also reached while a program is being ended from deep inside: no platform call here, only
  // the vector put back and the card silenced directly: percussion off, every key off.
  if (hooked_) {
    pc_.WriteVector(kUserTickVector, saved_tick_vector_);
    hooked_ = false;
    const Nanos now = pc_.scheduler().now();
    pc_.sound().PortOut(now, kOplAddressPort, kRegRhythm);  // the drums released too
    pc_.sound().PortOut(now, kOplDataPort, 0x00);
    for (std::size_t channel = 0; channel < kOplChannels; ++channel) {
      pc_.sound().PortOut(now, kOplAddressPort, static_cast<std::uint8_t>(kRegKeyOnBlock + channel));
      pc_.sound().PortOut(now, kOplDataPort, 0x00);
    }
  }
}

void ModulePlayer::Call(PlayerOp op, const PlayerInputs& inputs) {
  switch (op) {
    case PlayerOp::kStart:
      Call(PlayerOp::kStop);
      polling_ = inputs.polling;
      pass_on_ = inputs.pass_on;
      player_.Start(inputs.module);
      saved_tick_vector_ = GetVector(pc_, kUserTickVector);
      SetVector(pc_, kUserTickVector, {&ModulePlayer::TickHandler, this});
      hooked_ = true;
      break;
    case PlayerOp::kPoll:
      player_.Poll();
      break;
    case PlayerOp::kStop:
      if (!hooked_) break;
      SetVector(pc_, kUserTickVector, saved_tick_vector_);
      hooked_ = false;
      player_.Stop();
      break;
    case PlayerOp::kFadeOut:
      player_.FadeOut();
      break;
    case PlayerOp::kCopyState:
      if (inputs.state.size() >= HscPlayer::kStateBytes) {
        player_.CopyState(inputs.state.first<HscPlayer::kStateBytes>());
      }
      break;
  }
}

// Interrupt 1Ch. In polling mode a tick only marks a step as due; otherwise the step is played
// here, at interrupt time. With passing-on, the handler installed before gets the tick too.
void ModulePlayer::TickHandler(Pc& pc, void* context) {
  auto* self = static_cast<ModulePlayer*>(context);
  if (self->polling_) {
    self->player_.Tick();
  } else if (self->player_.playing()) {
    self->player_.Step();
  }
  if (self->pass_on_ && self->saved_tick_vector_.handler != nullptr) {
    self->saved_tick_vector_.handler(pc, self->saved_tick_vector_.context);
  }
}

void ModulePlayer::WriteChip(std::uint8_t reg, std::uint8_t value) {
  pc_.PortOut(kOplAddressPort, reg);
  for (int i = 0; i < kAddressSettleReads; ++i) pc_.PortIn(kOplAddressPort);
  pc_.PortOut(kOplDataPort, value);
  for (int i = 0; i < kDataSettleReads; ++i) pc_.PortIn(kOplAddressPort);
}

}  // namespace vpc
