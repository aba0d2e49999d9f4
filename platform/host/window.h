// The window front end: the VGA picture in an SDL window, the host keyboard as the PC's
// (window_keys.h).
//
// The picture is shown at 4:3, as a VGA monitor shows both the 720x400 text modes and the
// 320x200 graphics mode, centred in the window with black bars where the window's shape
// differs. Its size is a whole multiple of 720x540 at start (--scale, or the largest that fits
// the screen); the window can then be resized freely, and Alt+Enter switches full screen.
//
// The session shows it only a frame that changed, and of that only the band of rows that
// changed is sent on: a page at rest costs next to nothing. With a graphics card the picture is
// a texture, its pixels first enlarged by whole numbers (sharp), then smoothed the last fraction
// of the way to the window's size, and frames are presented on the host's vertical sync. Where
// the graphics are emulated on the CPU (a display without a card, such as Xvfb) the changed
// rows are enlarged straight into the window's pixels instead, each pixel a block. Closing the
// window is the person's request to end the program.
#pragma once

#include <memory>

#include "platform/host/front_end.h"

namespace vpc::host {

// The size of the picture at scale 1: 720 dots wide, at 4:3.
inline constexpr int kWindowUnitWidth = 720;
inline constexpr int kWindowUnitHeight = 540;

// True when a display is reachable: DISPLAY or WAYLAND_DISPLAY is set and SDL can open it.
bool DisplayReachable();

std::unique_ptr<FrontEnd> MakeWindowFrontEnd(const FrontEndSettings& settings);

struct PictureRect {
  int x = 0, y = 0, width = 0, height = 0;
  friend bool operator==(const PictureRect&, const PictureRect&) = default;
};

// The largest 4:3 rectangle that fits an area of `width` x `height` pixels, centred.
PictureRect FitPicture(int width, int height);

// The largest whole scale at which the window fits a screen area of `width` x `height`
// (room left for the window's frame), at least 1.
int ScaleToFit(int width, int height);

}  // namespace vpc::host
