// The window's size and place: the picture's rectangle in it, the scale it opens at, and full
// screen on and off.
//
// The picture is shown at 4:3, as a VGA monitor shows both the 720x400 text modes and the
// 320x200 graphics mode, centred in the window with black bars where the window's shape
// differs. The window opens at a whole multiple of 720x540: the largest whose window, frame
// included, fits the usable part of the screen, or --scale when that fits (else the largest
// that does, with a notice). It can then be resized freely, and Alt+Enter switches full screen;
// where no window manager answers the request for it (a bare X server) the window covers the
// display itself, and takes its own size and place again on the way back.
#pragma once

#include <SDL.h>

#include <string>
#include <string_view>

#include "platform/host/front_end.h"

namespace vpc::host {

// The size of the picture at scale 1: 720 dots wide, at 4:3.
inline constexpr int kWindowUnitWidth = 720;
inline constexpr int kWindowUnitHeight = 540;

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

// The window's size as it opens, and its place and size in and out of full screen.
class WindowSizing {
 public:
  explicit WindowSizing(const FrontEndSettings& settings) : settings_(settings) {}

  // Before the window is made (with SDL's video started): the scale that fits the screen, and
  // the window's place and size at it.
  void Choose();
  const SDL_Rect& windowed() const { return windowed_; }

  // Once the window and what draws in it are made (a renderer may make the window anew): full
  // screen as asked for, else the scale again with the window's frame measured. The notice about
  // the scale, if any, goes to stderr.
  void Place(SDL_Window* window);

  // Full screen on or off (Alt+Enter).
  void ToggleFullscreen();

 private:
  // The window system tells the size of a window's frame only once the window is on the
  // screen, if at all; till then the scale keeps the default room for it. Where the frame's
  // real size could change the scale, waits for it briefly and sizes the window again.
  ScaleChoice MeasuredScale(const ScaleChoice& assumed);
  // After asking for full screen: where no window manager answers (a bare X server), the
  // window keeps its size and place while SDL takes it for the display's size, and would draw
  // a corner of an enlarged picture into it. The window then covers the display itself.
  void CoverDisplay();

  const FrontEndSettings& settings_;
  SDL_Window* window_ = nullptr;
  SDL_Rect usable_{};  // the screen's usable area, where known
  bool screen_known_ = false;
  ScaleChoice scale_;
  SDL_Rect windowed_{};   // the window's place and size out of full screen
  bool covered_ = false;  // in full screen by covering the display itself (no window manager)
};

}  // namespace vpc::host
