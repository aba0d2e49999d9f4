#include "platform/host/window.h"

#include <SDL.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

#include "platform/host/rasterizer.h"
#include "platform/host/sdl.h"
#include "platform/host/window_keys.h"

namespace vpc::host {
namespace {

constexpr int kWindowFrameRoom = 40;  // a title bar's worth of the screen's height

bool Set(const char* variable) {
  const char* value = std::getenv(variable);
  return value != nullptr && *value != '\0';
}

bool DisplayNamed() { return Set("DISPLAY") || Set("WAYLAND_DISPLAY"); }

// True when the renderer's drawing is done by the CPU: SDL's own software renderer, or an
// OpenGL that emulates the graphics card (as on a display without one, such as Xvfb).
bool EmulatedGraphics(SDL_Renderer* renderer) {
  SDL_RendererInfo info{};
  if (SDL_GetRendererInfo(renderer, &info) != 0) return false;
  if ((info.flags & SDL_RENDERER_SOFTWARE) != 0) return true;
  if (std::strncmp(info.name, "opengl", 6) != 0) return false;
  using GetString = const unsigned char* (*)(unsigned int);
  constexpr unsigned int kGlRenderer = 0x1F01;
  const auto get_string = reinterpret_cast<GetString>(SDL_GL_GetProcAddress("glGetString"));
  const auto* name = get_string != nullptr ? reinterpret_cast<const char*>(get_string(kGlRenderer)) : nullptr;
  if (name == nullptr) return false;
  const std::string_view gl(name);
  return gl.find("llvmpipe") != gl.npos || gl.find("softpipe") != gl.npos || gl.find("Software") != gl.npos;
}

// Changed rows of the picture, first to last.
struct Band {
  int first = 0, last = -1;
  bool empty() const { return last < first; }
  void Add(Band other) {
    if (other.empty()) return;
    if (empty()) {
      *this = other;
    } else {
      first = std::min(first, other.first);
      last = std::max(last, other.last);
    }
  }
};

class WindowFrontEnd : public FrontEnd {
 public:
  explicit WindowFrontEnd(const FrontEndSettings& settings) : settings_(settings) {}
  ~WindowFrontEnd() override { Close(); }

  bool Open(std::string& error) override {
    // Without a display SDL falls back to drawing off screen, where nobody would see it; a
    // driver chosen by name (SDL_VIDEODRIVER) is taken at its word.
    if (!DisplayNamed() && !Set("SDL_VIDEODRIVER")) {
      error = "cannot open a window: no display (neither DISPLAY nor WAYLAND_DISPLAY is set)";
      return false;
    }
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    if (!video_.Init(SDL_INIT_VIDEO)) {
      error = std::string("cannot open a window: ") + SDL_GetError();
      return false;
    }
    int scale = settings_.scale;
    if (scale == 0) {
      SDL_Rect usable{};
      scale = SDL_GetDisplayUsableBounds(0, &usable) == 0 ? ScaleToFit(usable.w, usable.h) : 1;
    }
    Uint32 flags = SDL_WINDOW_RESIZABLE;
    if (settings_.fullscreen) flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
    window_.reset(SDL_CreateWindow(settings_.title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                   kWindowUnitWidth * scale, kWindowUnitHeight * scale, flags));
    if (window_ != nullptr) {
      SDL_SetWindowMinimumSize(window_.get(), kGraphicsWidth, kGraphicsWidth * 3 / 4);
      renderer_.reset(SDL_CreateRenderer(window_.get(), -1, SDL_RENDERER_PRESENTVSYNC));
      if (renderer_ == nullptr) renderer_.reset(SDL_CreateRenderer(window_.get(), -1, 0));
    }
    if (renderer_ != nullptr && EmulatedGraphics(renderer_.get())) {
      // Without a graphics card every frame would be scaled whole on the CPU; drawing the
      // changed rows straight into the window costs a fraction of that. Such a display has
      // no vertical sync to wait for anyway.
      renderer_.reset();
      SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");  // the window system's own pixels
      direct_ = SDL_GetWindowSurface(window_.get()) != nullptr;
    }
    if (renderer_ == nullptr && !direct_) {
      error = std::string("cannot open a window: ") + SDL_GetError();
      Close();
      return false;
    }
    Draw();
    return true;
  }

