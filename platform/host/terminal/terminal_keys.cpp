/*
 * Turns the terminal's bytes into key events and those events into the session's keys and the
 * host's actions. TerminalInput::Feed appends each read to pending_ and hands it to DecodeOne one
 * token at a time: a CSI sequence, which ParseParams and DecodeControlSequence read, an ESC O
 * sequence, Esc with a character (Alt), a skipped UTF-8 character, or a single byte through
 * KeyForByte. An unfinished token waits in pending_ for the next Feed, and Idle must be called
 * once bytes stop coming so that a lone Esc becomes the key. TerminalKeys::Handle tries the host's
 * keys first, then Ctrl+C and Ctrl+Z, and then passes the key on. With the protocol it tracks keys
 * down and their releases; in the classic way it sends presses with their modifiers.
 */
#include "platform/host/terminal/terminal_keys.h"

#include <algorithm>
#include <array>

#include "platform/host/hotkeys.h"

namespace vpc::host {
namespace {

// A key the table knows by name.
KeyCode Named(std::string_view name) { return KeyByName(name).value_or(KeyCode{}); }

// Whatever modifiers the character lookup gave are replaced by Ctrl alone; a character the table
// lacks still yields a default key with Ctrl.
TypedKey WithCtrl(char c) {
  TypedKey typed = KeyByCharacter(c).value_or(TypedKey{});
  typed.modifiers = kCtrlBit;
  return typed;
}

// A byte sent on its own: a character, or a control character typed with Ctrl.
std::optional<TypedKey> KeyForByte(std::uint8_t byte) {
  switch (byte) {
    // Enter, Tab and Backspace send the control characters that are their protocol codes; a
    // line feed is Enter too.
    case 0x0D:
    case 0x09:
    case 0x7F:
    case 0x08:
      // A code the table does not know gives a default KeyCode, which is still reported as a key.
      return TypedKey{KeyByKittyCode(byte).value_or(KeyCode{})};
    case 0x0A:
      return TypedKey{Named("Enter")};
    // NUL is what Ctrl+Space sends; 1Ch to 1Fh are Ctrl with the characters listed.
    case 0x00:
      return WithCtrl(' ');
    case 0x1C:
      return WithCtrl('\\');
    case 0x1D:
      return WithCtrl(']');
    case 0x1E:
      return WithCtrl('6');
    case 0x1F:
      return WithCtrl('-');
    default:
      break;
  }
  // Ctrl+A to Ctrl+Z: 03h gives 'a' + 2 = 'c', Ctrl+C. 08h, 09h, 0Ah and 0Dh never get here
  // because the switch has already taken them.
  if (byte >= 0x01 && byte <= 0x1A) return WithCtrl(static_cast<char>('a' + byte - 1));
  if (byte >= 0x20 && byte < 0x7F) return KeyByCharacter(static_cast<char>(byte));
  // 1Bh and bytes of 80h and above are no key of their own.
  return std::nullopt;
}

// Parameters of a control sequence: fields split by ';', sub-fields by ':'; -1 where empty.
struct Params {
  // Four fields of up to three sub-fields each; -1 marks a value that was never written.
  std::array<std::array<int, 3>, 4> fields{};
  std::size_t count = 0;

