// The music unit: one HSC-Tracker module played on the OPL2 by the module player, driven in
// polling mode, and the player's state copied out for the channel meters.
//
// Calling order of the viewer: MusicOptions(1) and MusicStart at start-up; MusicPoll then
// MusicGetState once a frame (from ShowMeters only); MusicFadeOut after Esc, the closing frames
// still polling; MusicStop last. In polling mode the player's tick handler (interrupt 1Ch) only
// marks a step as due and MusicPoll carries it out, so the music moves only while it is polled
// and ticks that pile up between two polls give one step.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "platform/music/module_player.h"

namespace vpc {
class Pc;
}

namespace pageview {

// The player's state record as the unit copies it out. Only the channel meters are read:
//
//   bytes 18..26   ChannelMeters: level of OPL2 channel 0..8, 0..15, or 255 while idle
//
// the other bytes are the player's own and travel along unread.
inline constexpr std::size_t kMusicStateBytes = 40;
inline constexpr std::size_t kChannels = 9;
inline constexpr std::size_t kChannelMetersOffset = 18;
inline constexpr std::uint8_t kMeterIdle = 255;
using MusicState = std::array<std::uint8_t, kMusicStateBytes>;

inline std::span<const std::uint8_t, kChannels> ChannelMeters(const MusicState& state) {
  return std::span<const std::uint8_t, kMusicStateBytes>(state).subspan<kChannelMetersOffset, kChannels>();
}

// The credit switch: a last command-line word of exactly these two characters prints
// "- ", the credit text and CR LF.
inline constexpr std::string_view kCreditSwitch = "/#";
inline constexpr std::string_view kCreditText = "MusicUnit 1.8 Ash&Yo";
static_assert(kCreditText.size() == 20);

inline constexpr std::uint8_t kPollingOn = 1;

// The unit's state: the player it drives, the polling flag (1 = polling, as MusicOptions set it,
// taking effect at the next MusicStart) and the program's one copy of the player's state.
struct MusicUnit {
  explicit MusicUnit(vpc::Pc& pc) : player(pc) {}

  vpc::ModulePlayer player;
  std::uint8_t polling = 0;
  MusicState state{};
};

// The unit's start-up, before anything is hooked or drawn: the credit switch. A failed write of
// the credit line ends the program with the output error's number.
void MusicStartUp(vpc::Pc& pc);

// Polling mode: 1 sets it, any other value clears it.
void MusicOptions(MusicUnit& unit, std::uint8_t value);
// Starts `module` from its beginning with the polling mode as set and ticks not passed on. The
// player hooks the timer tick and reads the module in place until MusicStop. No sound comes
// before the first step.
void MusicStart(MusicUnit& unit, std::span<const std::uint8_t> module);
// Lets the player carry out a due step.
void MusicPoll(MusicUnit& unit);
// Copies the player's 40-byte state into `unit.state`.
void MusicGetState(MusicUnit& unit);
// Switches the fade-out on and returns at once.
void MusicFadeOut(MusicUnit& unit);
// Stops the music: the timer tick goes back, the card is silenced, every level idle.
void MusicStop(MusicUnit& unit);

}  // namespace pageview
