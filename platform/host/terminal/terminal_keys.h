// Keys from a terminal: the bytes it sends, decoded into PC keys for the session.
//
// A terminal reports keys in one of two ways. The classic way sends a character or an escape
// sequence when a key goes down, again at the host's repeat rate while it is held, and
// nothing when it comes up. The kitty keyboard protocol, where the terminal offers it, reports
// every press, repeat and release as "CSI code ; modifiers : event u" (arrows and the like
// keep their classic final byte), the modifier keys included. Releases are taken from the
// protocol; in the classic way a key is a press with no release to come, which the session
// lets go of by itself: a tap after one frame, a key held shortly after its last repeat
// (session.h). Which key a sequence, a character or a protocol code stands for is the key
// table's (key_table.h). Classic terminals tell modifiers in the sequence ("CSI 15 ; 5 ~" is
// Ctrl+F5 in xterm and its kin), rxvt with a final byte of its own ("CSI 15 ^" Ctrl, "CSI 15 @"
// Ctrl and Shift).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/host/front_end.h"
#include "platform/host/key_table.h"
#include "platform/hw/keyboard_controller.h"
#include "platform/scheduler.h"

namespace vpc::host {

struct TermEvent {
  enum class Kind {
    kPress,             // a key went down (classic: went down or repeated)
    kRepeat,            // protocol only: a held key repeated
    kRelease,           // protocol only: a key came up
    kKeyboardFlags,     // answer to CSI ? u: the terminal speaks the kitty protocol
    kDeviceAttributes,  // answer to CSI c, which every terminal gives
  };
  Kind kind = Kind::kPress;
  KeyCode key;
  std::uint8_t modifiers = 0;  // kShiftBit | kAltBit | kCtrlBit
  int flags = 0;               // kKeyboardFlags: the flags in force
  friend bool operator==(const TermEvent&, const TermEvent&) = default;
};

// Turns the terminal's bytes into events. A sequence split across reads waits for its end; one
// that runs past kMaxSequence bytes is no key nor answer a terminal sends: it is dropped up to
// and with its final byte, and what follows is decoded as usual. Every byte is looked at a
// bounded number of times, and at most kMaxSequence bytes wait for the next read.
class TerminalInput {
 public:
  static constexpr std::size_t kMaxSequence = 256;

  // Decodes `bytes`, appending events to `out`.
  void Feed(std::string_view bytes, std::vector<TermEvent>& out);
  // No further bytes came since the last Feed: a lone Esc byte was the Esc key, and a sequence
  // left unfinished is dropped.
  void Idle(std::vector<TermEvent>& out);
  bool waiting() const { return !pending_.empty() || skipping_; }
  // The bytes of an unfinished sequence kept for the next Feed.
  std::size_t pending() const { return pending_.size(); }

 private:
  // Decodes one complete token at the start of `bytes`; returns the bytes used, 0 when the
  // token is unfinished, kOverlong when it is a sequence longer than kMaxSequence.
  static constexpr std::size_t kOverlong = static_cast<std::size_t>(-1);
  std::size_t DecodeOne(std::string_view bytes, std::vector<TermEvent>& out);
  std::string pending_;
  bool skipping_ = false;  // inside an overlong sequence, dropping it
};

// Turns terminal key events into the keys the session takes (front_end.h).
//
// With the protocol on, presses and repeats are keys going down and releases keys coming up (a
// repeat of a key that is down changes nothing: the PC keyboard makes its own repeats). A
// classic press is a key pressed with no release to come, inside the modifier keys it came
// with. Ctrl+C is the PC's Ctrl-Break (Ctrl with the Break key), and twice within kDoubleBreak
// the person's request to break off at once. Ctrl+Z is the shell's, as in any program in a
// terminal: a request to stop the process, and no key of the PC; every key held is let go of,
// as the person's hands leave the program.
//
// The host's own keys (hotkeys.h) become actions and no key of the PC: with the protocol their
// presses, the repeats of a volume step and their releases are kept from the PC (the Ctrl held
// with them is the person's, reported and passed on like any key); in the classic way neither
// the key nor the Ctrl that would be made up for it reaches the PC. A classic terminal tells no
// repeat from a press: the same host key again within kHeldHotkey of its last press or repeat is
// taken as held, and only a volume step acts on it again.
class TerminalKeys {
 public:
  // A second Ctrl+C this soon after the first ends the program at once.
  static constexpr Nanos kDoubleBreak = 1'000'000'000;
  // Longer than the delay before a terminal's first repeat (a quarter to two thirds of a second).
  static constexpr Nanos kHeldHotkey = 700'000'000;

  // What the person asked of the front end itself.
  enum class Request {
    kNone,
    kBreakOff,  // Ctrl+C twice within kDoubleBreak: end the program at once
    kStop,      // Ctrl+Z: stop the process until the shell continues it
  };

  // The terminal reports releases (the kitty protocol is on).
  void set_protocol(bool on) { protocol_ = on; }

  // Appends the keys and the host's actions of one event at time `now` (machine time, or
  // later) to `input`, and says what else the person asked for with it.
  Request Handle(const TermEvent& event, Nanos now, FrontEndInput& input);

 private:
  bool Break(Nanos now, std::vector<InputKey>& keys);
  // True when the event was a host key's (its action, if any, appended to `actions`).
  bool Hotkey(const TermEvent& event, Nanos now, std::vector<HostAction>& actions);

  bool protocol_ = false;
  std::vector<KeyCode> down_;  // with the protocol: the keys it reported down
  std::optional<Nanos> last_break_;
  std::vector<std::pair<KeyCode, HostAction>> hotkeys_down_;  // with the protocol: host keys down
  std::optional<HostAction> last_hotkey_;                     // in the classic way: the last host key
  Nanos last_hotkey_time_ = 0;
};

}  // namespace vpc::host
