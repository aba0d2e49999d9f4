// BIOS interrupt 09h: key bytes from the keyboard controller become key words in the key buffer.
#include "platform/bios/int09_keyboard.h"

#include <array>

#include "platform/hw/keyboard_controller.h"
#include "platform/hw/ports.h"
#include "platform/pc.h"

namespace vpc {

namespace {

// Key words of the make codes 00h-58h: plain, with Shift, with Ctrl, with Alt. 0 = no key.
struct KeyWords {
  std::uint16_t plain, shift, ctrl, alt;
};

constexpr std::uint16_t W(int scan, int ch) { return static_cast<std::uint16_t>(scan << 8 | ch); }

constexpr std::array<KeyWords, 0x59> kKeyWords = [] {
  std::array<KeyWords, 0x59> table{};
  auto t = [&table](int scan) -> KeyWords& { return table[static_cast<std::size_t>(scan)]; };
  t(0x01) = {W(0x01, 0x1B), W(0x01, 0x1B), W(0x01, 0x1B), W(0x01, 0)};
  const char* digits = "1234567890-=";
  const char* shifted = "!@#$%^&*()_+";
  for (int i = 0; i < 12; ++i) {
    const int scan = 0x02 + i;
    t(scan) = {W(scan, digits[i]), W(scan, shifted[i]), 0, W(0x78 + i, 0)};
  }
  t(0x03).ctrl = W(0x03, 0);
  t(0x07).ctrl = W(0x07, 0x1E);
  t(0x0C).ctrl = W(0x0C, 0x1F);
  t(0x0E) = {W(0x0E, 0x08), W(0x0E, 0x08), W(0x0E, 0x7F), W(0x0E, 0)};
  t(0x0F) = {W(0x0F, 0x09), W(0x0F, 0), W(0x94, 0), W(0xA5, 0)};
  const char* rows[] = {"qwertyuiop[]", "asdfghjkl;'`", "\\zxcvbnm,./"};
  const char* rows_shifted[] = {"QWERTYUIOP{}", "ASDFGHJKL:\"~", "|ZXCVBNM<>?"};
  const int starts[] = {0x10, 0x1E, 0x2B};
  for (int r = 0; r < 3; ++r) {
    for (int i = 0; rows[r][i] != 0; ++i) {
      const int scan = starts[r] + i;
      const char c = rows[r][i];
      const bool letter = c >= 'a' && c <= 'z';
      t(scan) = {W(scan, c), W(scan, rows_shifted[r][i]), letter ? W(scan, c - 'a' + 1) : std::uint16_t{0},
                 letter ? W(scan, 0) : std::uint16_t{0}};
    }
  }
  t(0x1A).ctrl = W(0x1A, 0x1B);
  t(0x1B).ctrl = W(0x1B, 0x1D);
  t(0x2B).ctrl = W(0x2B, 0x1C);
  t(0x1C) = {W(0x1C, 0x0D), W(0x1C, 0x0D), W(0x1C, 0x0A), W(0xA6, 0)};
  t(0x37) = {W(0x37, '*'), W(0x37, '*'), W(0x96, 0), 0};
  t(0x39) = {W(0x39, ' '), W(0x39, ' '), W(0x39, ' '), W(0x39, ' ')};
  for (int i = 0; i < 10; ++i) {  // F1-F10
    t(0x3B + i) = {W(0x3B + i, 0), W(0x54 + i, 0), W(0x5E + i, 0), W(0x68 + i, 0)};
  }
  // The keypad's navigation keys (Num Lock off), which the grey keys share.
  t(0x47) = {W(0x47, 0), W(0x47, '7'), W(0x77, 0), 0};
  t(0x48) = {W(0x48, 0), W(0x48, '8'), W(0x8D, 0), 0};
  t(0x49) = {W(0x49, 0), W(0x49, '9'), W(0x84, 0), 0};
  t(0x4A) = {W(0x4A, '-'), W(0x4A, '-'), W(0x8E, 0), 0};
  t(0x4B) = {W(0x4B, 0), W(0x4B, '4'), W(0x73, 0), 0};
  t(0x4C) = {0, W(0x4C, '5'), W(0x8F, 0), 0};
  t(0x4D) = {W(0x4D, 0), W(0x4D, '6'), W(0x74, 0), 0};
  t(0x4E) = {W(0x4E, '+'), W(0x4E, '+'), W(0x90, 0), 0};
  t(0x4F) = {W(0x4F, 0), W(0x4F, '1'), W(0x75, 0), 0};
  t(0x50) = {W(0x50, 0), W(0x50, '2'), W(0x91, 0), 0};
  t(0x51) = {W(0x51, 0), W(0x51, '3'), W(0x76, 0), 0};
  t(0x52) = {W(0x52, 0), W(0x52, '0'), W(0x92, 0), 0};
  t(0x53) = {W(0x53, 0), W(0x53, '.'), W(0x93, 0), 0};
  t(0x57) = {W(0x85, 0), W(0x87, 0), W(0x89, 0), W(0x8B, 0)};
  t(0x58) = {W(0x86, 0), W(0x88, 0), W(0x8A, 0), W(0x8C, 0)};
  return table;
}();

// The key word of a make code (set 1, 01h-58h) in the given shift states, or 0 for a shift key or
// a code that makes no key.
std::uint16_t TranslateScanCode(std::uint8_t code, bool extended, bool shift, bool ctrl, bool alt, bool caps_lock) {
  if (code >= kKeyWords.size()) return 0;
  if (extended) {
    // Grey keys: the keypad Enter and /, and the cursor block, which never gives digits.
    if (code == 0x1C) return ctrl ? W(0x1C, 0x0A) : W(0x1C, 0x0D);
    if (code == 0x35) return W(0x35, '/');
    if (code >= 0x47 && code <= 0x53 && code != 0x4A && code != 0x4C && code != 0x4E) {
      const KeyWords& k = kKeyWords[code];
      return alt ? 0 : ctrl ? k.ctrl : k.plain;
    }
  }
  const KeyWords& k = kKeyWords[code];
  if (alt) return k.alt;
  if (ctrl) return k.ctrl;
  const auto plain_char = static_cast<std::uint8_t>(k.plain & 0xFF);
  const bool letter = plain_char >= 'a' && plain_char <= 'z';
  return (shift != (caps_lock && letter)) ? k.shift : k.plain;
}

}  // namespace

void BiosKeyboard::InterruptHandler(Pc& pc, void*) {
  pc.EnableInterrupts();
  const std::uint8_t byte = pc.PortIn(kKeyboardDataPort);
  pc.bios_keyboard().Process(pc, byte);
  const std::uint8_t control = pc.PortIn(kKeyboardControlPort);
  pc.PortOut(kKeyboardControlPort, control | kKeyboardAcknowledge);
  pc.PortOut(kKeyboardControlPort, control);
  pc.PortOut(kPicCommandPort, kEndOfInterrupt);
}

void BiosKeyboard::Process(Pc& pc, std::uint8_t byte) {
  if (e1_skip_ > 0) {
    --e1_skip_;
    return;
  }
  if (byte == kPausePrefix) {  // the two bytes that follow are part of the Pause sequence
    e1_skip_ = 2;
    return;
  }
  if (byte == kExtendedPrefix) {
    e0_ = true;
    return;
  }
  const bool extended = e0_;
  e0_ = false;
  const bool release = (byte & kBreakCodeBit) != 0;
  const auto code = static_cast<std::uint8_t>(byte & ~kBreakCodeBit);
  switch (code) {
    case kLeftShiftCode:
    case kRightShiftCode:
      if (extended) return;  // the keyboard's own shift bytes around grey keys
      (code == kLeftShiftCode ? left_shift_ : right_shift_) = !release;
      return;
    case kCtrlCode:
      ctrl_ = !release;
      return;
    case kAltCode:
      alt_ = !release;
      return;
    case kCapsLockCode:
      if (!release) caps_lock_ = !caps_lock_;
      return;
    case kNumLockCode:
      return;
    default:
      break;
  }
  if (release) return;
  if (code == kScrollLockCode) {
    if (!ctrl_) return;  // Scroll Lock alone
    // Ctrl-Break.
    pc.bios_data().break_flag |= 0x80;
    Clear();
    pc.Interrupt(kBreakVector);
    Store(0x0000);
    return;
  }
  const std::uint16_t word = TranslateScanCode(code, extended, shift(), ctrl_, alt_, caps_lock_);
  if (word != 0) Store(word);
}

std::optional<std::uint16_t> BiosKeyboard::Peek() const {
  if (Empty()) return std::nullopt;
  return buffer_[head_];
}

std::optional<std::uint16_t> BiosKeyboard::Take() {
  if (Empty()) return std::nullopt;
  const std::uint16_t key = buffer_[head_];
  head_ = (head_ + 1) % kBufferWords;
  return key;
}

void BiosKeyboard::Store(std::uint16_t key) {
  const std::size_t next = (tail_ + 1) % kBufferWords;
  if (next == head_) return;  // full: the key is lost (the BIOS beeps)
  buffer_[tail_] = key;
  tail_ = next;
}

}  // namespace vpc
