// The keyboard and its 8042 controller: the key matrix with its typematic repeat, and the
// controller's output buffer at port 60h.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <initializer_list>
#include <optional>

#include "platform/scheduler.h"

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
//
// The bytes wait in order for the output buffer. When keys come faster than a byte a
// millisecond (a paste, keys typed for the person), a key's press and its release would
// follow each other a millisecond apart however long the key was held, too soon for a
// program that looks at its keys once a frame. So the first byte of a key's release enters the
// output buffer no sooner than ShortestPress() after the first byte of its press did, and the
// bytes behind it wait with it: a key pressed is down for at least a frame of the 70 Hz display.
//
// A frame of machine time is not a look, though. On the real clock a host that wakes late brings
// the machine up to its time in one go, while the program waits on a port: frames pass and key
// bytes come without the program getting to look in between, and a short press and its release
// could both come and go unseen. So, for a program that looks at its keys once a frame after the
// vertical retrace (the machine tells of its looks: Looked), a key's release also waits until the
// program has looked since the press was all in: it saw a retrace end no sooner than the last
// byte of the press was read, and came back to wait for the next retrace. A program that has not
// looked for kLookWait is not waited for, nor is any release longer than that.
// The Pause/Break key's sequences, the typematic repeats and the raw bytes of SendBytes time
// nothing.
class KeyboardController {
 public:
  // The time from reading one byte at port 60h to the next byte entering the output buffer.
  static constexpr Nanos kByteGap = 1'000'000;
  // The shortest time from the start of one frame of the 70 Hz display to the start of the next.
  static Nanos ShortestPress();
  // The longest a release waits for the program's look at its keys.
  static constexpr Nanos kLookWait = 500'000'000;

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
  // The program saw a vertical retrace end at `began` and, its look at its keys over, came back
  // to wait for the next at `done`.
  void Looked(Nanos began, Nanos done);

  // The event loop: when the next byte enters the output buffer (or a repeat falls due).
  Nanos NextEventTime() const;
  // Handles the event due at `now`; returns true when a byte entered the output buffer.
  bool HandleEvent(Nanos now);

 private:
  // What a byte is to the key it belongs to.
  enum class Role : std::uint8_t {
    kOther,
    kPressStart,    // the first byte of a key's press
    kReleaseStart,  // the first byte of a key's release: waits for the press to have lasted
  };
  struct Pending {
    std::uint8_t byte;
    Nanos due;
    Role role = Role::kOther;
    std::uint8_t slot = 0;  // the key's, for kPressStart, kReleaseStart and ends_press
    bool ends_press = false;  // the last byte of a key's press
  };
  void Queue(std::uint8_t byte, Nanos at, Role role = Role::kOther, std::uint8_t slot = 0, bool ends_press = false);
  void Send(KeyCode key, bool release, Nanos now, bool typematic = false);
  // When the byte at the front of the queue may enter the output buffer.
  Nanos FrontDue() const;

  std::deque<Pending> queue_;
  std::uint8_t output_ = 0;
  bool output_full_ = false;
  Nanos output_read_at_ = 0;
  std::uint8_t port61_ = 0x30;
  std::array<bool, 256> down_{};         // by code, extended keys at code | 0x80
  std::array<Nanos, 256> pressed_at_{};  // when the last press of each key began to enter the output buffer
  std::array<Nanos, 256> press_in_{};    // when the last byte of that press was read at port 60h
  int output_ends_press_ = -1;           // the key whose press the byte in the output buffer ends
  Nanos look_began_ = -1;                // the program's last look at its keys (Looked)
  Nanos look_done_ = -1;
  std::optional<KeyCode> typematic_key_;
  Nanos next_repeat_ = kForever;
  bool ctrl_down_ = false;
};

}  // namespace vpc
