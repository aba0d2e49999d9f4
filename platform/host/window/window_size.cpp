#include "platform/host/window/window_size.h"

#include <algorithm>
#include <cstdio>

#include "platform/host/window/x11.h"

namespace vpc::host {
namespace {

// How long the window system may take to tell the size of a new window's frame.
constexpr Uint32 kFrameWaitMs = 200;

}  // namespace

PictureRect FitPicture(int width, int height) {
  PictureRect fit;
  if (static_cast<long>(width) * 3 >= static_cast<long>(height) * 4) {
    fit.height = height;
    fit.width = height * 4 / 3;
  } else {
    fit.width = width;
    fit.height = width * 3 / 4;
  }
  fit.x = (width - fit.width) / 2;
  fit.y = (height - fit.height) / 2;
  return fit;
}

int ScaleToFit(int width, int height, WindowFrame frame) {
  return std::max(1, std::min((width - frame.width) / kWindowUnitWidth, (height - frame.height) / kWindowUnitHeight));
}

ScaleChoice ChooseScale(std::string_view title, int asked, int width, int height, WindowFrame frame) {
  const int fits = ScaleToFit(width, height, frame);
  if (asked == 0) return {fits, {}};
  if (asked <= fits) return {asked, {}};
  return {fits, std::string(title) + ": --scale=" + std::to_string(asked) + " does not fit the screen; using " +
                    std::to_string(fits)};
}

void WindowSizing::Choose() {
  screen_known_ = SDL_GetDisplayUsableBounds(0, &usable_) == 0;
  scale_ = screen_known_ ? ChooseScale(settings_.title, settings_.scale, usable_.w, usable_.h)
                         : ScaleChoice{std::max(settings_.scale, 1), {}};
  windowed_ = {SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, kWindowUnitWidth * scale_.scale,
               kWindowUnitHeight * scale_.scale};
}

void WindowSizing::Place(SDL_Window* window) {
  window_ = window;
  if (settings_.fullscreen) {
    CoverDisplay();
  } else if (screen_known_) {
    scale_ = MeasuredScale(scale_);
  }
  if (!scale_.notice.empty()) std::fprintf(stderr, "%s\n", scale_.notice.c_str());
}

ScaleChoice WindowSizing::MeasuredScale(const ScaleChoice& assumed) {
  const std::string& title = settings_.title;
  if (ChooseScale(title, settings_.scale, usable_.w, usable_.h, {0, 0}).scale == assumed.scale) return assumed;
  const Uint32 start = SDL_GetTicks();
  int top = 0, left = 0, bottom = 0, right = 0;
  for (;;) {
    SDL_PumpEvents();  // the events stay queued for the front end
    if (SDL_GetWindowBordersSize(window_, &top, &left, &bottom, &right) != 0) return assumed;  // never told
    if (top + left + bottom + right > 0) break;
    if (SDL_GetTicks() - start >= kFrameWaitMs) return assumed;  // no frame, or none told yet: keep the room
    SDL_Delay(5);
  }
  const WindowFrame frame{left + right, top + bottom};
  const ScaleChoice measured = ChooseScale(title, settings_.scale, usable_.w, usable_.h, frame);
  if (measured.scale != assumed.scale) {
    windowed_.w = kWindowUnitWidth * measured.scale;
    windowed_.h = kWindowUnitHeight * measured.scale;
    SDL_SetWindowSize(window_, windowed_.w, windowed_.h);
    // Centred in the usable area frame and all (SDL would centre the window without it).
    SDL_SetWindowPosition(window_, usable_.x + std::max(0, usable_.w - windowed_.w - frame.width) / 2 + left,
                          usable_.y + std::max(0, usable_.h - windowed_.h - frame.height) / 2 + top);
  }
  return measured;
}

void WindowSizing::ToggleFullscreen() {
  if ((SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN) == 0) {
    SDL_GetWindowPosition(window_, &windowed_.x, &windowed_.y);
    SDL_GetWindowSize(window_, &windowed_.w, &windowed_.h);
    SDL_SetWindowFullscreen(window_, SDL_WINDOW_FULLSCREEN_DESKTOP);
    CoverDisplay();
  } else {
    SDL_SetWindowFullscreen(window_, 0);
    // SDL takes the windowed size back only when a window manager reports it; without one
    // it keeps taking the window for as large as the display.
    SDL_SetWindowSize(window_, windowed_.w, windowed_.h);
    if (covered_) SDL_SetWindowPosition(window_, windowed_.x, windowed_.y);
    covered_ = false;
  }
}

void WindowSizing::CoverDisplay() {
  SDL_Rect display{}, real{};
  const int index = SDL_GetWindowDisplayIndex(window_);
  if (index < 0 || SDL_GetDisplayBounds(index, &display) != 0 || !X11WindowRect(window_, real)) return;
  if (real.x == display.x && real.y == display.y && real.w == display.w && real.h == display.h) return;
  X11Cover(window_, display);
  covered_ = true;
}

}  // namespace vpc::host
