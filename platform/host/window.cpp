#include "platform/host/window.h"

#include <SDL.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

#include "platform/host/frame_watch.h"
#include "platform/host/live_audio.h"
#include "platform/host/rasterizer.h"
#include "platform/pc.h"

namespace vpc::host {
namespace {

struct ScancodeKey {
  SDL_Scancode scancode;
  KeyCode key;
};

constexpr KeyCode Plain(std::uint8_t code) { return {code, false}; }
constexpr KeyCode Grey(std::uint8_t code) { return {code, true}; }

// SDL names a key by its place on a USB keyboard; the PC by its make code in set 1.
constexpr ScancodeKey kScancodeKeys[] = {
    {SDL_SCANCODE_A, Plain(0x1E)}, {SDL_SCANCODE_B, Plain(0x30)}, {SDL_SCANCODE_C, Plain(0x2E)},
    {SDL_SCANCODE_D, Plain(0x20)}, {SDL_SCANCODE_E, Plain(0x12)}, {SDL_SCANCODE_F, Plain(0x21)},
    {SDL_SCANCODE_G, Plain(0x22)}, {SDL_SCANCODE_H, Plain(0x23)}, {SDL_SCANCODE_I, Plain(0x17)},
    {SDL_SCANCODE_J, Plain(0x24)}, {SDL_SCANCODE_K, Plain(0x25)}, {SDL_SCANCODE_L, Plain(0x26)},
    {SDL_SCANCODE_M, Plain(0x32)}, {SDL_SCANCODE_N, Plain(0x31)}, {SDL_SCANCODE_O, Plain(0x18)},
    {SDL_SCANCODE_P, Plain(0x19)}, {SDL_SCANCODE_Q, Plain(0x10)}, {SDL_SCANCODE_R, Plain(0x13)},
    {SDL_SCANCODE_S, Plain(0x1F)}, {SDL_SCANCODE_T, Plain(0x14)}, {SDL_SCANCODE_U, Plain(0x16)},
    {SDL_SCANCODE_V, Plain(0x2F)}, {SDL_SCANCODE_W, Plain(0x11)}, {SDL_SCANCODE_X, Plain(0x2D)},
    {SDL_SCANCODE_Y, Plain(0x15)}, {SDL_SCANCODE_Z, Plain(0x2C)},
    {SDL_SCANCODE_1, Plain(0x02)}, {SDL_SCANCODE_2, Plain(0x03)}, {SDL_SCANCODE_3, Plain(0x04)},
    {SDL_SCANCODE_4, Plain(0x05)}, {SDL_SCANCODE_5, Plain(0x06)}, {SDL_SCANCODE_6, Plain(0x07)},
    {SDL_SCANCODE_7, Plain(0x08)}, {SDL_SCANCODE_8, Plain(0x09)}, {SDL_SCANCODE_9, Plain(0x0A)},
    {SDL_SCANCODE_0, Plain(0x0B)},
    {SDL_SCANCODE_ESCAPE, Plain(0x01)}, {SDL_SCANCODE_MINUS, Plain(0x0C)}, {SDL_SCANCODE_EQUALS, Plain(0x0D)},
    {SDL_SCANCODE_BACKSPACE, Plain(0x0E)}, {SDL_SCANCODE_TAB, Plain(0x0F)},
    {SDL_SCANCODE_LEFTBRACKET, Plain(0x1A)}, {SDL_SCANCODE_RIGHTBRACKET, Plain(0x1B)},
    {SDL_SCANCODE_RETURN, Plain(0x1C)}, {SDL_SCANCODE_LCTRL, Plain(0x1D)},
    {SDL_SCANCODE_SEMICOLON, Plain(0x27)}, {SDL_SCANCODE_APOSTROPHE, Plain(0x28)},
    {SDL_SCANCODE_GRAVE, Plain(0x29)}, {SDL_SCANCODE_LSHIFT, Plain(0x2A)},
    {SDL_SCANCODE_BACKSLASH, Plain(0x2B)}, {SDL_SCANCODE_NONUSHASH, Plain(0x2B)},
    {SDL_SCANCODE_COMMA, Plain(0x33)}, {SDL_SCANCODE_PERIOD, Plain(0x34)}, {SDL_SCANCODE_SLASH, Plain(0x35)},
    {SDL_SCANCODE_RSHIFT, Plain(0x36)}, {SDL_SCANCODE_KP_MULTIPLY, Plain(0x37)},
    {SDL_SCANCODE_LALT, Plain(0x38)}, {SDL_SCANCODE_SPACE, Plain(0x39)}, {SDL_SCANCODE_CAPSLOCK, Plain(0x3A)},
    {SDL_SCANCODE_F1, Plain(0x3B)}, {SDL_SCANCODE_F2, Plain(0x3C)}, {SDL_SCANCODE_F3, Plain(0x3D)},
    {SDL_SCANCODE_F4, Plain(0x3E)}, {SDL_SCANCODE_F5, Plain(0x3F)}, {SDL_SCANCODE_F6, Plain(0x40)},
    {SDL_SCANCODE_F7, Plain(0x41)}, {SDL_SCANCODE_F8, Plain(0x42)}, {SDL_SCANCODE_F9, Plain(0x43)},
    {SDL_SCANCODE_F10, Plain(0x44)}, {SDL_SCANCODE_F11, Plain(0x57)}, {SDL_SCANCODE_F12, Plain(0x58)},
    {SDL_SCANCODE_NUMLOCKCLEAR, Plain(0x45)}, {SDL_SCANCODE_SCROLLLOCK, Plain(0x46)},
    {SDL_SCANCODE_KP_7, Plain(0x47)}, {SDL_SCANCODE_KP_8, Plain(0x48)}, {SDL_SCANCODE_KP_9, Plain(0x49)},
    {SDL_SCANCODE_KP_MINUS, Plain(0x4A)}, {SDL_SCANCODE_KP_4, Plain(0x4B)}, {SDL_SCANCODE_KP_5, Plain(0x4C)},
    {SDL_SCANCODE_KP_6, Plain(0x4D)}, {SDL_SCANCODE_KP_PLUS, Plain(0x4E)}, {SDL_SCANCODE_KP_1, Plain(0x4F)},
    {SDL_SCANCODE_KP_2, Plain(0x50)}, {SDL_SCANCODE_KP_3, Plain(0x51)}, {SDL_SCANCODE_KP_0, Plain(0x52)},
    {SDL_SCANCODE_KP_PERIOD, Plain(0x53)}, {SDL_SCANCODE_NONUSBACKSLASH, Plain(0x56)},
    // The grey keys of the 101-key keyboard send E0h first.
    {SDL_SCANCODE_KP_ENTER, Grey(0x1C)}, {SDL_SCANCODE_RCTRL, Grey(0x1D)}, {SDL_SCANCODE_KP_DIVIDE, Grey(0x35)},
    {SDL_SCANCODE_PRINTSCREEN, Grey(0x37)}, {SDL_SCANCODE_RALT, Grey(0x38)}, {SDL_SCANCODE_HOME, Grey(0x47)},
    {SDL_SCANCODE_UP, Grey(0x48)}, {SDL_SCANCODE_PAGEUP, Grey(0x49)}, {SDL_SCANCODE_LEFT, Grey(0x4B)},
    {SDL_SCANCODE_RIGHT, Grey(0x4D)}, {SDL_SCANCODE_END, Grey(0x4F)}, {SDL_SCANCODE_DOWN, Grey(0x50)},
    {SDL_SCANCODE_PAGEDOWN, Grey(0x51)}, {SDL_SCANCODE_INSERT, Grey(0x52)}, {SDL_SCANCODE_DELETE, Grey(0x53)},
    {SDL_SCANCODE_LGUI, Grey(0x5B)}, {SDL_SCANCODE_RGUI, Grey(0x5C)}, {SDL_SCANCODE_APPLICATION, Grey(0x5D)},
    {SDL_SCANCODE_PAUSE, kPauseBreakKey},
};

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

