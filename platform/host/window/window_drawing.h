// How the window draws the picture: into the largest 4:3 rectangle that fits it (FitPicture,
// window_size.h), centred, with black bars, the picture enlarged sharp (sharp_scaler.h).
//
// With a graphics card that is a texture, enlarged by whole multiples into a second one and
// filtered the rest of the way, and presented on the host's vertical sync. Where the graphics
// are emulated on the CPU (a display without a card, such as Xvfb) the changed rows are enlarged
// straight into the window's pixels (SharpScaler), in any colour depth: scaling every frame
// whole on the CPU would cost many times that, and such a display has no vertical sync to wait
// for anyway.
#pragma once

#include <SDL.h>

#include <algorithm>
#include <memory>

#include "platform/host/picture/rasterizer.h"
#include "platform/host/sdl.h"

namespace vpc::host {

// Rows of the picture, first to last.
struct RowBand {
  int first = 0, last = -1;
  bool empty() const { return last < first; }
  void Add(RowBand other) {
    if (other.empty()) return;
    if (empty()) {
      *this = other;
    } else {
      first = std::min(first, other.first);
      last = std::max(last, other.last);
    }
  }
};

class WindowDrawing {
 public:
  virtual ~WindowDrawing() = default;
  // Brings the window up to `picture`, of which rows `changed` differ from the picture drawn
  // before; `whole`: what the window showed is lost, and all of it is drawn anew.
  virtual void Draw(const Image& picture, RowBand changed, bool whole) = 0;
  // The graphics card lost what was drawn into textures (SDL_RENDER_TARGETS_RESET).
  virtual void TargetsLost() {}
  // The graphics card lost the textures themselves (SDL_RENDER_DEVICE_RESET), or the picture
  // changes its size: the next Draw makes everything anew.
  virtual void Drop() {}
};

// The drawing for `window`: through the graphics card where there is one, else on the CPU.
// Nothing, with the reason in SDL_GetError(), when neither can draw in it.
std::unique_ptr<WindowDrawing> MakeWindowDrawing(SDL_Window* window);

// Through the graphics card, with `renderer`.
std::unique_ptr<WindowDrawing> MakeGpuDrawing(SdlPtr<SDL_Renderer> renderer);
// On the CPU, into the pixels of `window` (SDL_GetWindowSurface).
std::unique_ptr<WindowDrawing> MakeCpuDrawing(SDL_Window* window);

}  // namespace vpc::host
