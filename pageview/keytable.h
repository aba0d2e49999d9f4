// The keyboard state table: which keys are held right now, kept by the viewer's own handler of
// the keyboard interrupt (09h) instead of the BIOS.
//
// Keyboard controller and interrupt controller, as the handler uses them:
//
//   port 60h  read   the key byte (scan code set 1): bits 0..6 the key number, bit 7 set on
//                    release; E0h and E1h prefix the keys of an enhanced keyboard
//   port 61h  r/w    acknowledge: write the value read with bit 7 set, then the value as read
//   port 20h  write  20h = end of interrupt; IRQ 1 is held back until it comes
//
// While the handler is installed the BIOS gets no key bytes at all: no key buffer, no shift
// states, no Ctrl-Break, no Ctrl-Alt-Del.
#pragma once

#include <array>
#include <cstdint>

#include "platform/interrupts.h"

namespace vpc {
class Pc;
}

namespace pageview {

// Scan codes the viewer reads. The grey cursor and page keys send E0h and then the code of
// their twin on the numeric keypad, so both set the same entry.
inline constexpr std::uint8_t kScanEsc = 0x01;
inline constexpr std::uint8_t kScanUp = 0x48;
inline constexpr std::uint8_t kScanPgUp = 0x49;
inline constexpr std::uint8_t kScanDown = 0x50;
inline constexpr std::uint8_t kScanPgDn = 0x51;

// The unit's state. `KeyTable` has one byte for each scan code 1..127, code c at index c - 1:
// 1 while the last byte for that key was its make code, 0 after its break code or when nothing
// has come since the table was cleared. Only KeyboardHandler writes entries, apart from the
// clearing at start-up and in KeyboardInstall.
struct KeyboardUnit {
  KeyboardUnit() = default;
  ~KeyboardUnit();  // a handler still installed is taken out
  KeyboardUnit(const KeyboardUnit&) = delete;
  KeyboardUnit& operator=(const KeyboardUnit&) = delete;

  std::array<std::uint8_t, 127> KeyTable{};
  vpc::Vector saved_vector{};  // interrupt 9 as KeyboardInstall found it
  vpc::Pc* installed_on = nullptr;

  // Whether the key with `scan` (1..127) is held; one byte read.
  bool Held(std::uint8_t scan) const { return KeyTable[scan - 1u] != 0; }
};

// The unit's start-up: every entry 0.
void KeyboardStartUp(KeyboardUnit& unit);

// Clears the table, then, with interrupts disabled, saves the interrupt 9 vector and points it
// at KeyboardHandler; interrupts are enabled again.
void KeyboardInstall(vpc::Pc& pc, KeyboardUnit& unit);

// With interrupts disabled, writes the saved vector back into interrupt 9; interrupts are
// enabled again. The table keeps its entries. Without an install before it, nothing happens.
void KeyboardRemove(vpc::Pc& pc, KeyboardUnit& unit);

// Interrupt 9 while installed (`context` is the KeyboardUnit): enables interrupts, reads one
// byte from port 60h, sets the entry of its key number to 1 for a make code and to 0 for a break
// code, acknowledges the byte on port 61h and ends the interrupt. Every byte counts the same,
// prefixes too (E0h clears entry 60h, E1h entry 61h); 00h and 80h, which name no key, change
// nothing. The previous handler is never called.
void KeyboardHandler(vpc::Pc& pc, void* context);

}  // namespace pageview
