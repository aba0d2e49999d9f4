// The keyboard: the key matrix with its typematic repeat, the 8042 controller (ports 60h, 61h),
// the BIOS keyboard interrupt (09h) with its key buffer, and the BIOS keyboard service (16h).
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <optional>
#include <string_view>

#include "platform/timing.h"

namespace vpc {

class Pc;

// A key as the keyboard reports it in scan code set 1: the make code, and whether the key sends
// the E0h prefix (the grey cursor and page keys, right Ctrl and Alt, keypad Enter and /).
// The Pause/Break key is special: `code` 0x46 with `extended` set; with Ctrl held it sends the
// Ctrl-Break sequence E0 46 E0 C6, without it the Pause sequence E1 1D 45 E1 9D C5.
struct KeyCode {
  std::uint8_t code = 0;
  bool extended = false;
  friend bool operator==(const KeyCode&, const KeyCode&) = default;
};

inline constexpr KeyCode kPauseBreakKey{0x46, true};

// Host key names (Esc Up Down PgUp PgDn Left Right Home End Enter Space Tab A-Z 0-9 F1-F12 Ctrl
// Alt Shift Break, and a few more: Backspace Insert Delete Minus Equals Comma Period Slash
// Semicolon Quote LeftBracket RightBracket Backslash Backquote); case-insensitive.
std::optional<KeyCode> KeyByName(std::string_view name);

// The keyboard and its 8042 controller.
//
//   port 60h  read   output buffer: the next scan code byte (bit 7 set on release); reading
//                    empties the buffer, and the next byte follows about a millisecond later
//   port 61h  r/w    system control port B; bit 7 pulsed high acknowledges the keyboard
//
// Each byte raises IRQ 1 as it enters the output buffer. A held key repeats its make code, the
// last key pressed only, after 500 ms and then 10.9 times a second, as the typematic default.
class KeyboardController {
 public:
  static constexpr Nanos kByteGap = 1'000'000;
  static constexpr Nanos kTypematicDelay = 500'000'000;
  static constexpr Nanos kTypematicPeriod = 91'743'119;

  // Host side: a key goes down or up at time `now`.
  void KeyDown(KeyCode key, Nanos now);
  void KeyUp(KeyCode key, Nanos now);
  // Raw bytes, as a keyboard would send them.
  void SendBytes(std::initializer_list<std::uint8_t> bytes, Nanos now);
  bool IsDown(KeyCode key) const;

  // Machine side.
  std::uint8_t ReadData(Nanos now);  // port 60h
  std::uint8_t port61() const { return port61_; }
  void WritePort61(std::uint8_t value) { port61_ = value; }
  bool output_full() const { return output_full_; }

  // The event loop: when the next byte enters the output buffer (or a repeat falls due).
  Nanos NextEventTime() const;
  // Handles the event due at `now`; returns true when a byte entered the output buffer.
  bool HandleEvent(Nanos now);

 private:
  struct Pending {
    std::uint8_t byte;
    Nanos due;
  };
  void Queue(std::uint8_t byte, Nanos at);
  void Send(KeyCode key, bool release, Nanos now);

  std::deque<Pending> queue_;
  std::uint8_t output_ = 0;
  bool output_full_ = false;
  Nanos output_read_at_ = 0;
  std::uint8_t port61_ = 0x30;
  std::array<bool, 256> down_{};  // by code, extended keys at code | 0x80
  std::optional<KeyCode> typematic_key_;
  Nanos next_repeat_ = kForever;
  bool ctrl_down_ = false;
};

// The BIOS keyboard interrupt handler and key buffer.
//
// The handler translates make codes into key words (scan code in the high byte, character in
// the low byte; 0 for a key with no character, such as the arrows and function keys) by the
// Shift, Ctrl and Alt states, and keeps them in a 16-word ring buffer that holds 15 keys. It
// follows E0h prefixes (a grey key gives the same word as its keypad twin's navigation key) and
// skips the E1h Pause sequence. Ctrl-Break (Ctrl with the Break key, or with Scroll Lock) sets
// bit 7 of the break flag, empties the buffer, calls interrupt 1Bh and stores the empty key
// 0000h.
class BiosKeyboard {
 public:
  static constexpr int kBufferWords = 16;

  // Interrupt 09h: reads port 60h, acts on the byte, acknowledges it, sends EOI.
  static void InterruptHandler(Pc& pc, void* context);
  // The translation alone, for one byte (no port access).
  void Process(Pc& pc, std::uint8_t byte);

  bool Empty() const { return head_ == tail_; }
  std::optional<std::uint16_t> Peek() const;
  std::optional<std::uint16_t> Take();
  void Store(std::uint16_t key);
  void Clear() { head_ = tail_; }

  bool shift() const { return left_shift_ || right_shift_; }
  bool ctrl() const { return ctrl_; }
  bool alt() const { return alt_; }

 private:
  std::array<std::uint16_t, kBufferWords> buffer_{};
  int head_ = 0;
  int tail_ = 0;
  bool left_shift_ = false, right_shift_ = false, ctrl_ = false, alt_ = false;
  bool caps_lock_ = false;
  bool e0_ = false;
  int e1_skip_ = 0;
};

// Translation of a make code (set 1, 01h-58h) into the BIOS key word, or 0 for a shift key or a
// code that makes no key.
std::uint16_t TranslateScanCode(std::uint8_t code, bool extended, bool shift, bool ctrl, bool alt,
                                bool caps_lock);

// BIOS keyboard service, interrupt 16h.
// AH = 01h: the next key word without removing it (zero flag clear), or nothing.
std::optional<std::uint16_t> KeyAvailable(Pc& pc);
// AH = 00h: waits for a key and removes it. Grey keys report character 0 (not E0h).
std::uint16_t ReadKey(Pc& pc);

}  // namespace vpc
