/*
 * Decodes a terminal's input bytes into key events, then turns those events into presses and
 * releases on the emulated PC keyboard. TerminalInput::Feed buffers bytes in pending_ and calls
 * DecodeOne repeatedly. DecodeOne splits off CSI, SS3, Esc-prefixed and plain bytes: CSI goes
 * through ParseParams and DecodeControlSequence, and plain bytes through KeyForByte and
 * KeyForChar, all appending TermEvents. TerminalKeys::Handle then acts on each event. With the
 * protocol on it forwards presses and releases directly; otherwise Hold records classic presses in
 * held_, and Expire releases them once their hold runs out. Idle is meant for pauses in input: it
 * reports a lone Esc byte and drops any unfinished sequence.
 */
#include "platform/host/terminal_keys.h"

#include <algorithm>
#include <array>

namespace vpc::host {
namespace {

// Plain builds a KeyCode with its second member false and Grey with it true; every table below
// uses one of the two.
constexpr KeyCode Plain(std::uint8_t code) { return {code, false}; }
constexpr KeyCode Grey(std::uint8_t code) { return {code, true}; }

constexpr KeyCode kEsc = Plain(0x01);
constexpr KeyCode kEnter = Plain(0x1C);
constexpr KeyCode kTab = Plain(0x0F);
constexpr KeyCode kBackspace = Plain(0x0E);
constexpr KeyCode kSpace = Plain(0x39);

// A key plus the kShiftBit, kAltBit and kCtrlBit bits that must be held with it; modifiers
// defaults to none.
struct CharKey {
  KeyCode key;
  std::uint8_t modifiers = 0;
};

// The key (and Shift) that types an ASCII character on a US keyboard.
std::optional<CharKey> KeyForChar(char c) {
  // Letters and digits are looked up by the character itself as a one-character name, and the
  // result is dereferenced directly.
  if (c >= 'a' && c <= 'z') return CharKey{*KeyByName(std::string_view(&c, 1))};
  if (c >= 'A' && c <= 'Z') return CharKey{*KeyByName(std::string_view(&c, 1)), kShiftBit};
  if (c >= '0' && c <= '9') return CharKey{*KeyByName(std::string_view(&c, 1))};
  // kPlain and kShifted run parallel to kCodes: the character at index i in either string is typed
  // with kCodes[i], plain or with Shift. For example '_' is index 1 in kShifted, so it gives
  // kCodes[1] with kShiftBit. Space is in both strings, but kPlain is searched first, so space
  // never gets Shift.
  static constexpr std::string_view kPlain = " -=[]\\;'`,./";
  static constexpr std::string_view kShifted = " _+{}|:\"~<>?";
  static constexpr std::array<std::uint8_t, 12> kCodes = {0x39, 0x0C, 0x0D, 0x1A, 0x1B, 0x2B,
                                                          0x27, 0x28, 0x29, 0x33, 0x34, 0x35};
  if (const std::size_t i = kPlain.find(c); i != std::string_view::npos) return CharKey{Plain(kCodes[i])};
  if (const std::size_t i = kShifted.find(c); i != std::string_view::npos) return CharKey{Plain(kCodes[i]), kShiftBit};
  // The shifted digit row: ! @ # $ % ^ & * ( ) over 1 2 3 4 5 6 7 8 9 0.
  static constexpr std::string_view kShiftedDigits = "!@#$%^&*()";
  if (const std::size_t i = kShiftedDigits.find(c); i != std::string_view::npos) {
    // Index i becomes code 0x02 + i, each with Shift: '!' (index 0) gives 0x02 and ')' (index 9)
    // gives 0x0B.
    return CharKey{Plain(static_cast<std::uint8_t>(0x02 + i)), kShiftBit};
  }
  return std::nullopt;
}

// A byte sent on its own: a character, or a control character typed with Ctrl.
std::optional<CharKey> KeyForByte(std::uint8_t byte) {
  // The switch runs before the Ctrl-letter range, so 0x08, 0x09, 0x0A and 0x0D come out as
  // Backspace, Tab and Enter, never as Ctrl+H, Ctrl+I, Ctrl+J or Ctrl+M.
  switch (byte) {
    case 0x0D:
    case 0x0A:
      return CharKey{kEnter};
    case 0x09:
      return CharKey{kTab};
    case 0x7F:
    case 0x08:
      return CharKey{kBackspace};
    case 0x00:
      return CharKey{kSpace, kCtrlBit};
    case 0x1C:
      return CharKey{Plain(0x2B), kCtrlBit};  // Ctrl+Backslash
    case 0x1D:
      return CharKey{Plain(0x1B), kCtrlBit};  // Ctrl+]
    case 0x1E:
      return CharKey{Plain(0x07), kCtrlBit};  // Ctrl+6
    case 0x1F:
      return CharKey{Plain(0x0C), kCtrlBit};  // Ctrl+-
    default:
      break;
  }
  // The remaining bytes 0x01..0x1A are Ctrl with a letter: 0x03 gives 'a' + 2 = 'c', so Ctrl+C.
  // 0x1B lies outside this range and falls through to nullopt.
  if (byte >= 0x01 && byte <= 0x1A) {
    const char letter = static_cast<char>('a' + byte - 1);
    return CharKey{*KeyByName(std::string_view(&letter, 1)), kCtrlBit};
  }
  // Printable ASCII goes through KeyForChar; bytes 0x80 and up give nullopt.
  if (byte >= 0x20 && byte < 0x7F) return KeyForChar(static_cast<char>(byte));
  return std::nullopt;
}

// The final byte of "CSI 1 ; modifiers X" and "SS3 X".
std::optional<KeyCode> KeyForFinal(char final) {
  // The CSI and SS3 forms share this table; an unknown final byte gives nullopt, and the caller
  // then adds no event.
  switch (final) {
    case 'A': return Grey(0x48);  // Up
    case 'B': return Grey(0x50);  // Down
    case 'C': return Grey(0x4D);  // Right
    case 'D': return Grey(0x4B);  // Left
    case 'H': return Grey(0x47);  // Home
    case 'F': return Grey(0x4F);  // End
    case 'E': return Plain(0x4C);  // keypad 5
    case 'P': return Plain(0x3B);  // F1
    case 'Q': return Plain(0x3C);  // F2
    case 'R': return Plain(0x3D);  // F3
    case 'S': return Plain(0x3E);  // F4
    default: return std::nullopt;
  }
}

// The number of "CSI number ; modifiers ~".
std::optional<KeyCode> KeyForTilde(int number) {
  // 1 and 7 both give Home, and 4 and 8 both End; 16, 22 and every other unlisted number give
  // nullopt.
  switch (number) {
    case 1: case 7: return Grey(0x47);  // Home
    case 2: return Grey(0x52);          // Insert
    case 3: return Grey(0x53);          // Delete
    case 4: case 8: return Grey(0x4F);  // End
    case 5: return Grey(0x49);          // PgUp
    case 6: return Grey(0x51);          // PgDn
    case 11: return Plain(0x3B);        // F1 to F4, as some terminals send them
    case 12: return Plain(0x3C);
    case 13: return Plain(0x3D);
    case 14: return Plain(0x3E);
    case 15: return Plain(0x3F);        // F5
    case 17: return Plain(0x40);
    case 18: return Plain(0x41);
    case 19: return Plain(0x42);
    case 20: return Plain(0x43);
    case 21: return Plain(0x44);        // F10
    case 23: return Plain(0x57);        // F11
    case 24: return Plain(0x58);        // F12
    default: return std::nullopt;
  }
}

// Parameters of a control sequence: fields split by ';', sub-fields by ':'; -1 where empty.
struct Params {
  // At most 4 fields of 3 sub-fields each, and ParseParams drops anything beyond. count is the
  // number of fields seen, at least 1.
  std::array<std::array<int, 3>, 4> fields{};
  int count = 0;