  // An absent field and an empty value both give `fallback`, so a missing modifier parameter reads
  // the same as an explicit 1.
  int Get(std::size_t field, std::size_t sub, int fallback) const {
    if (field >= count) return fallback;
    const int v = fields[field][sub];
    return v < 0 ? fallback : v;
  }
};

Params ParseParams(std::string_view text) {
  Params p;
  // All values start at -1 so that empty ones are told apart from 0.
  for (auto& field : p.fields) field.fill(-1);
  // Field 0 always exists, even for empty text, where it reads as empty.
  p.count = 1;
  std::size_t field = 0, sub = 0;
  for (const char c : text) {
    if (c == ';') {
      sub = 0;
      // A fifth field ends parsing; the four already read stay.
      if (++field >= p.fields.size()) break;
      p.count = field + 1;
    } else if (c == ':') {
      // Sub-fields past the third all add to the third.
      if (++sub >= 3) sub = 2;
    } else if (c >= '0' && c <= '9') {
      int& v = p.fields[field][sub];
      // The value is capped before it is multiplied, so it never passes 100,000,009 and cannot
      // overflow an int. Any other character, such as a private prefix, is ignored. For example,
      // "1;5:3" gives fields[0][0]=1, fields[1][0]=5, fields[1][1]=3 and count=2.
      v = std::min(v < 0 ? 0 : v, 10'000'000) * 10 + (c - '0');
    }
  }
  return p;
}

// The terminal sends 1 plus the modifier bits, so 1, 0 or an absent value means no modifier. For
// example, 5 in "CSI 15 ; 5 ~" gives 4, which the header reads as Ctrl. Bits beyond Shift, Alt and
// Ctrl are dropped.
std::uint8_t ModifierBits(int parameter) {
  return parameter > 1 ? static_cast<std::uint8_t>((parameter - 1) & (kShiftBit | kAltBit | kCtrlBit)) : 0;
}

TermEvent::Kind EventKind(int type) {
  // The protocol's event sub-field: 2 is a repeat, 3 a release, and 1, an absent value or any
  // other number is a press.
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

void DecodeControlSequence(char prefix, std::string_view params_text, char final, std::vector<TermEvent>& out) {
  const Params p = ParseParams(params_text);
  // The '?' prefix carries only the terminal's answers: "CSI ? flags u" and "CSI ? ... c". Any
  // other final byte with this prefix is dropped.
  if (prefix == '?') {
    if (final == 'u') {
      TermEvent event;
      event.kind = TermEvent::Kind::kKeyboardFlags;
      event.flags = p.Get(0, 0, 0);
      out.push_back(event);
    } else if (final == 'c') {
      TermEvent event;
      event.kind = TermEvent::Kind::kDeviceAttributes;
      out.push_back(event);
    }
    return;
  }
  // The other private prefixes ('<', '=', '>') stand for no key.
  if (prefix != 0) return;
  // Modifiers and the event kind come from the second field in every form, e.g. "CSI 97 ; 5 : 3 u"
  // is the release of key code 97 with Ctrl.
  const std::uint8_t modifiers = ModifierBits(p.Get(1, 0, 1));
  const TermEvent::Kind kind = EventKind(p.Get(1, 1, 1));
  std::optional<KeyCode> key;
  if (final == 'u') {
    key = KeyByKittyCode(static_cast<std::uint32_t>(p.Get(0, 0, 0)));
  } else if (final == '~') {
    const int number = p.Get(0, 0, 0);
    // xterm's "modifyOtherKeys" form: CSI 27 ; modifiers ; code ~
    key = number == 27 ? KeyByKittyCode(static_cast<std::uint32_t>(p.Get(2, 0, 0))) : KeyByTilde(number);
  } else if (final == 'Z') {
    // The back-tab sequence is always Shift+Tab, whatever its parameters say.
    AddKey(out, Named("Tab"), kShiftBit);  // Shift+Tab
    return;
  } else if (final == '^' || final == '@') {
    // rxvt: CSI n ^ is the key with Ctrl, CSI n @ with Ctrl and Shift.
    if (const std::optional<KeyCode> tilde = KeyByTilde(p.Get(0, 0, 0))) {
      AddKey(out, *tilde, final == '^' ? kCtrlBit : kCtrlBit | kShiftBit);
    }
    return;
  } else {
    // Arrows and similar keys are told by their final byte, e.g. "CSI 1 ; 5 A" is the key for 'A'
    // with Ctrl.
    key = KeyByFinal(final);
  }
  // A sequence that names no known key is consumed with no event.
  if (key) AddKey(out, *key, modifiers, kind);
}

}  // namespace

// --- TerminalInput ---------------------------------------------------------------------------

void TerminalInput::Feed(std::string_view bytes, std::vector<TermEvent>& out) {
  // Bytes left from the last Feed come first, so a sequence split across reads is decoded whole.
  pending_.append(bytes);
  std::string_view rest = pending_;
  while (!rest.empty()) {
    if (skipping_) {
      // The parameter and intermediate bytes of an overlong sequence, then its final byte; any
      // other byte broke it off and is decoded.
      const auto byte = static_cast<std::uint8_t>(rest[0]);
      // Parameter and intermediate bytes of the dropped sequence.
      if (byte >= 0x20 && byte <= 0x3F) {
        rest.remove_prefix(1);
        continue;
      }
      skipping_ = false;
      // A final byte ends the skip and is dropped with it. Any other byte is left in `rest` and
      // decoded on the next turn of the loop.
      if (byte >= 0x40 && byte <= 0x7E) rest.remove_prefix(1);
      continue;
    }
    const std::size_t used = DecodeOne(rest, out);
    // Unfinished: the rest stays in pending_ until more bytes come.
    if (used == 0) break;
    if (used == kOverlong) {
      skipping_ = true;
      rest.remove_prefix(2);  // the introducer; the rest goes byte by byte
      continue;
    }
    rest.remove_prefix(used);
  }
  // Only the consumed prefix is erased; what stays is the one unfinished token.
  pending_.erase(0, pending_.size() - rest.size());
}

void TerminalInput::Idle(std::vector<TermEvent>& out) {
  // Only a lone Esc byte is a key. A partial CSI, ESC O or UTF-8 character left over is dropped.
  if (pending_ == "\x1b") AddKey(out, Named("Esc"), 0);
  pending_.clear();
  skipping_ = false;
}

// `bytes` is never empty here, because Feed calls this only while `rest` has bytes.
std::size_t TerminalInput::DecodeOne(std::string_view bytes, std::vector<TermEvent>& out) {
  const auto byte = static_cast<std::uint8_t>(bytes[0]);
  if (byte == 0x1B) {
    // A lone Esc may be the key or the start of a sequence; it waits for more bytes, or for Idle.
    if (bytes.size() < 2) return 0;
    if (bytes[1] == '[') {
      // CSI: parameter bytes 30h-3Fh, intermediate bytes 20h-2Fh, a final byte 40h-7Eh.
      const std::size_t end = std::min(bytes.size(), kMaxSequence);
      std::size_t i = 2;
      while (i < end && bytes[i] >= 0x30 && bytes[i] <= 0x3F) ++i;
      const std::size_t params_end = i;
      while (i < end && bytes[i] >= 0x20 && bytes[i] <= 0x2F) ++i;
      // The overlong test comes before the unfinished one, so a run of kMaxSequence parameter
      // bytes is skipped instead of waiting, and pending_ never grows past that length.
      if (i == kMaxSequence) return kOverlong;
      if (i == bytes.size()) return 0;
      const char final = bytes[i];
      // For example, another ESC in the middle of the sequence: only "ESC [" is dropped, and that
      // ESC begins the next token.
      if (final < 0x40 || final > 0x7E) return 2;  // broken off: drop the introducer
      std::string_view params = bytes.substr(2, params_end - 2);
      char prefix = 0;
      // A private prefix is one of '<', '=', '>' or '?'.
      if (!params.empty() && params[0] >= '<' && params[0] <= '?') {
        prefix = params[0];
        params.remove_prefix(1);
      }
      // A sequence with intermediate bytes is consumed but stands for nothing.
      if (params_end == i) DecodeControlSequence(prefix, params, final, out);
      return i + 1;
    }
    if (bytes[1] == 'O') {
      if (bytes.size() < 3) return 0;
      // The ESC O form carries no modifiers. An unknown third byte is consumed silently.
      if (const std::optional<KeyCode> key = KeyByFinal(bytes[2])) AddKey(out, *key, 0);
      return 3;
    }
    // Esc then a character: Alt with that key. Esc twice: the Esc key, then the next one.
    if (bytes[1] != 0x1B) {
      // For example, "ESC a" is 'a' with Alt, and "ESC" followed by 01h is Ctrl+A with Alt.
      if (const std::optional<TypedKey> k = KeyForByte(static_cast<std::uint8_t>(bytes[1]))) {
        AddKey(out, k->key, static_cast<std::uint8_t>(k->modifiers | kAltBit));
        return 2;
      }
    }
    // Esc then Esc, or Esc before a byte with no key: the Esc key alone. Returning 1 leaves the
    // second byte to start the next token.
    AddKey(out, Named("Esc"), 0);
    return 1;
  }
  if (byte >= 0x80) {
    // A character outside ASCII, in UTF-8: no PC key types it.
    const std::size_t length = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC0 ? 2 : 1;
    // An incomplete character waits. A complete one is consumed with no event.
    return std::min(length, bytes.size()) == length ? length : 0;
  }
  // A byte with no key is still consumed.
  if (const std::optional<TypedKey> k = KeyForByte(byte)) AddKey(out, k->key, k->modifiers);
  return 1;
}

// --- TerminalKeys ----------------------------------------------------------------------------

TerminalKeys::Request TerminalKeys::Handle(const TermEvent& event, Nanos now, FrontEndInput& input) {
  using Kind = TermEvent::Kind;
  // The terminal's answers are handled by the reader, not here.
  if (event.kind == Kind::kKeyboardFlags || event.kind == Kind::kDeviceAttributes) return Request::kNone;
  // Host keys come first, so neither they nor their Ctrl+C or Ctrl+Z forms reach the PC.
  if (Hotkey(event, now, input.actions)) return Request::kNone;
  std::vector<InputKey>& keys = input.keys;
  // Every Ctrl+C event is kept from the PC; only a press acts, through Break.
  if (event.key == Named("C") && (event.modifiers & kCtrlBit) != 0) {
    return event.kind == Kind::kPress && Break(now, keys) ? Request::kBreakOff : Request::kNone;
  }
  if (event.key == Named("Z") && (event.modifiers & kCtrlBit) != 0) {
    if (event.kind != Kind::kPress) return Request::kNone;
    // One all-up lets go of every key in the session. Both held lists are emptied, so a host key
    // held across the stop has its later release passed on as an ordinary up.
    keys.push_back({InputKey::Kind::kAllUp, KeyCode{}});
    down_.clear();
    hotkeys_down_.clear();
    return Request::kStop;
  }
  if (protocol_) {
    // With the protocol, press and repeat both send a down, and down_ holds each key at most once.
    if (event.kind == Kind::kRelease) {
      keys.push_back({InputKey::Kind::kUp, event.key});
      down_.erase(std::remove(down_.begin(), down_.end(), event.key), down_.end());
    } else {
      keys.push_back({InputKey::Kind::kDown, event.key});
      if (std::find(down_.begin(), down_.end(), event.key) == down_.end()) down_.push_back(event.key);
    }
    return Request::kNone;
  }
  // Classic terminals send only presses, but any other kind is ignored here too.
  if (event.kind != Kind::kPress) return Request::kNone;
  // The modifiers are sent before the key, in the order Shift, Ctrl, Alt, as keys pressed and let
  // go by the session.
  for (const std::uint8_t bit : {kShiftBit, kCtrlBit, kAltBit}) {
    if ((event.modifiers & bit) != 0) keys.push_back({InputKey::Kind::kPressed, ModifierKey(bit)});
  }
  keys.push_back({InputKey::Kind::kPressed, event.key});
  return Request::kNone;
}

bool TerminalKeys::Hotkey(const TermEvent& event, Nanos now, std::vector<HostAction>& actions) {
  using Kind = TermEvent::Kind;
  if (protocol_) {
    const auto held = std::find_if(hotkeys_down_.begin(), hotkeys_down_.end(),
                                   [&](const auto& down) { return down.first == event.key; });
    // This key was taken as a host key when it went down. Its release forgets it, a repeat acts
    // again only for an action that repeats, and any event of it is kept from the PC.
    if (held != hotkeys_down_.end()) {
      if (event.kind == Kind::kRelease) {
        hotkeys_down_.erase(held);
      } else if (event.kind == Kind::kRepeat && RepeatsWhenHeld(held->second)) {
        actions.push_back(held->second);
      }
      return true;
    }
    // A repeat or release of a key not held as a host key is an ordinary key.
    if (event.kind != Kind::kPress) return false;
    const std::optional<HostAction> action = HotkeyAction(event.key, event.modifiers);
    if (!action) return false;
    // Remembered so that its repeats and release are recognised.
    hotkeys_down_.emplace_back(event.key, *action);
    actions.push_back(*action);
    return true;
  }
  if (event.kind != Kind::kPress) return false;
  const std::optional<HostAction> action = HotkeyAction(event.key, event.modifiers);
  if (!action) return false;
  // For example, the same action pressed at 0 s and at 0.5 s is held the second time; at 0 s and
  // at 0.8 s it is not.
  const bool held = last_hotkey_ == action && now - last_hotkey_time_ < kHeldHotkey;
  last_hotkey_ = action;
  // The time moves on with each press, so a long run of classic repeats stays held.
  last_hotkey_time_ = now;
  if (!held || RepeatsWhenHeld(*action)) actions.push_back(*action);
  return true;
}

bool TerminalKeys::Break(Nanos now, std::vector<InputKey>& keys) {
  // last_break_ moves on with every press, so in a run of presses each under kDoubleBreak apart,
  // every press after the first breaks off.
  const bool twice = last_break_ && now - *last_break_ < kDoubleBreak;
  last_break_ = now;
  // The second press sends no keys of its own.
  if (twice) return true;
  // The protocol reports Ctrl itself; without it (or when it did not), Ctrl is pressed here.
  const bool ctrl_down =
      std::any_of(down_.begin(), down_.end(), [](KeyCode key) { return ModifierOf(key) == kCtrlBit; });
  if (!protocol_ || !ctrl_down) keys.push_back({InputKey::Kind::kPressed, ModifierKey(kCtrlBit)});
  // The Break key goes down and gets no up from here; the function returns false, so Handle
  // requests nothing.
  keys.push_back({InputKey::Kind::kDown, kPauseBreakKey});
  return false;
}

}  // namespace vpc::host
