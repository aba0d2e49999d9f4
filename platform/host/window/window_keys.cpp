/*
 * Turns SDL key events into PC keys or host actions in the front end's input. Handle keeps a list
 * of scancodes whose press it kept from the PC (Alt+Enter, or a hotkey with its action), so that
 * the matching release is kept from it too; SDL repeats of a kept hotkey add its action again when
 * that action repeats when held.
 */
#include "platform/host/window/window_keys.h"

#include <algorithm>
#include <optional>

#include "platform/host/hotkeys.h"
#include "platform/host/key_table.h"

namespace vpc::host {
namespace {

// Folds SDL's left and right modifier flags into the bits hotkeys match on: right Alt with left
// Shift gives kShiftBit | kAltBit.
std::uint8_t ModifierBits(Uint16 mod) {
  std::uint8_t bits = 0;
  if ((mod & KMOD_SHIFT) != 0) bits |= kShiftBit;
  if ((mod & KMOD_ALT) != 0) bits |= kAltBit;
  if ((mod & KMOD_CTRL) != 0) bits |= kCtrlBit;
  return bits;
}

}  // namespace

bool WindowKeys::Handle(const SDL_KeyboardEvent& event, FrontEndInput& input) {
  const SDL_Scancode scancode = event.keysym.scancode;
  // Looked up first because a repeat, a release and a fresh press each act on a kept key.
  const auto swallowed =
      std::find_if(swallowed_.begin(), swallowed_.end(), [&](const Swallowed& s) { return s.scancode == scancode; });
  if (event.type == SDL_KEYDOWN) {
    if (event.repeat != 0) {
      if (swallowed != swallowed_.end() && swallowed->action && RepeatsWhenHeld(*swallowed->action)) {
        input.actions.push_back(*swallowed->action);
      }
      return false;
    }
    const bool enter = scancode == SDL_SCANCODE_RETURN || scancode == SDL_SCANCODE_KP_ENTER;
    if (enter && (event.keysym.mod & KMOD_ALT) != 0) {
      swallowed_.push_back({scancode, std::nullopt});
      return true;
    }
  } else if (swallowed != swallowed_.end()) {
    // The release of a kept key reaches nobody, and its entry goes so the list holds only keys
    // still down.
    swallowed_.erase(swallowed);
    return false;
  }
  const std::optional<KeyCode> key = KeyByScancode(scancode);
  if (!key) return false;
  if (event.type == SDL_KEYDOWN) {
    if (const std::optional<HostAction> action = HotkeyAction(*key, ModifierBits(event.keysym.mod))) {
      // One entry per scancode: a second press without a release still leaves a single release to
      // swallow.
      if (swallowed == swallowed_.end()) swallowed_.push_back({scancode, action});
      input.actions.push_back(*action);
      return false;
    }
    // A release missed (the window lost the keyboard meanwhile): this press is the PC's.
    if (swallowed != swallowed_.end()) swallowed_.erase(swallowed);
  }
  input.keys.push_back({event.type == SDL_KEYDOWN ? InputKey::Kind::kDown : InputKey::Kind::kUp, *key});
  return false;
}

}  // namespace vpc::host
