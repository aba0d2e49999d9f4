// The keyboard and its controller: key events become set-1 scan code bytes at port 60h.
#include "platform/hw/keyboard_controller.h"

#include <algorithm>

namespace vpc {

namespace {

// The typematic default: the first repeat after 500 ms, then 10.9 a second.
constexpr Nanos kTypematicDelay = 500'000'000;
constexpr Nanos kTypematicPeriod = 91'743'119;

std::size_t Slot(KeyCode key) { return key.code | (key.extended ? 0x80u : 0u); }

}  // namespace

Nanos KeyboardController::ShortestPress() { return LineTime(1, 0); }

void KeyboardController::Queue(std::uint8_t byte, Nanos at, Role role, std::uint8_t slot, bool ends_press) {
  queue_.push_back({byte, at, role, slot, ends_press});
}

void KeyboardController::Send(KeyCode key, bool release, Nanos now, bool typematic) {
  // A key's press and its release are timed from their first bytes; a repeat is no new press.
  const Role role = release ? Role::kReleaseStart : typematic ? Role::kOther : Role::kPressStart;
  const auto slot = static_cast<std::uint8_t>(Slot(key));
  const auto code = static_cast<std::uint8_t>(key.code | (release ? kBreakCodeBit : 0));
  const bool press = role == Role::kPressStart;
  if (key.extended) {
    Queue(kExtendedPrefix, now, role, slot);
    Queue(code, now, Role::kOther, slot, press);
  } else {
    Queue(code, now, role, slot, press);
  }
}

void KeyboardController::SendBytes(std::initializer_list<std::uint8_t> bytes, Nanos now) {
  for (std::uint8_t byte : bytes) Queue(byte, now);
}

bool KeyboardController::IsDown(KeyCode key) const { return down_[Slot(key)]; }

void KeyboardController::KeyDown(KeyCode key, Nanos now) {
  if (key == kPauseBreakKey) {
    // The Pause/Break key sends its whole sequence on the press and nothing on the release.
    if (ctrl_down_) {
      SendBytes({kExtendedPrefix, kScrollLockCode, kExtendedPrefix, kScrollLockCode | kBreakCodeBit}, now);
    } else {
      SendBytes({kPausePrefix, kCtrlCode, kNumLockCode, kPausePrefix, kCtrlCode | kBreakCodeBit,
                 kNumLockCode | kBreakCodeBit},
                now);
    }
    return;
  }
  if (down_[Slot(key)]) return;
  down_[Slot(key)] = true;
  if (key.code == kCtrlCode) ctrl_down_ = true;
  Send(key, false, now);
  typematic_key_ = key;
  next_repeat_ = now + kTypematicDelay;
}

void KeyboardController::KeyUp(KeyCode key, Nanos now) {
  if (key == kPauseBreakKey || !down_[Slot(key)]) return;
  down_[Slot(key)] = false;
  if (key.code == kCtrlCode) ctrl_down_ = IsDown({kCtrlCode, false}) || IsDown({kCtrlCode, true});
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
    if (output_ends_press_ >= 0) press_in_[static_cast<std::size_t>(output_ends_press_)] = now;
    output_ends_press_ = -1;
  }
  return output_;
}

void KeyboardController::Looked(Nanos began, Nanos done) {
  look_began_ = began;
  look_done_ = done;
}

Nanos KeyboardController::FrontDue() const {
  const Pending& front = queue_.front();
  Nanos due = std::max(front.due, output_read_at_ + kByteGap);
  if (front.role == Role::kReleaseStart) {
    due = std::max(due, pressed_at_[front.slot] + ShortestPress());
    // The bytes of the press are all in and read: the release waits for the program's look
    // since, if the program looks at all (keyboard_controller.h).
    const Nanos in = press_in_[front.slot];
    if (look_done_ >= 0 && in - look_done_ <= kLookWait) {
      due = std::max(due, look_began_ >= in ? look_done_ : in + kLookWait);
    }
  }
  return due;
}

Nanos KeyboardController::NextEventTime() const {
  Nanos next = next_repeat_;
  if (!output_full_ && !queue_.empty()) next = std::min(next, FrontDue());
  return next;
}

bool KeyboardController::HandleEvent(Nanos now) {
  if (typematic_key_ && next_repeat_ <= now) {
    Send(*typematic_key_, false, next_repeat_, /*typematic=*/true);
    next_repeat_ += kTypematicPeriod;
  }
  if (output_full_ || queue_.empty()) return false;
  if (FrontDue() > now) return false;
  const Pending& front = queue_.front();
  if (front.role == Role::kPressStart) pressed_at_[front.slot] = now;
  output_ends_press_ = front.ends_press ? front.slot : -1;
  output_ = front.byte;
  queue_.pop_front();
  output_full_ = true;
  return true;
}

}  // namespace vpc
