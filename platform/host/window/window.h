// The window front end: the VGA picture in an SDL window, the host keyboard as the PC's
// (window_keys.h).
//
// Its size and place, at start and in and out of full screen, are window_size.h's; how the
// picture is drawn into it (sharp at any size, through the graphics card or on the CPU) is
// window_drawing.h's.
//
// Only a display that answers counts: SDL's display-less drivers (offscreen, dummy) are used
// only when SDL_VIDEODRIVER names them, never as a silent stand-in for a display that is gone.
//
// The session shows it only a frame that changed, and of that only the band of rows that
// changed is drawn again: a page at rest costs next to nothing. Closing the window is the
// person's request to end the program. The window's title is the settings' window title (the
// group's title and what the program is, "KORVENTA information page"), else the program's name;
// the host's notes (front_end.h) show after it ("KORVENTA information page — paused").
#pragma once

#include <memory>

#include "platform/host/front_end.h"

namespace vpc::host {

// True when a display is reachable: SDL_VIDEODRIVER names a video driver, or DISPLAY or
// WAYLAND_DISPLAY names a display, and SDL opens it.
bool DisplayReachable();

std::unique_ptr<FrontEnd> MakeWindowFrontEnd(const FrontEndSettings& settings);

}  // namespace vpc::host
