// The window front end: the VGA picture in an SDL window, the host keyboard as the PC's
// (window_keys.h).
//
// The picture is shown at 4:3, as a VGA monitor shows both the 720x400 text modes and the
// 320x200 graphics mode, centred in the window with black bars where the window's shape
// differs. Its size is a whole multiple of 720x540 at start: the largest whose window, frame
// included, fits the usable part of the screen, or --scale when that fits (else the largest
// that does, with a notice). The window can then be resized freely, and Alt+Enter switches
// full screen; where no window manager answers the request for it (a bare X server) the window
// covers the display itself, and takes its own size and place again on the way back.
//
// Only a display that answers counts: SDL's display-less drivers (offscreen, dummy) are used
// only when SDL_VIDEODRIVER names them, never as a silent stand-in for a display that is gone.
//
// The session shows it only a frame that changed, and of that only the band of rows that
// changed is sent on: a page at rest costs next to nothing. The picture is enlarged sharp at
// any size: each pixel first by the largest whole multiple that fits (SharpTaps), then
// smoothed the last fraction of the way, so that all strokes come out equally thick. With a
// graphics card that is a texture, and frames are presented on the host's vertical sync. Where
// the graphics are emulated on the CPU (a display without a card, such as Xvfb) the changed
// rows are enlarged the same way straight into the window's pixels (SharpScaler). Closing the
// window is the person's request to end the program. The host's notes (front_end.h) show in
// the window's title, after the program's name ("pageview — paused").
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/host/front_end.h"
#include "platform/host/picture/rasterizer.h"

namespace vpc::host {

// The size of the picture at scale 1: 720 dots wide, at 4:3.
inline constexpr int kWindowUnitWidth = 720;
inline constexpr int kWindowUnitHeight = 540;

// True when a display is reachable: SDL_VIDEODRIVER names a video driver, or DISPLAY or
// WAYLAND_DISPLAY names a display, and SDL opens it.
bool DisplayReachable();

std::unique_ptr<FrontEnd> MakeWindowFrontEnd(const FrontEndSettings& settings);

struct PictureRect {
  int x = 0, y = 0, width = 0, height = 0;
  friend bool operator==(const PictureRect&, const PictureRect&) = default;
};

// The largest 4:3 rectangle that fits an area of `width` x `height` pixels, centred.
PictureRect FitPicture(int width, int height);

// What a window's frame (title bar and borders) adds to its size. The default is the room
// kept when the window system does not tell: a title bar's worth of the height.
struct WindowFrame {
  int width = 0;
  int height = 40;
};

// The largest whole scale at which the window, `frame` included, fits a screen area of
// `width` x `height`; at least 1.
int ScaleToFit(int width, int height, WindowFrame frame = {});

// The window's scale: `asked` (--scale; 0 when not given) when it fits the screen area, else
// the largest that does, with the notice saying so ("TITLE: --scale=N does not fit the screen;
// using M").
struct ScaleChoice {
  int scale = 1;
  std::string notice;  // empty when the scale asked for was taken
};
ScaleChoice ChooseScale(std::string_view title, int asked, int width, int height, WindowFrame frame = {});

// Sharp enlarging along one axis, from `source` pixels to `target`: what each target pixel
// shows. The source is enlarged by the largest whole multiple k that fits (k = target /
// source, at least 1), each pixel a run of k, and that is stretched the rest of the way with
// linear filtering: a target pixel shows source pixel `index`, mixed with the next one by
// weight / 256. Only target pixels where two runs meet are mixed, so every source pixel comes
// out as wide as every other, give or take a shade at its edges. At a whole multiple no pixel
// is mixed.
struct SharpTap {
  int index = 0;
  int weight = 0;  // 0..255, the next pixel's share
  friend bool operator==(const SharpTap&, const SharpTap&) = default;
};
std::vector<SharpTap> SharpTaps(int source, int target);

// Enlarges a picture sharp (SharpTaps, both ways) into 32-bit pixels 0x00RRGGBB on the CPU. It
// keeps its tables between pictures of the same sizes, so that drawing a band of changed rows
// costs only the rows that show them.
class SharpScaler {
 public:
  struct Rows {
    int first = 0, last = -1;  // target rows drawn, first to last
  };
  // Draws the target rows that show source rows `first`..`last` of `image` enlarged to
  // `width` x `height` into `out` (the target's top left; a row every `pitch` pixels).
  Rows Draw(const Image& image, int first, int last, int width, int height, std::uint32_t* out, std::size_t pitch);

 private:
  const std::uint32_t* Line(const Image& image, int row);

  int source_width_ = 0, source_height_ = 0, width_ = 0, height_ = 0;
  std::vector<SharpTap> columns_, rows_;
  std::vector<std::uint32_t> packed_;   // a source row as 0x00RRGGBB
  std::vector<std::uint32_t> lines_[2];  // source rows enlarged across, by the row's parity
  int line_rows_[2] = {-1, -1};
};

}  // namespace vpc::host