  bool Start(Pc& pc, std::string& error) override {
    // Without a display SDL falls back to drawing off screen, where nobody would see it; a
    // driver chosen by name (SDL_VIDEODRIVER) is taken at its word.
    if (!DisplayNamed() && !Set("SDL_VIDEODRIVER")) {
      error = "cannot open a window: no display (neither DISPLAY nor WAYLAND_DISPLAY is set)";
      return false;
    }
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
      error = std::string("cannot open a window: ") + SDL_GetError();
      return false;
    }
    video_ = true;
    int scale = settings_.scale;
    if (scale == 0) {
      SDL_Rect usable{};
      scale = SDL_GetDisplayUsableBounds(0, &usable) == 0 ? ScaleToFit(usable.w, usable.h) : 1;
    }
    Uint32 flags = SDL_WINDOW_RESIZABLE;
    if (settings_.fullscreen) flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
    window_ = SDL_CreateWindow(settings_.title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                               kWindowUnitWidth * scale, kWindowUnitHeight * scale, flags);
    if (window_ != nullptr) {
      SDL_SetWindowMinimumSize(window_, kGraphicsWidth, kGraphicsWidth * 3 / 4);
      renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_PRESENTVSYNC);
      if (renderer_ == nullptr) renderer_ = SDL_CreateRenderer(window_, -1, 0);
    }
    if (renderer_ != nullptr && EmulatedGraphics(renderer_)) {
      // Without a graphics card every frame would be scaled whole on the CPU; drawing the
      // changed rows straight into the window costs a fraction of that. Such a display has
      // no vertical sync to wait for anyway.
      SDL_DestroyRenderer(renderer_);
      renderer_ = nullptr;
      SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");  // the window system's own pixels
      direct_ = SDL_GetWindowSurface(window_) != nullptr;
    }
    if (renderer_ == nullptr && !direct_) {
      error = std::string("cannot open a window: ") + SDL_GetError();
      Close();
      return false;
    }
    Draw();
    StartLiveAudio(audio_, pc, settings_.audio, settings_.title);
    return true;
  }

  void Present(Pc& pc, std::uint64_t frame) override {
    HandleEvents(pc, KeyTime(pc, frame));
    const Scheduler& scheduler = pc.scheduler();
    // Another frame is due already: this one would only delay it.
    if (scheduler.clock() == ClockKind::kReal && scheduler.HostElapsed() >= scheduler.NextPresentTime()) return;
    if (watch_.Changed(pc.vga(), frame)) {
      RasterizeFrame(pc.vga(), frame, next_);
      changed_.Add(TakeChanges());
    }
    if (redraw_ || !changed_.empty()) Draw();
  }

  void Stop(Pc& pc) override {
    audio_.Close(pc.scheduler().now());
    Close();
  }

 private:
  void HandleEvents(Pc& pc, Nanos now) {
    // Releases held back from the last frame (see KeyUp).
    for (const KeyCode key : late_releases_) Release(pc, key, now);
    late_releases_.clear();
    pressed_now_.clear();
    SDL_Event event;
    while (SDL_PollEvent(&event)) {
      switch (event.type) {
        case SDL_QUIT:
          EndNow();
          break;
        case SDL_WINDOWEVENT:
          switch (event.window.event) {
            case SDL_WINDOWEVENT_CLOSE:
              EndNow();
              break;
            case SDL_WINDOWEVENT_FOCUS_LOST:
              // Keys let go of in another window would stay down here.
              for (const KeyCode key : held_) pc.keyboard().KeyUp(key, now);
              held_.clear();
              break;
            default:
              redraw_ = true;  // shown, exposed, resized, moved to another screen
              break;
          }
          break;
        case SDL_KEYDOWN:
          if (event.key.repeat == 0) KeyDown(pc, event.key.keysym, now);
          break;
        case SDL_KEYUP:
          KeyUp(pc, event.key.keysym, now);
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
  }

  void KeyDown(Pc& pc, const SDL_Keysym& keysym, Nanos now) {
    const bool enter = keysym.scancode == SDL_SCANCODE_RETURN || keysym.scancode == SDL_SCANCODE_KP_ENTER;
    if (enter && (keysym.mod & KMOD_ALT) != 0) {
      const bool full = (SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN) != 0;
      SDL_SetWindowFullscreen(window_, full ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
      swallowed_.push_back(keysym.scancode);
      redraw_ = true;
      return;
    }
    const std::optional<KeyCode> key = KeyFromScancode(keysym.scancode);
    if (!key) return;
    pc.keyboard().KeyDown(*key, now);
    if (std::find(held_.begin(), held_.end(), *key) == held_.end()) held_.push_back(*key);
    pressed_now_.push_back(*key);
  }

  void KeyUp(Pc& pc, const SDL_Keysym& keysym, Nanos now) {
    if (const auto it = std::find(swallowed_.begin(), swallowed_.end(), keysym.scancode); it != swallowed_.end()) {
      swallowed_.erase(it);
      return;
    }
    const std::optional<KeyCode> key = KeyFromScancode(keysym.scancode);
    if (!key) return;
    // A key let go of within the frame it went down in (a synthetic tap) stays down until the
    // next frame, so that a program polling its keys once a frame sees it.
    if (std::find(pressed_now_.begin(), pressed_now_.end(), *key) != pressed_now_.end()) {
      late_releases_.push_back(*key);
      return;
    }
    Release(pc, *key, now);
  }

  void Release(Pc& pc, KeyCode key, Nanos now) {
    pc.keyboard().KeyUp(key, now);
    held_.erase(std::remove(held_.begin(), held_.end(), key), held_.end());
  }

  // The person closed the window: the program ends here, in silence.
  [[noreturn]] void EndNow() {
    audio_.Silence();
    throw ProgramEnd{0};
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
    if (shown_.width > 0 && picture_ == nullptr) {
      picture_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_RGB24, SDL_TEXTUREACCESS_STREAMING, shown_.width,
                                   shown_.height);
      changed_ = {0, shown_.height - 1};
    }
    if (picture_ != nullptr && !changed_.empty()) {
      const std::size_t row_bytes = static_cast<std::size_t>(shown_.width) * 3;
      const SDL_Rect band{0, changed_.first, shown_.width, changed_.last - changed_.first + 1};
      SDL_UpdateTexture(picture_, &band, shown_.rgb.data() + changed_.first * row_bytes, static_cast<int>(row_bytes));
      sharp_valid_ = false;
    }
    int width = 0, height = 0;
    SDL_GetRendererOutputSize(renderer_, &width, &height);
    const PictureRect fit = FitPicture(width, height);
    SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
    SDL_RenderClear(renderer_);
    if (picture_ != nullptr) {
      const SDL_Rect target{fit.x, fit.y, fit.width, fit.height};
      const int kx = std::max(1, fit.width / shown_.width);
      const int ky = std::max(1, fit.height / shown_.height);
      SDL_Texture* source = nullptr;
      if ((kx > 1 || ky > 1) && SDL_RenderTargetSupported(renderer_)) source = Sharpened(kx, ky);
      if (source == nullptr) source = picture_;
      SDL_SetTextureScaleMode(source, SDL_ScaleModeLinear);
      SDL_RenderCopy(renderer_, source, nullptr, &target);
    }
    SDL_RenderPresent(renderer_);
  }

  // The picture enlarged kx by ky times, each pixel a sharp block.
  SDL_Texture* Sharpened(int kx, int ky) {
    const int width = shown_.width * kx, height = shown_.height * ky;
    if (sharp_ != nullptr && (sharp_width_ != width || sharp_height_ != height)) {
      SDL_DestroyTexture(sharp_);
      sharp_ = nullptr;
    }
    if (sharp_ == nullptr) {
      sharp_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_RGB888, SDL_TEXTUREACCESS_TARGET, width, height);
      if (sharp_ == nullptr) return nullptr;
      sharp_width_ = width;
      sharp_height_ = height;
      sharp_valid_ = false;
    }
    if (!sharp_valid_) {
      SDL_SetRenderTarget(renderer_, sharp_);
      SDL_SetTextureScaleMode(picture_, SDL_ScaleModeNearest);
      SDL_RenderCopy(renderer_, picture_, nullptr, nullptr);
      SDL_SetRenderTarget(renderer_, nullptr);
      sharp_valid_ = true;
    }
    return sharp_;
  }

  void DropTextures() {
    if (sharp_ != nullptr) SDL_DestroyTexture(sharp_);
    if (picture_ != nullptr) SDL_DestroyTexture(picture_);
    sharp_ = picture_ = nullptr;
    sharp_valid_ = false;
    redraw_ = true;
  }

  // --- Straight into the window: only the changed rows, each pixel a block ------------------

  void DrawDirect() {
    SDL_Surface* surface = SDL_GetWindowSurface(window_);  // a new one after a resize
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
      for (int x = 0; x < fit.width; ++x) columns_[x] = shown_.width > 0 ? x * shown_.width / fit.width : 0;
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
          for (int x = 0; x < shown_.width; ++x) {
            const std::uint8_t* p = shown_.Pixel(x, source_y);
            line_[x] = SDL_MapRGB(surface->format, p[0], p[1], p[2]);
          }
          converted = source_y;
        }
        auto* out = reinterpret_cast<std::uint32_t*>(static_cast<std::uint8_t*>(surface->pixels) +
                                                     static_cast<std::size_t>(fit.y + y) * surface->pitch) +
                    fit.x;
        for (int x = 0; x < fit.width; ++x) out[x] = line_[columns_[x]];
      }
      update.y = fit.y + top;
      update.h = bottom - top;
    }
    SDL_UnlockSurface(surface);
    if (whole) {
      SDL_UpdateWindowSurface(window_);
    } else if (update.h > 0) {
      SDL_UpdateWindowSurfaceRects(window_, &update, 1);
    }
  }

  // For a window with pixels of another size than 32 bits: SDL scales and converts it all.
  void DrawDirectWhole(SDL_Surface* surface) {
    SDL_FillRect(surface, nullptr, SDL_MapRGB(surface->format, 0, 0, 0));
    if (shown_.width > 0) {
      SDL_Surface* picture = SDL_CreateRGBSurfaceWithFormatFrom(shown_.rgb.data(), shown_.width, shown_.height, 24,
                                                                shown_.width * 3, SDL_PIXELFORMAT_RGB24);
      if (picture != nullptr) {
        const PictureRect fit = FitPicture(surface->w, surface->h);
        SDL_Rect target{fit.x, fit.y, fit.width, fit.height};
        SDL_BlitScaled(picture, nullptr, surface, &target);
        SDL_FreeSurface(picture);
      }
    }
    SDL_UpdateWindowSurface(window_);
  }

  void Close() {
    audio_.Close(0);
    DropTextures();
    if (renderer_ != nullptr) SDL_DestroyRenderer(renderer_);
    if (window_ != nullptr) SDL_DestroyWindow(window_);
    renderer_ = nullptr;
    window_ = nullptr;
    if (video_) SDL_QuitSubSystem(SDL_INIT_VIDEO);
    video_ = false;
  }

  FrontEndSettings settings_;
  bool video_ = false;
  SDL_Window* window_ = nullptr;
  SDL_Renderer* renderer_ = nullptr;
  SDL_Texture* picture_ = nullptr;  // the machine's picture, a texel a pixel
  SDL_Texture* sharp_ = nullptr;    // the same enlarged by whole numbers
  int sharp_width_ = 0, sharp_height_ = 0;
  bool sharp_valid_ = false;
  bool direct_ = false;  // drawn into the window's own pixels, without a renderer
  SDL_Surface* surface_ = nullptr;
  PictureRect fit_;
  std::vector<int> columns_;
  std::vector<std::uint32_t> line_;
  bool redraw_ = true;  // the window needs drawing whole
  Band changed_;        // rows changed since the last drawing
  FrameWatch watch_;
  Image next_;   // the picture of this frame
  Image shown_;  // the picture on show
  std::vector<KeyCode> held_;
  std::vector<KeyCode> pressed_now_;    // keys that went down in this frame's events
  std::vector<KeyCode> late_releases_;  // their releases, for the next frame
  std::vector<SDL_Scancode> swallowed_;  // keys whose release belongs to a window command
  LiveAudio audio_;
};

}  // namespace

bool DisplayReachable() {
  if (!DisplayNamed()) return false;
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return false;
  SDL_QuitSubSystem(SDL_INIT_VIDEO);
  return true;
}

std::unique_ptr<FrontEnd> MakeWindowFrontEnd(const FrontEndSettings& settings) {
  return std::make_unique<WindowFrontEnd>(settings);
}

std::optional<KeyCode> KeyFromScancode(int scancode) {
  for (const ScancodeKey& entry : kScancodeKeys) {
    if (entry.scancode == scancode) return entry.key;
  }
  return std::nullopt;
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
