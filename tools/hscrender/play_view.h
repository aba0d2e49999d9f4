// hscrender --play: what the terminal view shows of the player, and what the keys do.
//
// Kept apart from the terminal and the audio device so that both can be checked on their own:
// ViewOf reads the player, ViewText lays the view out as lines of plain ASCII (the module's
// name as given), and ActionOf maps a decoded key to what it asks for.
//
//   hscrender  song.hsc
//   position 03   pattern 04   row 17   speed 2
//
//   ch  note  instr  level
//    0  C-4     12   ########.......  8
//    1  ---      1   ...............  -
//   ...
//
//   Space pause   Left/Right position   q quit
//
// "paused" follows the name while paused. Before the first row (and right after a move to
// another position, until its first row plays) the pattern and row show as "--" and the
// position as the one that plays next.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/host/key_table.h"
#include "platform/hw/keyboard_controller.h"
#include "platform/music/hsc_module.h"
#include "platform/music/hsc_player.h"

namespace hscrender {

namespace hsc = vpc::hsc;

struct ChannelView {
  std::uint8_t note = 0;          // note byte 1..96, 0 none yet
  std::uint8_t instrument = 0;    // 0..127
  std::uint8_t level = vpc::HscPlayer::kIdle;  // 0..15, or idle
};

struct PlayView {
  int position = 0;      // 0..50: of the row played last, else the one that plays next
  int pattern = -1;      // of the row played last; -1 none
  int row = -1;          // the row played last; -1 none
  int speed = 2;         // steps a row
  bool paused = false;
  std::array<ChannelView, hsc::kChannels> channels{};
};

inline PlayView ViewOf(const vpc::HscPlayer& player, bool paused) {
  std::array<std::uint8_t, vpc::HscPlayer::kStateBytes> state{};
  player.CopyState(state);
  PlayView view;
  view.position = player.played_position() >= 0 ? player.played_position() : state[1];
  view.pattern = player.played_row() >= 0 ? player.played_pattern() : -1;
  view.row = player.played_row();
  view.speed = state[4];
  view.paused = paused;
  for (std::size_t ch = 0; ch < hsc::kChannels; ++ch) {
    view.channels[ch] = {player.last_note(ch), player.instrument(ch), player.levels()[ch]};
  }
  return view;
}

// "C-4" for note byte 49; "---" for none.
inline std::string NoteText(std::uint8_t note) {
  if (note == 0 || note > hsc::kHighestNote) return "---";
  static constexpr const char* kNames[12] = {"C-", "C#", "D-", "D#", "E-", "F-", "F#", "G-", "G#", "A-", "A#", "B-"};
  const int k = note - 1;
  std::string text = kNames[k % 12];
  text += static_cast<char>('0' + k / 12);
  return text;
}

inline constexpr int kLevelBar = 15;

// `value` right-aligned in `width` columns, with `fill` before it.
inline std::string Padded(const std::string& value, std::size_t width, char fill = ' ') {
  std::string text(value.size() >= width ? 0 : width - value.size(), fill);
  text += value;
  return text;
}

// The view as lines, each ending in '\n'; `name` is shown as given (made printable by the caller).
inline std::string ViewText(const PlayView& view, std::string_view name) {
  auto two = [](int value) { return value < 0 ? std::string("--") : Padded(std::to_string(value), 2, '0'); };
  std::string text = "hscrender  ";
  text += name;
  if (view.paused) text += "  paused";
  text += "\nposition ";
  text += two(view.position);
  text += "   pattern ";
  text += two(view.pattern);
  text += "   row ";
  text += two(view.row);
  text += "   speed ";
  text += std::to_string(view.speed);
  text += "\n\nch  note  instr  level\n";
  for (std::size_t ch = 0; ch < hsc::kChannels; ++ch) {
    const ChannelView& c = view.channels[ch];
    const bool idle = c.level > 15;
    std::string bar(kLevelBar, '.');
    if (!idle) bar.replace(0, c.level, c.level, '#');
    text += Padded(std::to_string(ch), 2);
    text += "  ";
    text += NoteText(c.note);
    text += "   ";
    text += Padded(std::to_string(c.instrument), 4);
    text += "   ";
    text += bar;
    text += " ";
    text += Padded(idle ? std::string("-") : std::to_string(c.level), 2);
    text += "\n";
  }
  text += "\nSpace pause   Left/Right position   q quit\n";
  return text;
}

enum class PlayAction {
  kNone,
  kPause,     // pause, or go on
  kPrevious,  // row 0 of the order position before
  kNext,      // row 0 of the order position after
  kQuit,      // q or Esc: the end, exit code 0
  kBreak,     // Ctrl+C: the end, as an interrupt ends a program
  kSuspend,   // Ctrl+Z: stop, as a job stops, until continued
};

// What a key pressed (with the modifier bits of key_table.h) asks for.
inline PlayAction ActionOf(vpc::KeyCode key, std::uint8_t modifiers) {
  constexpr vpc::KeyCode kEsc{0x01, false}, kQ{0x10, false}, kC{0x2E, false}, kZ{0x2C, false}, kSpace{0x39, false};
  constexpr vpc::KeyCode kLeft{0x4B, true}, kRight{0x4D, true};
  const bool ctrl = (modifiers & vpc::host::kCtrlBit) != 0;
  if (ctrl) return key == kC ? PlayAction::kBreak : key == kZ ? PlayAction::kSuspend : PlayAction::kNone;
  if (key == kSpace) return PlayAction::kPause;
  if (key == kLeft) return PlayAction::kPrevious;
  if (key == kRight) return PlayAction::kNext;
  if (key == kQ || key == kEsc) return PlayAction::kQuit;
  return PlayAction::kNone;
}

// The order position Left (-1) or Right (+1) goes to: from the position of the row played last,
// or, before one has played, the position that plays next. Before position 0 stays at 0; after
// the last position comes position 0, as the song goes on.
inline int StepPosition(const vpc::HscPlayer& player, int direction) {
  std::array<std::uint8_t, vpc::HscPlayer::kStateBytes> state{};
  player.CopyState(state);
  const int from = player.played_position() >= 0 ? player.played_position() : state[1];
  const int to = from + direction;
  if (to < 0) return 0;
  return to > hsc::kLastOrderPosition ? 0 : to;
}

}  // namespace hscrender
