/*
 * Holds one constant table of PC keys and answers look-ups from each input spelling to a scan
 * code. Each look-up is a linear search that takes the first matching row. Each look-up refuses
 * the value 0 (or an empty name) first, since that marks a missing spelling and would otherwise
 * match an unrelated row. Second spellings work because they sit below the main rows: a search by
 * key finds the main row, while a search by the second spelling reaches its own row. Character
 * look-ups try the unshifted column over the whole table before the shifted one.
 */
#include "platform/host/key_table.h"

#include <SDL_scancode.h>

#include <algorithm>
#include <cctype>

namespace vpc::host {
namespace {

// A key sent as a single scan code; Plain(0x1E) is the A key.
constexpr KeyCode Plain(std::uint8_t code) { return {code, false}; }
// A key sent with the E0h prefix first. Grey(0x48) is the grey Up arrow, while Plain(0x48) is
// keypad 8, so the flag alone tells the two apart.
constexpr KeyCode Grey(std::uint8_t code) { return {code, true}; }

// In an order a reverse look-up can rely on: the first row of a key is its main one, and the
// left-hand modifier keys come before the right-hand ones.
constexpr KeyRow kKeys[] = {
    // The typing keys, row by row.
    {.key = Plain(0x01), .name = "Esc", .scancode = SDL_SCANCODE_ESCAPE, .kitty = 27},
    {.key = Plain(0x02), .name = "1", .scancode = SDL_SCANCODE_1, .plain = '1', .shifted = '!'},
    {.key = Plain(0x03), .name = "2", .scancode = SDL_SCANCODE_2, .plain = '2', .shifted = '@'},
    {.key = Plain(0x04), .name = "3", .scancode = SDL_SCANCODE_3, .plain = '3', .shifted = '#'},
    {.key = Plain(0x05), .name = "4", .scancode = SDL_SCANCODE_4, .plain = '4', .shifted = '$'},
    {.key = Plain(0x06), .name = "5", .scancode = SDL_SCANCODE_5, .plain = '5', .shifted = '%'},
    {.key = Plain(0x07), .name = "6", .scancode = SDL_SCANCODE_6, .plain = '6', .shifted = '^'},
    {.key = Plain(0x08), .name = "7", .scancode = SDL_SCANCODE_7, .plain = '7', .shifted = '&'},
    {.key = Plain(0x09), .name = "8", .scancode = SDL_SCANCODE_8, .plain = '8', .shifted = '*'},
    {.key = Plain(0x0A), .name = "9", .scancode = SDL_SCANCODE_9, .plain = '9', .shifted = '('},
    {.key = Plain(0x0B), .name = "0", .scancode = SDL_SCANCODE_0, .plain = '0', .shifted = ')'},
    {.key = Plain(0x0C), .name = "Minus", .scancode = SDL_SCANCODE_MINUS, .plain = '-', .shifted = '_'},
    {.key = Plain(0x0D), .name = "Equals", .scancode = SDL_SCANCODE_EQUALS, .plain = '=', .shifted = '+'},
    {.key = Plain(0x0E), .name = "Backspace", .scancode = SDL_SCANCODE_BACKSPACE, .kitty = 127},
    {.key = Plain(0x0F), .name = "Tab", .scancode = SDL_SCANCODE_TAB, .kitty = 9},
    {.key = Plain(0x10), .name = "Q", .scancode = SDL_SCANCODE_Q, .plain = 'q', .shifted = 'Q'},
    {.key = Plain(0x11), .name = "W", .scancode = SDL_SCANCODE_W, .plain = 'w', .shifted = 'W'},
    {.key = Plain(0x12), .name = "E", .scancode = SDL_SCANCODE_E, .plain = 'e', .shifted = 'E'},
    {.key = Plain(0x13), .name = "R", .scancode = SDL_SCANCODE_R, .plain = 'r', .shifted = 'R'},
    {.key = Plain(0x14), .name = "T", .scancode = SDL_SCANCODE_T, .plain = 't', .shifted = 'T'},
    {.key = Plain(0x15), .name = "Y", .scancode = SDL_SCANCODE_Y, .plain = 'y', .shifted = 'Y'},
    {.key = Plain(0x16), .name = "U", .scancode = SDL_SCANCODE_U, .plain = 'u', .shifted = 'U'},
    {.key = Plain(0x17), .name = "I", .scancode = SDL_SCANCODE_I, .plain = 'i', .shifted = 'I'},
    {.key = Plain(0x18), .name = "O", .scancode = SDL_SCANCODE_O, .plain = 'o', .shifted = 'O'},
    {.key = Plain(0x19), .name = "P", .scancode = SDL_SCANCODE_P, .plain = 'p', .shifted = 'P'},
    {.key = Plain(0x1A), .name = "LeftBracket", .scancode = SDL_SCANCODE_LEFTBRACKET, .plain = '[', .shifted = '{'},
    {.key = Plain(0x1B), .name = "RightBracket", .scancode = SDL_SCANCODE_RIGHTBRACKET, .plain = ']', .shifted = '}'},
    {.key = Plain(0x1C), .name = "Enter", .scancode = SDL_SCANCODE_RETURN, .kitty = 13},
    {.key = Plain(0x1D), .name = "Ctrl", .scancode = SDL_SCANCODE_LCTRL, .kitty = 57442, .modifier = kCtrlBit},
    {.key = Plain(0x1E), .name = "A", .scancode = SDL_SCANCODE_A, .plain = 'a', .shifted = 'A'},
    {.key = Plain(0x1F), .name = "S", .scancode = SDL_SCANCODE_S, .plain = 's', .shifted = 'S'},
    {.key = Plain(0x20), .name = "D", .scancode = SDL_SCANCODE_D, .plain = 'd', .shifted = 'D'},
    {.key = Plain(0x21), .name = "F", .scancode = SDL_SCANCODE_F, .plain = 'f', .shifted = 'F'},
    {.key = Plain(0x22), .name = "G", .scancode = SDL_SCANCODE_G, .plain = 'g', .shifted = 'G'},
    {.key = Plain(0x23), .name = "H", .scancode = SDL_SCANCODE_H, .plain = 'h', .shifted = 'H'},
    {.key = Plain(0x24), .name = "J", .scancode = SDL_SCANCODE_J, .plain = 'j', .shifted = 'J'},
    {.key = Plain(0x25), .name = "K", .scancode = SDL_SCANCODE_K, .plain = 'k', .shifted = 'K'},
    {.key = Plain(0x26), .name = "L", .scancode = SDL_SCANCODE_L, .plain = 'l', .shifted = 'L'},
    {.key = Plain(0x27), .name = "Semicolon", .scancode = SDL_SCANCODE_SEMICOLON, .plain = ';', .shifted = ':'},
    {.key = Plain(0x28), .name = "Quote", .scancode = SDL_SCANCODE_APOSTROPHE, .plain = '\'', .shifted = '"'},
    {.key = Plain(0x29), .name = "Backquote", .scancode = SDL_SCANCODE_GRAVE, .plain = '`', .shifted = '~'},
    {.key = Plain(0x2A), .name = "Shift", .scancode = SDL_SCANCODE_LSHIFT, .kitty = 57441, .modifier = kShiftBit},
    {.key = Plain(0x2B), .name = "Backslash", .scancode = SDL_SCANCODE_BACKSLASH, .plain = '\\', .shifted = '|'},
    {.key = Plain(0x2C), .name = "Z", .scancode = SDL_SCANCODE_Z, .plain = 'z', .shifted = 'Z'},
    {.key = Plain(0x2D), .name = "X", .scancode = SDL_SCANCODE_X, .plain = 'x', .shifted = 'X'},
    {.key = Plain(0x2E), .name = "C", .scancode = SDL_SCANCODE_C, .plain = 'c', .shifted = 'C'},
    {.key = Plain(0x2F), .name = "V", .scancode = SDL_SCANCODE_V, .plain = 'v', .shifted = 'V'},
    {.key = Plain(0x30), .name = "B", .scancode = SDL_SCANCODE_B, .plain = 'b', .shifted = 'B'},
    {.key = Plain(0x31), .name = "N", .scancode = SDL_SCANCODE_N, .plain = 'n', .shifted = 'N'},
    {.key = Plain(0x32), .name = "M", .scancode = SDL_SCANCODE_M, .plain = 'm', .shifted = 'M'},
    {.key = Plain(0x33), .name = "Comma", .scancode = SDL_SCANCODE_COMMA, .plain = ',', .shifted = '<'},
    {.key = Plain(0x34), .name = "Period", .scancode = SDL_SCANCODE_PERIOD, .plain = '.', .shifted = '>'},
    {.key = Plain(0x35), .name = "Slash", .scancode = SDL_SCANCODE_SLASH, .plain = '/', .shifted = '?'},
    {.key = Plain(0x36), .scancode = SDL_SCANCODE_RSHIFT, .kitty = 57447, .modifier = kShiftBit},  // right Shift
    {.key = Plain(0x38), .name = "Alt", .scancode = SDL_SCANCODE_LALT, .kitty = 57443, .modifier = kAltBit},
    {.key = Plain(0x39), .name = "Space", .scancode = SDL_SCANCODE_SPACE, .plain = ' '},
    {.key = Plain(0x3A), .scancode = SDL_SCANCODE_CAPSLOCK, .kitty = 57358},  // Caps Lock
    {.key = Plain(0x56), .scancode = SDL_SCANCODE_NONUSBACKSLASH},  // the 102nd key, beside left Shift
    // The function keys.
    {.key = Plain(0x3B), .name = "F1", .scancode = SDL_SCANCODE_F1, .final = 'P', .tilde = 11},
    {.key = Plain(0x3C), .name = "F2", .scancode = SDL_SCANCODE_F2, .final = 'Q', .tilde = 12},
    {.key = Plain(0x3D), .name = "F3", .scancode = SDL_SCANCODE_F3, .final = 'R', .tilde = 13},
    {.key = Plain(0x3E), .name = "F4", .scancode = SDL_SCANCODE_F4, .final = 'S', .tilde = 14},
    {.key = Plain(0x3F), .name = "F5", .scancode = SDL_SCANCODE_F5, .tilde = 15},
    {.key = Plain(0x40), .name = "F6", .scancode = SDL_SCANCODE_F6, .tilde = 17},
    {.key = Plain(0x41), .name = "F7", .scancode = SDL_SCANCODE_F7, .tilde = 18},
    {.key = Plain(0x42), .name = "F8", .scancode = SDL_SCANCODE_F8, .tilde = 19},
    {.key = Plain(0x43), .name = "F9", .scancode = SDL_SCANCODE_F9, .tilde = 20},
    {.key = Plain(0x44), .name = "F10", .scancode = SDL_SCANCODE_F10, .tilde = 21},
    {.key = Plain(0x57), .name = "F11", .scancode = SDL_SCANCODE_F11, .tilde = 23},
    {.key = Plain(0x58), .name = "F12", .scancode = SDL_SCANCODE_F12, .tilde = 24},
    // The keypad, with Num Lock on; its keys with Num Lock off are second spellings below.
    {.key = Plain(0x45), .scancode = SDL_SCANCODE_NUMLOCKCLEAR, .kitty = 57360},  // Num Lock
    {.key = Plain(0x46), .scancode = SDL_SCANCODE_SCROLLLOCK, .kitty = 57359},  // Scroll Lock
    {.key = Plain(0x37), .scancode = SDL_SCANCODE_KP_MULTIPLY, .kitty = 57411},
    {.key = Plain(0x47), .scancode = SDL_SCANCODE_KP_7, .kitty = 57406},
    {.key = Plain(0x48), .scancode = SDL_SCANCODE_KP_8, .kitty = 57407},
    {.key = Plain(0x49), .scancode = SDL_SCANCODE_KP_9, .kitty = 57408},
    {.key = Plain(0x4A), .scancode = SDL_SCANCODE_KP_MINUS, .kitty = 57412},
    {.key = Plain(0x4B), .scancode = SDL_SCANCODE_KP_4, .kitty = 57403},
    // Keypad 5 is CSI E from classic terminals.
    {.key = Plain(0x4C), .scancode = SDL_SCANCODE_KP_5, .kitty = 57404, .final = 'E'},
    {.key = Plain(0x4D), .scancode = SDL_SCANCODE_KP_6, .kitty = 57405},
    {.key = Plain(0x4E), .scancode = SDL_SCANCODE_KP_PLUS, .kitty = 57413},
    {.key = Plain(0x4F), .scancode = SDL_SCANCODE_KP_1, .kitty = 57400},
    {.key = Plain(0x50), .scancode = SDL_SCANCODE_KP_2, .kitty = 57401},
    {.key = Plain(0x51), .scancode = SDL_SCANCODE_KP_3, .kitty = 57402},
    {.key = Plain(0x52), .scancode = SDL_SCANCODE_KP_0, .kitty = 57399},
    {.key = Plain(0x53), .scancode = SDL_SCANCODE_KP_PERIOD, .kitty = 57409},
    {.key = Grey(0x1C), .scancode = SDL_SCANCODE_KP_ENTER, .kitty = 57414, .final = 'M'},  // keypad Enter (SS3 M)
    {.key = Grey(0x35), .scancode = SDL_SCANCODE_KP_DIVIDE, .kitty = 57410},  // keypad /
    // The grey keys of the 101-key keyboard, which send E0h first.
    {.key = Grey(0x1D), .scancode = SDL_SCANCODE_RCTRL, .kitty = 57448, .modifier = kCtrlBit},  // right Ctrl
    {.key = Grey(0x38), .scancode = SDL_SCANCODE_RALT, .kitty = 57449, .modifier = kAltBit},  // right Alt
    {.key = Grey(0x37), .scancode = SDL_SCANCODE_PRINTSCREEN, .kitty = 57361},  // Print Screen
    {.key = Grey(0x47), .name = "Home", .scancode = SDL_SCANCODE_HOME, .final = 'H', .tilde = 1},
    {.key = Grey(0x48), .name = "Up", .scancode = SDL_SCANCODE_UP, .final = 'A'},
    {.key = Grey(0x49), .name = "PgUp", .scancode = SDL_SCANCODE_PAGEUP, .tilde = 5},
    {.key = Grey(0x4B), .name = "Left", .scancode = SDL_SCANCODE_LEFT, .final = 'D'},
    {.key = Grey(0x4D), .name = "Right", .scancode = SDL_SCANCODE_RIGHT, .final = 'C'},
    {.key = Grey(0x4F), .name = "End", .scancode = SDL_SCANCODE_END, .final = 'F', .tilde = 4},
    {.key = Grey(0x50), .name = "Down", .scancode = SDL_SCANCODE_DOWN, .final = 'B'},
    {.key = Grey(0x51), .name = "PgDn", .scancode = SDL_SCANCODE_PAGEDOWN, .tilde = 6},
    {.key = Grey(0x52), .name = "Insert", .scancode = SDL_SCANCODE_INSERT, .tilde = 2},
    {.key = Grey(0x53), .name = "Delete", .scancode = SDL_SCANCODE_DELETE, .tilde = 3},
    {.key = Grey(0x5B), .scancode = SDL_SCANCODE_LGUI, .kitty = 57444},  // left Windows key
    {.key = Grey(0x5C), .scancode = SDL_SCANCODE_RGUI, .kitty = 57450},  // right Windows key
    {.key = Grey(0x5D), .scancode = SDL_SCANCODE_APPLICATION, .kitty = 57363},  // Menu
    {.key = kPauseBreakKey, .name = "Break", .scancode = SDL_SCANCODE_PAUSE, .kitty = 57362},
    // Second spellings.
    {.key = Plain(0x01), .name = "Escape"},
    {.key = kPauseBreakKey, .name = "Pause"},
    {.key = Plain(0x0E), .kitty = 8},  // Backspace as some terminals send it
    {.key = Plain(0x2B), .scancode = SDL_SCANCODE_NONUSHASH},  // the key left of Enter on a 102-key keyboard
    {.key = Grey(0x47), .tilde = 7},
    {.key = Grey(0x4F), .tilde = 8},
    {.key = Plain(0x4B), .kitty = 57417},
    {.key = Plain(0x4D), .kitty = 57418},
    {.key = Plain(0x48), .kitty = 57419},
    {.key = Plain(0x50), .kitty = 57420},
    {.key = Plain(0x49), .kitty = 57421},
    {.key = Plain(0x51), .kitty = 57422},
    {.key = Plain(0x47), .kitty = 57423},
    {.key = Plain(0x4F), .kitty = 57424},
    {.key = Plain(0x52), .kitty = 57425},
    {.key = Plain(0x53), .kitty = 57426},
    {.key = Plain(0x4C), .kitty = 57427},

};

// Scans the table from the top and returns the first row `match` accepts, so when two rows share a
// spelling the upper one wins. The pointer is into the static table and stays valid for the whole
// run.
template <typename Match>
const KeyRow* Find(Match match) {
  const auto it = std::find_if(std::begin(kKeys), std::end(kKeys), match);
  // When no row matched, the null result becomes an empty optional in KeyOf and the defaults in
  // ModifierOf and ModifierKey.
  return it == std::end(kKeys) ? nullptr : &*it;
}

// Only the key of the found row is kept; its other spellings are dropped.
std::optional<KeyCode> KeyOf(const KeyRow* row) {
  if (row == nullptr) return std::nullopt;
  return row->key;
}

// Names compare letter by letter ignoring case, so "pgup", "PGUP" and "PgUp" all find the Page Up
// row. Names of different lengths fail before any letter is looked at.
bool SameNameAnyCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           // The cast to unsigned char keeps std::tolower defined for bytes above 127, which a
           // plain char may hold as negative values.
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

}  // namespace

// The whole table, second spellings included, so a caller walking it meets some keys twice (Esc as
// "Esc" and as "Escape").
std::span<const KeyRow> KeyTable() { return kKeys; }

std::optional<KeyCode> KeyByName(std::string_view name) {
  // An empty name is refused first. Rows with no name hold an empty one, and searching for it
  // would return whichever of them comes first.
  if (name.empty()) return std::nullopt;
  // Example: "escape" passes over the Esc row and finds the second-spelling row further down,
  // which carries the same key Plain(0x01).
  return KeyOf(Find([&](const KeyRow& row) { return SameNameAnyCase(row.name, name); }));
}

std::optional<KeyCode> KeyByScancode(int scancode) {
  // SDL_SCANCODE_UNKNOWN is 0, the value of every row without a scancode, so it is refused before
  // it could match one of them.
  if (scancode == SDL_SCANCODE_UNKNOWN) return std::nullopt;
  // Both the US backslash key and the ISO key beside Enter (SDL_SCANCODE_NONUSHASH) give key 0x2B;
  // the second one is found through its second-spelling row.
  return KeyOf(Find([&](const KeyRow& row) { return row.scancode == scancode; }));
}

std::optional<KeyCode> KeyByKittyCode(std::uint32_t code) {
  // Printable ASCII goes by the character it types, since the table holds no kitty codes for those
  // keys. For example, 0x41 ('A') finds the shifted column of the A row and returns Plain(0x1E);
  // the Shift that typed it is not part of the answer.
  if (code >= 0x20 && code < 0x7F) {
    if (const std::optional<TypedKey> typed = KeyByCharacter(static_cast<char>(code))) return typed->key;
    return std::nullopt;
  }
  // Codes below 0x20 and from 0x7F up are looked up in the kitty column. 0 is refused because rows
  // without a kitty code hold 0.
  if (code == 0) return std::nullopt;
  // Example: 27 finds Esc, 127 finds Backspace and 8 the second Backspace row; 57417 finds the
  // keypad 4 row with Num Lock off, key Plain(0x4B).
  return KeyOf(Find([&](const KeyRow& row) { return row.kitty == code; }));
}

std::optional<KeyCode> KeyByFinal(char final) {
  // 0 marks rows without a final byte and is refused.
  if (final == 0) return std::nullopt;
  // Example: 'A' finds Up, Grey(0x48); 'E' finds keypad 5, Plain(0x4C); 'M' finds keypad Enter,
  // Grey(0x1C); 'P' to 'S' find F1 to F4.
  return KeyOf(Find([&](const KeyRow& row) { return row.final == final; }));
}

std::optional<KeyCode> KeyByTilde(int number) {
  // 0 marks rows without a tilde number and is refused.
  if (number == 0) return std::nullopt;
  // Some keys have two numbers: 1 and 7 both give Home, and 4 and 8 both give End. The rest have
  // one row each, such as 2 for Insert and 15 for F5.
  return KeyOf(Find([&](const KeyRow& row) { return row.tilde == number; }));
}

std::optional<TypedKey> KeyByCharacter(char c) {
  // The NUL character is refused, since rows that type no character hold it.
  if (c == 0) return std::nullopt;
  // Lower-case letters, digits and the unshifted punctuation come back with no modifier: 'q' gives
  // Plain(0x10).
  if (const KeyRow* row = Find([&](const KeyRow& r) { return r.plain == c; })) return TypedKey{row->key};
  // Otherwise Shift is needed: 'Q' gives Plain(0x10) with kShiftBit, and '!' gives Plain(0x02)
  // with kShiftBit.
  if (const KeyRow* row = Find([&](const KeyRow& r) { return r.shifted == c; })) return TypedKey{row->key, kShiftBit};
  // Control characters such as '\n', and bytes above 127, are in neither column.
  return std::nullopt;
}

std::uint8_t ModifierOf(KeyCode key) {
  // The search is by key, so the main row answers. Right Ctrl, Grey(0x1D), gives kCtrlBit, and
  // Plain(0x2B) gives 0 from the Backslash row.
  const KeyRow* row = Find([&](const KeyRow& r) { return r.key == key; });
  // A key not in the table has no modifier.
  return row != nullptr ? row->modifier : 0;
}

KeyCode ModifierKey(std::uint8_t bit) {
  // The left-hand modifier rows come first, so kShiftBit gives Plain(0x2A), kCtrlBit gives
  // Plain(0x1D) and kAltBit gives Plain(0x38), never the right-hand keys.
  const KeyRow* row = Find([&](const KeyRow& r) { return r.modifier == bit; });
  // A bit that no row has gives the default KeyCode.
  return row != nullptr ? row->key : KeyCode{};
}

}  // namespace vpc::host
