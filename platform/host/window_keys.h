// The window's keyboard: SDL's key events as the PC's keys.
//
// A key is known by its place on the keyboard (its SDL scancode), whatever the layout prints on
// it, and becomes the PC key at that place (key_table.h), the grey keys as on a 101-key
// keyboard. SDL's own repeats are dropped (the PC keyboard makes its own). Alt+Enter belongs to
// the window (full screen on and off): neither its press nor its release reaches the PC.
#pragma once

#include <SDL.h>

#include <vector>

#include "platform/host/front_end.h"

namespace vpc::host {

class WindowKeys {
 public:
  // Appends what an SDL_KEYDOWN or SDL_KEYUP event means for the PC to `keys`. True when it
  // was the window's own Alt+Enter.
  bool Handle(const SDL_KeyboardEvent& event, std::vector<InputKey>& keys);

 private:
  std::vector<SDL_Scancode> swallowed_;  // keys whose release belongs to a window command
};

}  // namespace vpc::host
