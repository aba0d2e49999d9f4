/*
 * Maps SDL key events by scancode to PC key downs and ups, dropping SDL's repeats; an Alt+Enter
 * press records its scancode so its release is kept from the PC as well.
 */
#include "platform/host/window_keys.h"

#include <algorithm>
#include <optional>

#include "platform/host/key_table.h"

namespace vpc::host {

bool WindowKeys::Handle(const SDL_KeyboardEvent& event, std::vector<InputKey>& keys) {
  const SDL_Scancode scancode = event.keysym.scancode;
  if (event.type == SDL_KEYDOWN) {
    if (event.repeat != 0) return false;
    const bool enter = scancode == SDL_SCANCODE_RETURN || scancode == SDL_SCANCODE_KP_ENTER;
    if (enter && (event.keysym.mod & KMOD_ALT) != 0) {
      swallowed_.push_back(scancode);
      return true;
    }
  } else if (const auto it = std::find(swallowed_.begin(), swallowed_.end(), scancode); it != swallowed_.end()) {
    swallowed_.erase(it);
    return false;
  }
  const std::optional<KeyCode> key = KeyByScancode(scancode);
  // A scancode with no PC key gives nothing.
  if (!key) return false;
  keys.push_back({event.type == SDL_KEYDOWN ? InputKey::Kind::kDown : InputKey::Kind::kUp, *key});
  return false;
}

}  // namespace vpc::host