  void Poll(Nanos, FrontEndInput& input) override {
    SDL_Event event;
    while (SDL_PollEvent(&event)) {
      switch (event.type) {
        case SDL_QUIT:
          input.closed = true;
          return;
        case SDL_WINDOWEVENT:
          switch (event.window.event) {
            case SDL_WINDOWEVENT_CLOSE:
              input.closed = true;
              return;
            case SDL_WINDOWEVENT_FOCUS_LOST:
              // Keys let go of in another window would stay down here.
              input.keys.push_back({InputKey::Kind::kAllUp, {}});
              break;
            default:
              redraw_ = true;  // shown, exposed, resized, moved to another screen
              break;
          }
          break;
        case SDL_KEYDOWN:
        case SDL_KEYUP:
          if (keys_.Handle(event.key, input.keys)) ToggleFullscreen();
          break;
        case SDL_RENDER_TARGETS_RESET:
          sharp_valid_ = false;
          redraw_ = true;
          break;
        case SDL_RENDER_DEVICE_RESET:
          DropTextures();
          break;
        default:
          break;
      }
    }
    input.redraw = redraw_;
  }

  void Show(const Picture& picture) override {
    Rasterize(picture.vga, picture.blink_on, picture.cursor_on, next_);
    changed_.Add(TakeChanges());
    if (redraw_ || !changed_.empty()) Draw();
  }

  void Stop() override { Close(); }

