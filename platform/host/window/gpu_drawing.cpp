// The window's picture through the graphics card: a texture a pixel a texel, updated by the
// band of rows that changed, enlarged by whole multiples into a second texture and filtered
// the rest of the way into the window, presented on the vertical sync.
#include <cstddef>
#include <utility>

#include "platform/host/picture/sharp_scaler.h"
#include "platform/host/window/window_drawing.h"
#include "platform/host/window/window_size.h"

namespace vpc::host {
namespace {

class GpuDrawing : public WindowDrawing {
 public:
  explicit GpuDrawing(SdlPtr<SDL_Renderer> renderer) : renderer_(std::move(renderer)) {}

  void Draw(const Image& picture, RowBand changed, bool) override {
    SDL_Renderer* renderer = renderer_.get();
    if (picture.width > 0 && picture_ == nullptr) {
      picture_.reset(SDL_CreateTexture(renderer, SDL_PIXELFORMAT_RGB24, SDL_TEXTUREACCESS_STREAMING, picture.width,
                                       picture.height));
      changed = {0, picture.height - 1};
    }
    if (picture_ != nullptr && !changed.empty()) {
      const std::size_t row_bytes = static_cast<std::size_t>(picture.width) * 3;
      const SDL_Rect band{0, changed.first, picture.width, changed.last - changed.first + 1};
      SDL_UpdateTexture(picture_.get(), &band, picture.rgb.data() + static_cast<std::size_t>(changed.first) * row_bytes,
                        static_cast<int>(row_bytes));
      sharp_valid_ = false;
    }
    int width = 0, height = 0;
    SDL_GetRendererOutputSize(renderer, &width, &height);
    const PictureRect fit = FitPicture(width, height);
    SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
    SDL_RenderClear(renderer);
    if (picture_ != nullptr) {
      const SDL_Rect target{fit.x, fit.y, fit.width, fit.height};
      // As SharpTaps: enlarged by whole numbers, then filtered the rest of the way.
      const int kx = SharpMultiple(picture.width, fit.width);
      const int ky = SharpMultiple(picture.height, fit.height);
      SDL_Texture* source = nullptr;
      if ((kx > 1 || ky > 1) && SDL_RenderTargetSupported(renderer)) source = Sharpened(picture, kx, ky);
      if (source == nullptr) source = picture_.get();
      SDL_SetTextureScaleMode(source, SDL_ScaleModeLinear);
      SDL_RenderCopy(renderer, source, nullptr, &target);
    }
    SDL_RenderPresent(renderer);
  }

  void TargetsLost() override { sharp_valid_ = false; }

  void Drop() override {
    sharp_.reset();
    picture_.reset();
    sharp_valid_ = false;
  }

 private:
  // The picture enlarged kx by ky times, each pixel a sharp block.
  SDL_Texture* Sharpened(const Image& picture, int kx, int ky) {
    const int width = picture.width * kx, height = picture.height * ky;
    if (sharp_ != nullptr && (sharp_width_ != width || sharp_height_ != height)) sharp_.reset();
    if (sharp_ == nullptr) {
      sharp_.reset(SDL_CreateTexture(renderer_.get(), SDL_PIXELFORMAT_RGB888, SDL_TEXTUREACCESS_TARGET, width, height));
      if (sharp_ == nullptr) return nullptr;
      sharp_width_ = width;
      sharp_height_ = height;
      sharp_valid_ = false;
    }
    if (!sharp_valid_) {
      SDL_SetRenderTarget(renderer_.get(), sharp_.get());
      SDL_SetTextureScaleMode(picture_.get(), SDL_ScaleModeNearest);
      SDL_RenderCopy(renderer_.get(), picture_.get(), nullptr, nullptr);
      SDL_SetRenderTarget(renderer_.get(), nullptr);
      sharp_valid_ = true;
    }
    return sharp_.get();
  }

  // In the order they are made; given back the other way round.
  SdlPtr<SDL_Renderer> renderer_;
  SdlPtr<SDL_Texture> picture_;  // the machine's picture, a texel a pixel
  SdlPtr<SDL_Texture> sharp_;    // the same enlarged by whole numbers
  int sharp_width_ = 0, sharp_height_ = 0;
  bool sharp_valid_ = false;
};

}  // namespace

std::unique_ptr<WindowDrawing> MakeGpuDrawing(SdlPtr<SDL_Renderer> renderer) {
  return std::make_unique<GpuDrawing>(std::move(renderer));
}

}  // namespace vpc::host
