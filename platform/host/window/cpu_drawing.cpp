// The window's picture on the CPU, for displays without a graphics card: only the rows that
// changed, enlarged sharp (SharpScaler) straight into the window's own pixels where they are
// 32-bit RGB, else into a picture of that format which SDL converts on its way in.
#include <cstddef>
#include <cstdint>

#include "platform/host/picture/sharp_scaler.h"
#include "platform/host/window/window_drawing.h"
#include "platform/host/window/window_size.h"

namespace vpc::host {
namespace {

class CpuDrawing : public WindowDrawing {
 public:
  explicit CpuDrawing(SDL_Window* window) : window_(window) {}

  void Draw(const Image& picture, RowBand changed, bool whole) override {
    SDL_Surface* surface = SDL_GetWindowSurface(window_);  // the window's; a new one after a resize
    if (surface == nullptr) return;
    const PictureRect fit = FitPicture(surface->w, surface->h);
    whole = whole || surface != surface_ || !(fit == fit_);
    surface_ = surface;
    fit_ = fit;
    if (whole) SDL_FillRect(surface, nullptr, SDL_MapRGB(surface->format, 0, 0, 0));
    SharpScaler::Rows drawn;
    const RowBand rows = whole ? RowBand{0, picture.height - 1} : changed;
    if (!rows.empty() && fit.width > 0 && fit.height > 0) {
      if (surface->format->format == SDL_PIXELFORMAT_RGB888) {
        // The scaler's own pixel format: into the window's pixels as they are.
        if (SDL_LockSurface(surface) != 0) return;
        const auto pitch = static_cast<std::size_t>(surface->pitch) / 4;
        std::uint32_t* origin = static_cast<std::uint32_t*>(surface->pixels) + static_cast<std::size_t>(fit.y) * pitch +
                                static_cast<std::size_t>(fit.x);
        drawn = scaler_.Draw(picture, rows.first, rows.last, fit.width, fit.height, origin, pitch);
        SDL_UnlockSurface(surface);
      } else {
        // Any other depth (16-bit colour, say): drawn aside, converted by SDL.
        if (canvas_ == nullptr || canvas_->w != fit.width || canvas_->h != fit.height) {
          canvas_.reset(SDL_CreateRGBSurfaceWithFormat(0, fit.width, fit.height, 32, SDL_PIXELFORMAT_RGB888));
          if (canvas_ == nullptr) return;
        }
        drawn =
            scaler_.Draw(picture, rows.first, rows.last, fit.width, fit.height,
                         static_cast<std::uint32_t*>(canvas_->pixels), static_cast<std::size_t>(canvas_->pitch) / 4);
        SDL_Rect from{0, drawn.first, fit.width, drawn.last - drawn.first + 1};
        SDL_Rect to{fit.x, fit.y + drawn.first, fit.width, from.h};
        if (from.h > 0) SDL_BlitSurface(canvas_.get(), &from, surface, &to);
      }
    }
    const SDL_Rect update{fit.x, fit.y + drawn.first, fit.width, drawn.last - drawn.first + 1};
    if (whole) {
      SDL_UpdateWindowSurface(window_);
    } else if (update.h > 0) {
      SDL_UpdateWindowSurfaceRects(window_, &update, 1);
    }
  }

 private:
  SDL_Window* window_;
  SDL_Surface* surface_ = nullptr;  // the window's, as last drawn into (owned by the window)
  PictureRect fit_;
  SharpScaler scaler_;
  SdlPtr<SDL_Surface> canvas_;  // the enlarged picture, for windows of other pixel formats
};

}  // namespace

std::unique_ptr<WindowDrawing> MakeCpuDrawing(SDL_Window* window) { return std::make_unique<CpuDrawing>(window); }

}  // namespace vpc::host