 private:
  void ToggleFullscreen() {
    const bool full = (SDL_GetWindowFlags(window_.get()) & SDL_WINDOW_FULLSCREEN) != 0;
    SDL_SetWindowFullscreen(window_.get(), full ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
    redraw_ = true;
  }

  // Takes the rows of the new picture that differ from the shown one into it.
  Band TakeChanges() {
    if (next_.width != shown_.width || next_.height != shown_.height) {
      shown_ = next_;
      DropTextures();
      return {0, shown_.height - 1};
    }
    const std::size_t row_bytes = static_cast<std::size_t>(next_.width) * 3;
    Band band;
    for (int y = 0; y < next_.height; ++y) {
      if (std::memcmp(next_.Pixel(0, y), shown_.Pixel(0, y), row_bytes) != 0) band.Add({y, y});
    }
    if (band.empty()) return band;
    const std::size_t offset = static_cast<std::size_t>(band.first) * row_bytes;
    const std::size_t length = static_cast<std::size_t>(band.last - band.first + 1) * row_bytes;
    std::memcpy(shown_.rgb.data() + offset, next_.rgb.data() + offset, length);
    return band;
  }

  void Draw() {
    if (direct_) {
      DrawDirect();
    } else {
      DrawRendered();
    }
    redraw_ = false;
    changed_ = {};
  }

  // --- Through the graphics card: the picture as a texture, on the vertical sync -----------

  void DrawRendered() {
    SDL_Renderer* renderer = renderer_.get();
    if (shown_.width > 0 && picture_ == nullptr) {
      picture_.reset(SDL_CreateTexture(renderer, SDL_PIXELFORMAT_RGB24, SDL_TEXTUREACCESS_STREAMING, shown_.width,
                                       shown_.height));
      changed_ = {0, shown_.height - 1};
    }
    if (picture_ != nullptr && !changed_.empty()) {
      const std::size_t row_bytes = static_cast<std::size_t>(shown_.width) * 3;
      const SDL_Rect band{0, changed_.first, shown_.width, changed_.last - changed_.first + 1};
      SDL_UpdateTexture(picture_.get(), &band, shown_.rgb.data() + static_cast<std::size_t>(changed_.first) * row_bytes,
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
      const int kx = std::max(1, fit.width / shown_.width);
      const int ky = std::max(1, fit.height / shown_.height);
      SDL_Texture* source = nullptr;
      if ((kx > 1 || ky > 1) && SDL_RenderTargetSupported(renderer)) source = Sharpened(kx, ky);
      if (source == nullptr) source = picture_.get();
      SDL_SetTextureScaleMode(source, SDL_ScaleModeLinear);
      SDL_RenderCopy(renderer, source, nullptr, &target);
    }
    SDL_RenderPresent(renderer);
  }

  // The picture enlarged kx by ky times, each pixel a sharp block.
  SDL_Texture* Sharpened(int kx, int ky) {
    const int width = shown_.width * kx, height = shown_.height * ky;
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

  void DropTextures() {
    sharp_.reset();
    picture_.reset();
    sharp_valid_ = false;
    redraw_ = true;
  }

  // --- Straight into the window: only the changed rows, each pixel a block ------------------

  void DrawDirect() {
    SDL_Surface* surface = SDL_GetWindowSurface(window_.get());  // the window's; a new one after a resize
    if (surface == nullptr) return;
    if (surface->format->BytesPerPixel != 4) {
      DrawDirectWhole(surface);
      return;
    }
    if (SDL_LockSurface(surface) != 0) return;
    const PictureRect fit = FitPicture(surface->w, surface->h);
    const bool whole = redraw_ || surface != surface_ || !(fit == fit_);
    surface_ = surface;
    fit_ = fit;
    Band rows = whole ? Band{0, shown_.height - 1} : changed_;
    if (whole) {
      SDL_FillRect(surface, nullptr, SDL_MapRGB(surface->format, 0, 0, 0));
      // Which source pixel each window column shows.
      columns_.resize(static_cast<std::size_t>(fit.width));
      for (std::size_t x = 0; x < columns_.size(); ++x) {
        columns_[x] = shown_.width > 0 ? x * static_cast<std::size_t>(shown_.width) / columns_.size() : 0;
      }
    }
    SDL_Rect update{fit.x, fit.y, fit.width, 0};
    if (!rows.empty() && shown_.height > 0 && fit.height > 0) {
      // The window rows that show source rows first..last.
      const int top = (rows.first * fit.height + shown_.height - 1) / shown_.height;
      const int bottom = ((rows.last + 1) * fit.height + shown_.height - 1) / shown_.height;
      line_.resize(static_cast<std::size_t>(shown_.width));
      int converted = -1;
      for (int y = top; y < bottom; ++y) {
        const int source_y = y * shown_.height / fit.height;
        if (source_y != converted) {
          for (std::size_t x = 0; x < line_.size(); ++x) {
            const std::uint8_t* p = shown_.Pixel(static_cast<int>(x), source_y);
            line_[x] = SDL_MapRGB(surface->format, p[0], p[1], p[2]);
          }
          converted = source_y;
        }
        auto* out = reinterpret_cast<std::uint32_t*>(static_cast<std::uint8_t*>(surface->pixels) +
                                                     static_cast<std::size_t>((fit.y + y) * surface->pitch)) +
                    fit.x;
        for (std::size_t x = 0; x < columns_.size(); ++x) out[x] = line_[columns_[x]];
      }
      update.y = fit.y + top;
      update.h = bottom - top;
    }
    SDL_UnlockSurface(surface);
    if (whole) {
      SDL_UpdateWindowSurface(window_.get());
    } else if (update.h > 0) {
      SDL_UpdateWindowSurfaceRects(window_.get(), &update, 1);
    }
  }

  // For a window with pixels of another size than 32 bits: SDL scales and converts it all.
  void DrawDirectWhole(SDL_Surface* surface) {
    SDL_FillRect(surface, nullptr, SDL_MapRGB(surface->format, 0, 0, 0));
    if (shown_.width > 0) {
      const SdlPtr<SDL_Surface> picture(SDL_CreateRGBSurfaceWithFormatFrom(
          shown_.rgb.data(), shown_.width, shown_.height, 24, shown_.width * 3, SDL_PIXELFORMAT_RGB24));
      if (picture != nullptr) {
        const PictureRect fit = FitPicture(surface->w, surface->h);
        SDL_Rect target{fit.x, fit.y, fit.width, fit.height};
        SDL_BlitScaled(picture.get(), nullptr, surface, &target);
      }
    }
    SDL_UpdateWindowSurface(window_.get());
  }

  void Close() {
    DropTextures();
    renderer_.reset();
    window_.reset();
    surface_ = nullptr;
    video_.Quit();
  }

  FrontEndSettings settings_;
  // In the order they are taken; given back the other way round.
  SdlSubsystem video_;
  SdlPtr<SDL_Window> window_;
  SdlPtr<SDL_Renderer> renderer_;
  SdlPtr<SDL_Texture> picture_;  // the machine's picture, a texel a pixel
  SdlPtr<SDL_Texture> sharp_;    // the same enlarged by whole numbers
  int sharp_width_ = 0, sharp_height_ = 0;
  bool sharp_valid_ = false;
  bool direct_ = false;  // drawn into the window's own pixels, without a renderer
  SDL_Surface* surface_ = nullptr;  // the window's, as last drawn into (owned by the window)
  PictureRect fit_;
  std::vector<std::size_t> columns_;  // the source pixel each window column shows
  std::vector<std::uint32_t> line_;
  bool redraw_ = true;  // the window needs drawing whole
  Band changed_;        // rows changed since the last drawing
  Image next_;          // the picture of this frame
  Image shown_;         // the picture on show
  WindowKeys keys_;
};

}  // namespace

bool DisplayReachable() {
  if (!DisplayNamed()) return false;
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  SdlSubsystem video;
  return video.Init(SDL_INIT_VIDEO);
}

std::unique_ptr<FrontEnd> MakeWindowFrontEnd(const FrontEndSettings& settings) {
  return std::make_unique<WindowFrontEnd>(settings);
}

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

int ScaleToFit(int width, int height) {
  return std::max(1, std::min(width / kWindowUnitWidth, (height - kWindowFrameRoom) / kWindowUnitHeight));
}

}  // namespace vpc::host
