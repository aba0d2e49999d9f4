// The keyboard and its 8042 controller: the key matrix with its typematic repeat, and the
// controller's output buffer at port 60h.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <initializer_list>
#include <optional>

#include "platform/timing.h"

namespace vpc {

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

// Bytes of scan code set 1 that are not a key's make code.
inline constexpr std::uint8_t kBreakCodeBit = 0x80;    // set in the code sent on release
inline constexpr std::uint8_t kExtendedPrefix = 0xE0;  // before the code of a grey key
inline constexpr std::uint8_t kPausePrefix = 0xE1;     // starts the Pause sequence
// Make codes the keyboard and the BIOS act on by themselves.
inline constexpr std::uint8_t kCtrlCode = 0x1D;
inline constexpr std::uint8_t kLeftShiftCode = 0x2A;
inline constexpr std::uint8_t kRightShiftCode = 0x36;
inline constexpr std::uint8_t kAltCode = 0x38;
inline constexpr std::uint8_t kCapsLockCode = 0x3A;
inline constexpr std::uint8_t kNumLockCode = 0x45;
inline constexpr std::uint8_t kScrollLockCode = 0x46;  // Break with Ctrl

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
  // The time from reading one byte at port 60h to the next byte entering the output buffer.
  static constexpr Nanos kByteGap = 1'000'000;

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

}  // namespace vpc
