// The PC keys the host knows, and how each is spelt where a key comes from: its name in --keys
// scripts, its SDL scancode in the window, and what a terminal sends for it (a kitty keyboard
// protocol code, the final byte or number of a classic escape sequence, the characters it
// types on a US keyboard). One table, a row a key; a key with a second spelling (Escape and
// Esc, the keypad keys with Num Lock off) has a second row further down with that spelling
// alone.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "platform/hw/keyboard_controller.h"

namespace vpc::host {

// Modifier bits as the terminal protocols count them (their parameter is one more than these).
inline constexpr std::uint8_t kShiftBit = 1;
inline constexpr std::uint8_t kAltBit = 2;
inline constexpr std::uint8_t kCtrlBit = 4;

struct KeyRow {
  KeyCode key{};              // scan code set 1, with the E0h prefix for the grey keys
  std::string_view name{};    // as --keys scripts spell it (any case); empty for none
  int scancode = 0;           // SDL_Scancode: the key's place on the keyboard; 0 for none
  std::uint32_t kitty = 0;    // kitty protocol key code of a key that types no character; 0 for none
  char final = 0;             // classic terminals: "CSI 1 ; m X" or "SS3 X"; 0 for none
  int tilde = 0;              // classic terminals: "CSI n ; m ~"; 0 for none
  char plain = 0, shifted = 0;  // the characters it types, without and with Shift; 0 for none
  std::uint8_t modifier = 0;  // kShiftBit, kAltBit or kCtrlBit for the modifier keys
};

std::span<const KeyRow> KeyTable();

// Host key names (Esc Up Down PgUp PgDn Left Right Home End Enter Space Tab A-Z 0-9 F1-F12 Ctrl
// Alt Shift Break, and a few more: Escape Pause Backspace Insert Delete Minus Equals Comma Period
// Slash Semicolon Quote LeftBracket RightBracket Backslash Backquote); case-insensitive.
std::optional<KeyCode> KeyByName(std::string_view name);
// The PC key at an SDL scancode, whatever the layout prints on it; nothing for a key the PC
// keyboard lacks.
std::optional<KeyCode> KeyByScancode(int scancode);
// The key of a kitty protocol key code: Unicode code points for the keys that type characters,
// the control characters for Esc, Enter, Tab and Backspace, 57344 and up for the others.
std::optional<KeyCode> KeyByKittyCode(std::uint32_t code);
std::optional<KeyCode> KeyByFinal(char final);
std::optional<KeyCode> KeyByTilde(int number);

// The key, and Shift or not, that types an ASCII character.
struct TypedKey {
  KeyCode key;
  std::uint8_t modifiers = 0;  // kShiftBit or 0
};
std::optional<TypedKey> KeyByCharacter(char c);

// The modifier bit of a key (kShiftBit, kAltBit, kCtrlBit), or 0 for any other key; and the
// left-hand key of a modifier bit.
std::uint8_t ModifierOf(KeyCode key);
KeyCode ModifierKey(std::uint8_t bit);

}  // namespace vpc::host
