// Keys from a terminal: the bytes it sends, decoded into PC keys, and their releases.
//
// A terminal reports keys in one of two ways. The classic way sends a character or an escape
// sequence when a key goes down, again at the host's repeat rate while it is held, and
// nothing when it comes up. The kitty keyboard protocol, where the terminal offers it, reports
// every press, repeat and release as "CSI code ; modifiers : event u" (arrows and the like
// keep their classic final byte), the modifier keys included. Releases are taken from the
// protocol; in the classic way a key is let go of by itself after a short hold in which no
// repeat of it came.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/keyboard.h"
#include "platform/timing.h"

namespace vpc::host {

// Modifier bits as the protocols count them (their parameter is one more than these).
inline constexpr std::uint8_t kShiftBit = 1;
inline constexpr std::uint8_t kAltBit = 2;
inline constexpr std::uint8_t kCtrlBit = 4;

inline constexpr KeyCode kCtrlKey{0x1D, false};
inline constexpr KeyCode kShiftKey{0x2A, false};
inline constexpr KeyCode kAltKey{0x38, false};
inline constexpr KeyCode kCKey{0x2E, false};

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

// Turns the terminal's bytes into events. A sequence split across reads waits for its end.
class TerminalInput {
 public:
  // Decodes `bytes`, appending events to `out`.
  void Feed(std::string_view bytes, std::vector<TermEvent>& out);
  // No further bytes came since the last Feed: a lone Esc byte was the Esc key, and a sequence
  // left unfinished is dropped.
  void Idle(std::vector<TermEvent>& out);
  bool waiting() const { return !pending_.empty(); }

 private:
  // Decodes one complete token at the start of `bytes`; returns the bytes used, 0 when the
  // token is unfinished.
  std::size_t DecodeOne(std::string_view bytes, std::vector<TermEvent>& out);
  std::string pending_;
};

// Which PC key a kitty protocol key code stands for (Unicode code points for the keys that
// make characters, 57344 and up for the others).
std::optional<KeyCode> KeyFromKittyCode(std::uint32_t code);

// Turns terminal key events into key presses and releases on the PC keyboard.
//
// With the protocol on, events pass straight through (repeats dropped: the PC keyboard makes
// its own).
// A classic press holds its key, with the modifiers it came with, for kFirstHold; a repeat
// of the same key keeps it held for one and a half times the gap between repeats (within
// kRepeatHoldMin..kRepeatHoldMax), so a key held down stays down, and a key let go of comes up
// shortly after its last repeat. Ctrl+C is the PC's Ctrl-Break.
class TerminalKeys {
 public:
  // The terminal reports releases (the kitty protocol is on).
  void set_protocol(bool on) { protocol_ = on; }

  static constexpr Nanos kFirstHold = 120'000'000;
  static constexpr Nanos kRepeatHoldMin = 60'000'000;
  static constexpr Nanos kRepeatHoldMax = 250'000'000;
  // A second Ctrl+C this soon after the first ends the program at once.
  static constexpr Nanos kDoubleBreak = 1'000'000'000;

  // Acts on one event at machine time `now`. True when the person asked twice in a row to
  // break off (Ctrl+C within kDoubleBreak).
  bool Handle(const TermEvent& event, Nanos now, KeyboardController& keyboard);
  // Lets go of classic keys whose hold has run out by `now`.
  void Expire(Nanos now, KeyboardController& keyboard);
  // Lets go of every key this holds.
  void ReleaseAll(Nanos now, KeyboardController& keyboard);

 private:
  struct Held {
    KeyCode key;
    Nanos until;
    Nanos last_press;
  };
  void Hold(KeyCode key, Nanos now, KeyboardController& keyboard);
  bool Break(Nanos now, KeyboardController& keyboard);

  bool protocol_ = false;
  std::vector<Held> held_;
  std::optional<Nanos> last_break_;
};

}  // namespace vpc::host