  // Falls back both for a field past count and for an empty slot (-1), so an absent parameter and
  // an empty one read the same.
  int Get(int field, int sub, int fallback) const {
    if (field >= count) return fallback;
    const int v = fields[field][sub];
    return v < 0 ? fallback : v;
  }
};

// Example: "1;5:3" sets fields[0][0]=1, fields[1][0]=5, fields[1][1]=3 and count=2; every other
// slot stays -1. Characters other than digits, ';' and ':' are skipped.
Params ParseParams(std::string_view text) {
  Params p;
  // Every slot starts at -1 so that Get can tell an empty parameter from an explicit 0.
  for (auto& field : p.fields) field.fill(-1);
  p.count = 1;
  int field = 0, sub = 0;
  for (const char c : text) {
    if (c == ';') {
      sub = 0;
      // A fifth field stops parsing, leaving count at 4.
      if (++field >= static_cast<int>(p.fields.size())) break;
      p.count = field + 1;
    } else if (c == ':') {
      // A third colon and any after it keep writing into sub-field 2, so their digits are appended
      // to the value already there.
      if (++sub >= 3) sub = 2;
    } else if (c >= '0' && c <= '9') {
      int& v = p.fields[field][sub];
      // Capping the value at 10,000,000 before multiplying keeps it below about 100,000,010, so a
      // long run of digits cannot overflow int.
      v = std::min(v < 0 ? 0 : v, 10'000'000) * 10 + (c - '0');
    }
  }
  return p;
}

// The protocol sends one more than the bit mask. So parameter 5 gives 4 (kCtrlBit), and 6 gives
// Shift plus Ctrl. A value of 1 or less, including the fallback, gives none, and bits other than
// the three are masked off.
std::uint8_t ModifierBits(int parameter) {
  return parameter > 1 ? static_cast<std::uint8_t>((parameter - 1) & (kShiftBit | kAltBit | kCtrlBit)) : 0;
}

TermEvent::Kind EventKind(int type) {
  // Type 2 is a repeat and 3 a release; 1 (the fallback) or any other value is a press.
  return type == 2 ? TermEvent::Kind::kRepeat : type == 3 ? TermEvent::Kind::kRelease : TermEvent::Kind::kPress;
}

void AddKey(std::vector<TermEvent>& out, KeyCode key, std::uint8_t modifiers,
            TermEvent::Kind kind = TermEvent::Kind::kPress) {
  TermEvent event;
  event.kind = kind;
  event.key = key;
  event.modifiers = modifiers;
  out.push_back(event);
}

// Handles one complete CSI, where prefix is the private marker byte or 0. Query replies come with
// '?' and keys with no prefix; sequences marked '<', '=' or '>' produce nothing.
void DecodeControlSequence(char prefix, std::string_view params_text, char final, std::vector<TermEvent>& out) {
  const Params p = ParseParams(params_text);
  if (prefix == '?') {
    if (final == 'u') {
      TermEvent event;
      event.kind = TermEvent::Kind::kKeyboardFlags;
      // The flags are the first parameter, 0 when absent.
      event.flags = p.Get(0, 0, 0);
      out.push_back(event);
    } else if (final == 'c') {
      TermEvent event;
      event.kind = TermEvent::Kind::kDeviceAttributes;
      out.push_back(event);
    }
    return;
  }
  if (prefix != 0) return;
  // Modifiers and event type both come from the second field, as modifiers:type. For example
  // "97;5:3u" is a release of the 'a' key with Ctrl.
  const std::uint8_t modifiers = ModifierBits(p.Get(1, 0, 1));
  const TermEvent::Kind kind = EventKind(p.Get(1, 1, 1));
  std::optional<KeyCode> key;
  if (final == 'u') {
    key = KeyFromKittyCode(static_cast<std::uint32_t>(p.Get(0, 0, 0)));
  } else if (final == '~') {
    const int number = p.Get(0, 0, 0);
    // xterm's "modifyOtherKeys" form: CSI 27 ; modifiers ; code ~
    key = number == 27 ? KeyFromKittyCode(static_cast<std::uint32_t>(p.Get(2, 0, 0))) : KeyForTilde(number);
  } else if (final == 'Z') {
    // Shift+Tab ignores any parameters and is always a press.
    AddKey(out, kTab, kShiftBit);  // Shift+Tab
    return;
  } else {
    key = KeyForFinal(final);
  }
  // An unknown key code or final byte adds no event.
  if (key) AddKey(out, *key, modifiers, kind);
}

}  // namespace

// Named kitty codes are matched first. Other printable ASCII codes go to KeyForChar, and only its
// key is kept, without the Shift that key might need, so 'A' (65) and 'a' (97) give the same key.
// Anything else gives nullopt.
std::optional<KeyCode> KeyFromKittyCode(std::uint32_t code) {
  switch (code) {
    case 27: return kEsc;
    case 13: return kEnter;
    case 9: return kTab;
    case 127:
    case 8: return kBackspace;
    case 57358: return Plain(0x3A);    // Caps Lock
    case 57359: return Plain(0x46);    // Scroll Lock
    case 57360: return Plain(0x45);    // Num Lock
    case 57361: return Grey(0x37);     // Print Screen
    case 57362: return kPauseBreakKey;
    case 57363: return Grey(0x5D);     // Menu
    case 57399: return Plain(0x52);    // keypad 0 to 9
    case 57400: return Plain(0x4F);
    case 57401: return Plain(0x50);
    case 57402: return Plain(0x51);
    case 57403: return Plain(0x4B);
    case 57404: return Plain(0x4C);
    case 57405: return Plain(0x4D);
    case 57406: return Plain(0x47);
    case 57407: return Plain(0x48);
    case 57408: return Plain(0x49);
    case 57409: return Plain(0x53);    // keypad .
    case 57410: return Grey(0x35);     // keypad /
    case 57411: return Plain(0x37);    // keypad *
    case 57412: return Plain(0x4A);    // keypad -
    case 57413: return Plain(0x4E);    // keypad +
    case 57414: return Grey(0x1C);     // keypad Enter
    case 57417: return Plain(0x4B);    // keypad arrows and the rest, Num Lock off
    case 57418: return Plain(0x4D);
    case 57419: return Plain(0x48);
    case 57420: return Plain(0x50);
    case 57421: return Plain(0x49);
    case 57422: return Plain(0x51);
    case 57423: return Plain(0x47);
    case 57424: return Plain(0x4F);
    case 57425: return Plain(0x52);
    case 57426: return Plain(0x53);
    case 57427: return Plain(0x4C);
    case 57441: return kShiftKey;      // left Shift
    case 57442: return kCtrlKey;       // left Ctrl
    case 57443: return kAltKey;        // left Alt
    case 57444: return Grey(0x5B);     // left Super
    case 57447: return Plain(0x36);    // right Shift
    case 57448: return Grey(0x1D);     // right Ctrl
    case 57449: return Grey(0x38);     // right Alt
    case 57450: return Grey(0x5C);     // right Super
    default: break;
  }
  if (code >= 0x20 && code < 0x7F) {
    if (const std::optional<CharKey> k = KeyForChar(static_cast<char>(code))) return k->key;
  }
  return std::nullopt;
}

// --- TerminalInput ---------------------------------------------------------------------------

void TerminalInput::Feed(std::string_view bytes, std::vector<TermEvent>& out) {
  // Bytes left from the last call are decoded first, together with the new ones, which completes a
  // sequence split across reads.
  pending_.append(bytes);
  std::size_t at = 0;
  while (at < pending_.size()) {
    const std::size_t used = DecodeOne(std::string_view(pending_).substr(at), out);
    // DecodeOne returns 0 for an unfinished token. Decoding stops there, and the tail stays in
    // pending_ for the next Feed or Idle.
    if (used == 0) break;
    at += used;
  }
  // Only the consumed prefix is erased.
  pending_.erase(0, at);
}

void TerminalInput::Idle(std::vector<TermEvent>& out) {
  // Only a lone Esc counts as the key; any other unfinished sequence, such as "\x1b[1;5", is
  // discarded without events.
  if (pending_ == "\x1b") AddKey(out, kEsc, 0);
  pending_.clear();
}

// Needs non-empty bytes, which Feed ensures by calling only while at < size. Every token is
// counted as used, even one that makes no event; 0 comes back only when more bytes could complete
// the token.
std::size_t TerminalInput::DecodeOne(std::string_view bytes, std::vector<TermEvent>& out) {
  const auto byte = static_cast<std::uint8_t>(bytes[0]);
  if (byte == 0x1B) {
    // A trailing Esc waits: it may start a sequence, or Idle will turn it into the Esc key.
    if (bytes.size() < 2) return 0;
    if (bytes[1] == '[') {
      // CSI: parameter bytes 30h-3Fh, intermediate bytes 20h-2Fh, a final byte 40h-7Eh.
      std::size_t i = 2;
      while (i < bytes.size() && bytes[i] >= 0x30 && bytes[i] <= 0x3F) ++i;
      const std::size_t params_end = i;
      while (i < bytes.size() && bytes[i] >= 0x20 && bytes[i] <= 0x2F) ++i;
      // The bytes ran out before a final byte, so this waits for more.
      if (i == bytes.size()) return 0;
      const char final = bytes[i];
      // For "\x1b[\x01" only Esc and '[' are dropped, and 0x01 is decoded next as Ctrl+A.
      if (final < 0x40 || final > 0x7E) return 2;  // broken off: drop the introducer
      std::string_view params = bytes.substr(2, params_end - 2);
      char prefix = 0;
      // A leading '<', '=', '>' or '?' is the private marker, passed on separately so that
      // ParseParams sees only digits and separators.
      if (!params.empty() && params[0] >= '<' && params[0] <= '?') {
        prefix = params[0];
        params.remove_prefix(1);
      }
      // A sequence with intermediate bytes is consumed whole but produces no event.
      if (params_end == i) DecodeControlSequence(prefix, params, final, out);
      return i + 1;
    }
    if (bytes[1] == 'O') {
      // SS3 needs its third byte before anything is decided.
      if (bytes.size() < 3) return 0;
      if (bytes[2] == 'M') {
        AddKey(out, Grey(0x1C), 0);  // keypad Enter
      } else if (const std::optional<KeyCode> key = KeyForFinal(bytes[2])) {
        AddKey(out, *key, 0);
      }
      // An unknown SS3 final still consumes all three bytes.
      return 3;
    }
    // Esc then a character: Alt with that key. Esc twice: the Esc key, then the next one.
    if (bytes[1] != 0x1B) {
      // The following byte keeps any Ctrl or Shift it implies and gains Alt, so "\x1b\x01" is
      // Alt+Ctrl+A. A byte KeyForByte does not know leaves only the Esc consumed, and that byte is
      // decoded on its own next.
      if (const std::optional<CharKey> k = KeyForByte(static_cast<std::uint8_t>(bytes[1]))) {
        AddKey(out, k->key, static_cast<std::uint8_t>(k->modifiers | kAltBit));
        return 2;
      }
    }
    AddKey(out, kEsc, 0);
    return 1;
  }
  if (byte >= 0x80) {
    // A character outside ASCII, in UTF-8: no PC key types it.
    const std::size_t length = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC0 ? 2 : 1;
    // The lead byte fixes the length: 0xF0 and up is 4, 0xE0 and up 3, 0xC0 and up 2, and
    // otherwise 1, which covers a stray continuation byte. A complete character is skipped with no
    // event, while a partial one waits.
    return std::min(length, bytes.size()) == length ? length : 0;
  }
  // A byte KeyForByte does not know is still consumed, one at a time.
  if (const std::optional<CharKey> k = KeyForByte(byte)) AddKey(out, k->key, k->modifiers);
  return 1;
}

// --- TerminalKeys ----------------------------------------------------------------------------

bool TerminalKeys::Handle(const TermEvent& event, Nanos now, KeyboardController& keyboard) {
  using Kind = TermEvent::Kind;
  if (event.kind == Kind::kKeyboardFlags || event.kind == Kind::kDeviceAttributes) return false;
  // Ctrl+C is caught before either mode. Only its press acts, through Break; its repeats and
  // releases never reach the keyboard.
  if (event.key == kCKey && (event.modifiers & kCtrlBit) != 0) {
    return event.kind == Kind::kPress && Break(now, keyboard);
  }
  if (protocol_) {
    // With the protocol, IsDown is checked before KeyDown, so a repeat of a key already down is
    // dropped, and a repeat of a key not down presses it.
    if (event.kind == Kind::kRelease) {
      keyboard.KeyUp(event.key, now);
    } else if (!keyboard.IsDown(event.key)) {
      keyboard.KeyDown(event.key, now);
    }
    return false;
  }
  // Without the protocol, repeat and release events are ignored.
  if (event.kind != Kind::kPress) return false;
  // Modifiers are held before the key so the keyboard sees them go down first; Expire releases
  // them in the reverse order.
  if (event.modifiers & kShiftBit) Hold(kShiftKey, now, keyboard);
  if (event.modifiers & kCtrlBit) Hold(kCtrlKey, now, keyboard);
  if (event.modifiers & kAltBit) Hold(kAltKey, now, keyboard);
  Hold(event.key, now, keyboard);
  return false;
}

// A key not held yet goes down now and stays for kFirstHold. A key already held gets no new
// KeyDown; its release time is pushed out instead.
void TerminalKeys::Hold(KeyCode key, Nanos now, KeyboardController& keyboard) {
  const auto it = std::find_if(held_.begin(), held_.end(), [&](const Held& h) { return h.key == key; });
  if (it == held_.end()) {
    keyboard.KeyDown(key, now);
    held_.push_back({key, now + kFirstHold, now});
    return;
  }
  // Example: repeats 100 ms apart give a 150 ms hold. Repeats 30 ms apart give 45 ms, raised to
  // kRepeatHoldMin (60 ms). Repeats 1 s apart are cut to kRepeatHoldMax (250 ms).
  const Nanos hold = std::clamp((now - it->last_press) * 3 / 2, kRepeatHoldMin, kRepeatHoldMax);
  // max keeps a longer hold already granted, such as the first kFirstHold, from being shortened.
  it->until = std::max(it->until, now + hold);
  it->last_press = now;
}

bool TerminalKeys::Break(Nanos now, KeyboardController& keyboard) {
  // last_break_ is updated either way, so a third quick press also counts as a second.
  const bool twice = last_break_ && now - *last_break_ < kDoubleBreak;
  last_break_ = now;
  if (twice) return true;
  // The protocol reports Ctrl itself; without it (or when it did not), Ctrl is held here.
  if (!protocol_ || !(keyboard.IsDown(kCtrlKey) || keyboard.IsDown(Grey(0x1D)))) Hold(kCtrlKey, now, keyboard);
  // The Pause key is pressed on the keyboard directly, not through Hold, so it is not in held_.
  keyboard.KeyDown(kPauseBreakKey, now);
  return false;
}

void TerminalKeys::Expire(Nanos now, KeyboardController& keyboard) {
  // The keys first, then the modifiers they were typed with.
  for (const bool modifiers : {false, true}) {
    for (auto it = held_.begin(); it != held_.end();) {
      // Only kShiftKey, kCtrlKey and kAltKey count as modifiers here; every other held key goes in
      // the first pass.
      const bool modifier = it->key == kShiftKey || it->key == kCtrlKey || it->key == kAltKey;
      // A key whose until equals now is released too.
      if (modifier == modifiers && it->until <= now) {
        keyboard.KeyUp(it->key, now);
        it = held_.erase(it);
      } else {
        ++it;
      }
    }
  }
}

void TerminalKeys::ReleaseAll(Nanos now, KeyboardController& keyboard) {
  // Keys go up in held_ order, with no ordering of modifiers. held_ is emptied, so later presses
  // start fresh holds.
  for (const Held& h : held_) keyboard.KeyUp(h.key, now);
  held_.clear();
}

}  // namespace vpc::host
