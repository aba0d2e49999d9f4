// The keyboard and its controller: key events become set-1 scan code bytes at port 60h.
#include "platform/keyboard.h"

#include <algorithm>
#include <cctype>
#include <string>

namespace vpc {

namespace {

struct NamedKey {
  const char* name;
  KeyCode key;
};

constexpr NamedKey kNamedKeys[] = {
    {"esc", {0x01, false}},        {"escape", {0x01, false}},     {"up", {0x48, true}},
    {"down", {0x50, true}},        {"pgup", {0x49, true}},        {"pgdn", {0x51, true}},
    {"left", {0x4B, true}},        {"right", {0x4D, true}},       {"home", {0x47, true}},
    {"end", {0x4F, true}},         {"insert", {0x52, true}},      {"delete", {0x53, true}},
    {"enter", {0x1C, false}},      {"space", {0x39, false}},      {"tab", {0x0F, false}},
    {"backspace", {0x0E, false}},  {"ctrl", {0x1D, false}},       {"alt", {0x38, false}},
    {"shift", {0x2A, false}},      {"break", kPauseBreakKey},     {"pause", kPauseBreakKey},
    {"minus", {0x0C, false}},      {"equals", {0x0D, false}},     {"leftbracket", {0x1A, false}},
    {"rightbracket", {0x1B, false}}, {"semicolon", {0x27, false}}, {"quote", {0x28, false}},
    {"backquote", {0x29, false}},  {"backslash", {0x2B, false}},  {"comma", {0x33, false}},
    {"period", {0x34, false}},     {"slash", {0x35, false}},      {"f11", {0x57, false}},
    {"f12", {0x58, false}},
};

// Make codes of the letter keys, A to Z, and of the digit row, 0 to 9.
constexpr std::uint8_t kLetterCodes[26] = {0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17,
                                           0x24, 0x25, 0x26, 0x32, 0x31, 0x18, 0x19, 0x10, 0x13,
                                           0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C};
constexpr std::uint8_t kDigitCodes[10] = {0x0B, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A};

int Slot(KeyCode key) { return key.code | (key.extended ? 0x80 : 0); }

}  // namespace

std::optional<KeyCode> KeyByName(std::string_view name) {
  std::string lower(name);
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
  for (const NamedKey& named : kNamedKeys) {
    if (lower == named.name) return named.key;
  }
  if (lower.size() == 1 && lower[0] >= 'a' && lower[0] <= 'z') return KeyCode{kLetterCodes[lower[0] - 'a'], false};
  if (lower.size() == 1 && lower[0] >= '0' && lower[0] <= '9') return KeyCode{kDigitCodes[lower[0] - '0'], false};
  if (lower.size() >= 2 && lower.size() <= 3 && lower[0] == 'f') {
    const int n = std::atoi(lower.c_str() + 1);
    if (n >= 1 && n <= 10 && lower.substr(1) == std::to_string(n)) return KeyCode{static_cast<std::uint8_t>(0x3A + n), false};
  }
  return std::nullopt;
}

void KeyboardController::Queue(std::uint8_t byte, Nanos at) { queue_.push_back({byte, at}); }

void KeyboardController::Send(KeyCode key, bool release, Nanos now) {
  if (key.extended) Queue(0xE0, now);
  Queue(static_cast<std::uint8_t>(key.code | (release ? 0x80 : 0)), now);
}

void KeyboardController::SendBytes(std::initializer_list<std::uint8_t> bytes, Nanos now) {
  for (std::uint8_t byte : bytes) Queue(byte, now);
}

bool KeyboardController::IsDown(KeyCode key) const { return down_[Slot(key)]; }

void KeyboardController::KeyDown(KeyCode key, Nanos now) {
  if (key == kPauseBreakKey) {
    // The Pause/Break key sends its whole sequence on the press and nothing on the release.
    if (ctrl_down_) {
      SendBytes({0xE0, 0x46, 0xE0, 0xC6}, now);
    } else {
      SendBytes({0xE1, 0x1D, 0x45, 0xE1, 0x9D, 0xC5}, now);
    }
    return;
  }
  if (down_[Slot(key)]) return;
  down_[Slot(key)] = true;
  if (key.code == 0x1D) ctrl_down_ = true;
  Send(key, false, now);
  typematic_key_ = key;
  next_repeat_ = now + kTypematicDelay;
}

void KeyboardController::KeyUp(KeyCode key, Nanos now) {
  if (key == kPauseBreakKey || !down_[Slot(key)]) return;
  down_[Slot(key)] = false;
  if (key.code == 0x1D) ctrl_down_ = down_[0x1D] || down_[0x9D];
  Send(key, true, now);
  if (typematic_key_ == key) {
    typematic_key_.reset();
    next_repeat_ = kForever;
  }
}

std::uint8_t KeyboardController::ReadData(Nanos now) {
  if (output_full_) {
    output_full_ = false;
    output_read_at_ = now;
  }
  return output_;
}

Nanos KeyboardController::NextEventTime() const {
  Nanos next = next_repeat_;
  if (!output_full_ && !queue_.empty()) next = std::min(next, std::max(queue_.front().due, output_read_at_ + kByteGap));
  return next;
}

bool KeyboardController::HandleEvent(Nanos now) {
  if (typematic_key_ && next_repeat_ <= now) {
    Send(*typematic_key_, false, next_repeat_);
    next_repeat_ += kTypematicPeriod;
  }
  if (output_full_ || queue_.empty()) return false;
  if (std::max(queue_.front().due, output_read_at_ + kByteGap) > now) return false;
  output_ = queue_.front().byte;
  queue_.pop_front();
  output_full_ = true;
  return true;
}

}  // namespace vpc
