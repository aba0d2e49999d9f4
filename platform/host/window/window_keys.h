// The window's keyboard: SDL's key events as the PC's keys.
//
// A key is known by its place on the keyboard (its SDL scancode), whatever the layout prints on
// it, and becomes the PC key at that place (key_table.h), the grey keys as on a 101-key
// keyboard. SDL's own repeats are dropped (the PC keyboard makes its own). Alt+Enter belongs to
// the window (full screen on and off), and the host's own keys (hotkeys.h) to the host: neither
// their presses nor their releases reach the PC; of the host's keys, a held volume step repeats
// with SDL's repeats. The Ctrl held for a host key has reached the PC as it went down, and comes
// up as usual: the PC sees Ctrl alone, which no program acts on.
#pragma once

#include <SDL.h>

#include <optional>
#include <vector>

#include "platform/host/front_end.h"

namespace vpc::host {

class WindowKeys {
 public:
  // Appends what an SDL_KEYDOWN or SDL_KEYUP event means to `input`: keys for the PC, or an
  // action of the host's. True when it was the window's own Alt+Enter.
  bool Handle(const SDL_KeyboardEvent& event, FrontEndInput& input);

 private:
  // A key whose release belongs to a window command or to the host.
  struct Swallowed {
    SDL_Scancode scancode;
    std::optional<HostAction> action;  // the host's, repeated while held when it repeats
  };
  std::vector<Swallowed> swallowed_;
};

}  // namespace vpc::host
