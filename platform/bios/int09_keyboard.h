// BIOS interrupt 09h: the keyboard interrupt's handler and the key buffer (int09_keyboard.cpp).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

namespace vpc {

class Pc;

// The handler translates make codes into key words (scan code in the high byte, character in
// the low byte; 0 for a key with no character, such as the arrows and function keys) by the
// Shift, Ctrl and Alt states, and keeps them in a 16-word ring buffer that holds 15 keys. It
// follows E0h prefixes (a grey key gives the same word as its keypad twin's navigation key) and
// skips the E1h Pause sequence. Ctrl-Break (Ctrl with the Break key, or with Scroll Lock) sets
// bit 7 of the break flag, empties the buffer, calls interrupt 1Bh and stores the empty key
// 0000h.
class BiosKeyboard {
 public:
  static constexpr std::size_t kBufferWords = 16;

  // Interrupt 09h: reads port 60h, acts on the byte, acknowledges it, sends EOI.
  static void InterruptHandler(Pc& pc, void* context);

  bool Empty() const { return head_ == tail_; }
  std::optional<std::uint16_t> Peek() const;
  std::optional<std::uint16_t> Take();
  void Store(std::uint16_t key);
  void Clear() { head_ = tail_; }

  bool shift() const { return left_shift_ || right_shift_; }
  bool ctrl() const { return ctrl_; }
  bool alt() const { return alt_; }

 private:
  // What the handler does with one byte, once read.
  void Process(Pc& pc, std::uint8_t byte);

  std::array<std::uint16_t, kBufferWords> buffer_{};
  std::size_t head_ = 0;
  std::size_t tail_ = 0;
  bool left_shift_ = false, right_shift_ = false, ctrl_ = false, alt_ = false;
  bool caps_lock_ = false;
  bool e0_ = false;
  int e1_skip_ = 0;
};

}  // namespace vpc
