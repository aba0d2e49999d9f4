#include "platform/host/window/window.h"

#include <SDL.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "platform/host/picture/rasterizer.h"
#include "platform/host/sdl.h"
#include "platform/host/window/window_keys.h"
#include "platform/printable.h"

// Last: Xlib's header defines macros with common names.
#include <SDL_syswm.h>

namespace vpc::host {
namespace {

// How long the window system may take to tell the size of a new window's frame.
constexpr Uint32 kFrameWaitMs = 200;

const char* Variable(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0' ? value : nullptr;
}

// Starts SDL's video for a window: with the driver the person named (SDL_VIDEODRIVER), else
// with the drivers of the displays the environment names, and no others. Left to itself SDL
// would fall back to drawing off screen when the named display does not answer, and the
// program would run with nothing to see. False with the reason in `error`.
bool StartVideo(SdlSubsystem& video, std::string& error) {
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  if (Variable("SDL_VIDEODRIVER") != nullptr) {
    SDL_ResetHint(SDL_HINT_VIDEODRIVER);  // the environment's, whatever was set here before
    if (video.Init(SDL_INIT_VIDEO)) return true;
    error = SDL_GetError();
    return false;
  }
  const char* x11 = Variable("DISPLAY");
  const char* wayland = Variable("WAYLAND_DISPLAY");
  if (x11 == nullptr && wayland == nullptr) {
    error = "no display (neither DISPLAY nor WAYLAND_DISPLAY is set)";
    return false;
  }
  // In SDL's own order of preference. Above an empty SDL_VIDEODRIVER in the environment too.
  const char* drivers = x11 == nullptr ? "wayland" : wayland == nullptr ? "x11" : "x11,wayland";
  SDL_SetHintWithPriority(SDL_HINT_VIDEODRIVER, drivers, SDL_HINT_OVERRIDE);
  if (video.Init(SDL_INIT_VIDEO)) return true;
  if (wayland == nullptr) {
    error = "the display " + Printable(x11) + " does not answer";
  } else if (x11 == nullptr) {
    error = "the Wayland display " + Printable(wayland) + " does not answer";
  } else {
    error = "neither the display " + Printable(x11) + " nor the Wayland display " + Printable(wayland) + " answers";
  }
  return false;
}

// The X server's own idea of an X window's place and size. SDL keeps one of its own, which
// runs ahead of the server's when nobody answers a request for full screen. False when the
// window is not an X window.
bool X11WindowRect(SDL_Window* window, SDL_Rect& rect) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return false;
  ::Display* display = info.info.x11.display;
  XWindowAttributes attributes{};
  if (XGetWindowAttributes(display, info.info.x11.window, &attributes) == 0) return false;
  ::Window child = 0;
  int x = 0, y = 0;
  XTranslateCoordinates(display, info.info.x11.window, XDefaultRootWindow(display), 0, 0, &x, &y, &child);
  rect = {x, y, attributes.width, attributes.height};
  return true;
}

// Moves an X window over `rect` and raises it, past SDL: for when no window manager does.
void X11Cover(SDL_Window* window, const SDL_Rect& rect) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return;
  ::Display* display = info.info.x11.display;
  XMoveResizeWindow(display, info.info.x11.window, rect.x, rect.y, static_cast<unsigned int>(rect.w),
                    static_cast<unsigned int>(rect.h));
  XRaiseWindow(display, info.info.x11.window);
  XSync(display, 0);
}

// Names an X window `title` (UTF-8) for the window manager, in place of SDL. SDL converts a
// title for X through the process's locale, and these programs leave theirs the C locale: there
// Xlib takes the bytes of anything past ASCII for Latin-1 characters and has no converter to
// UTF-8, so SDL would write WM_NAME garbled, leave _NET_WM_NAME, the name window managers show,
// as it was, and lose a little memory in the failed conversion. Here both come from the UTF-8
// itself, in any locale: _NET_WM_NAME in UTF-8, and WM_NAME, for window managers that read only
// that, as plain text where the title is ASCII, else in UTF-8 too. False, doing nothing, for a
// window that is not an X window.
bool X11SetTitle(SDL_Window* window, const std::string& title) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return false;
  ::Display* display = info.info.x11.display;
  const ::Atom utf8 = XInternAtom(display, "UTF8_STRING", 0);
  const bool ascii =
      std::all_of(title.begin(), title.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  const auto* bytes = reinterpret_cast<const unsigned char*>(title.data());
  const int length = static_cast<int>(title.size());
  XChangeProperty(display, info.info.x11.window, XInternAtom(display, "_NET_WM_NAME", 0), utf8, 8, PropModeReplace,
                  bytes, length);
  XChangeProperty(display, info.info.x11.window, XA_WM_NAME, ascii ? XA_STRING : utf8, 8, PropModeReplace, bytes,
                  length);
  XFlush(display);
  return true;
}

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
    if (!StartVideo(video_, error)) {
      error = "cannot open a window: " + error;
      return false;
    }
    SDL_Rect usable{};
    const bool screen_known = SDL_GetDisplayUsableBounds(0, &usable) == 0;
    ScaleChoice scale = screen_known ? ChooseScale(settings_.title, settings_.scale, usable.w, usable.h)
                                     : ScaleChoice{std::max(settings_.scale, 1), {}};
    Uint32 flags = SDL_WINDOW_RESIZABLE;
    if (settings_.fullscreen) flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
    windowed_ = {SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, kWindowUnitWidth * scale.scale,
                 kWindowUnitHeight * scale.scale};
    window_.reset(SDL_CreateWindow(settings_.title.c_str(), windowed_.x, windowed_.y, windowed_.w, windowed_.h, flags));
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
    // Only now: a renderer may have made the window anew.
    if (settings_.fullscreen) {
      CoverDisplay();
    } else if (screen_known) {
      scale = MeasuredScale(scale, usable);
    }
    if (!scale.notice.empty()) std::fprintf(stderr, "%s\n", scale.notice.c_str());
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
          if (keys_.Handle(event.key, input)) ToggleFullscreen();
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

  void ShowNote(const std::string& note) override {
    if (window_ == nullptr) return;
    const std::string title = note.empty() ? settings_.title : settings_.title + " \u2014 " + note;
    // Other video drivers take the UTF-8 as it is.
    if (!X11SetTitle(window_.get(), title)) SDL_SetWindowTitle(window_.get(), title.c_str());
  }

  void Stop() override { Close(); }

 private:
  // The window system tells the size of a window's frame only once the window is on the
  // screen, if at all; till then the scale keeps the default room for it. Where the frame's
  // real size could change the scale, waits for it briefly and sizes the window again.
  ScaleChoice MeasuredScale(const ScaleChoice& assumed, const SDL_Rect& usable) {
    const std::string& title = settings_.title;
    if (ChooseScale(title, settings_.scale, usable.w, usable.h, {0, 0}).scale == assumed.scale) return assumed;
    const Uint32 start = SDL_GetTicks();
    int top = 0, left = 0, bottom = 0, right = 0;
    for (;;) {
      SDL_PumpEvents();  // the events stay queued for Poll
      if (SDL_GetWindowBordersSize(window_.get(), &top, &left, &bottom, &right) != 0) return assumed;  // never told
      if (top + left + bottom + right > 0) break;
      if (SDL_GetTicks() - start >= kFrameWaitMs) return assumed;  // no frame, or none told yet: keep the room
      SDL_Delay(5);
    }
    const WindowFrame frame{left + right, top + bottom};
    const ScaleChoice measured = ChooseScale(title, settings_.scale, usable.w, usable.h, frame);
    if (measured.scale != assumed.scale) {
      windowed_.w = kWindowUnitWidth * measured.scale;
      windowed_.h = kWindowUnitHeight * measured.scale;
      SDL_SetWindowSize(window_.get(), windowed_.w, windowed_.h);
      // Centred in the usable area frame and all (SDL would centre the window without it).
      SDL_SetWindowPosition(window_.get(), usable.x + std::max(0, usable.w - windowed_.w - frame.width) / 2 + left,
                            usable.y + std::max(0, usable.h - windowed_.h - frame.height) / 2 + top);
    }
    return measured;
  }

  void ToggleFullscreen() {
    SDL_Window* window = window_.get();
    if ((SDL_GetWindowFlags(window) & SDL_WINDOW_FULLSCREEN) == 0) {
      SDL_GetWindowPosition(window, &windowed_.x, &windowed_.y);
      SDL_GetWindowSize(window, &windowed_.w, &windowed_.h);
      SDL_SetWindowFullscreen(window, SDL_WINDOW_FULLSCREEN_DESKTOP);
      CoverDisplay();
    } else {
      SDL_SetWindowFullscreen(window, 0);
      // SDL takes the windowed size back only when a window manager reports it; without one
      // it keeps taking the window for as large as the display.
      SDL_SetWindowSize(window, windowed_.w, windowed_.h);
      if (covered_) SDL_SetWindowPosition(window, windowed_.x, windowed_.y);
      covered_ = false;
    }
    redraw_ = true;
  }

  // After asking for full screen: where no window manager answers (a bare X server), the
  // window keeps its size and place while SDL takes it for the display's size, and would draw
  // a corner of an enlarged picture into it. The window then covers the display itself.
  void CoverDisplay() {
    SDL_Window* window = window_.get();
    SDL_Rect display{}, real{};
    const int index = SDL_GetWindowDisplayIndex(window);
    if (index < 0 || SDL_GetDisplayBounds(index, &display) != 0 || !X11WindowRect(window, real)) return;
    if (real.x == display.x && real.y == display.y && real.w == display.w && real.h == display.h) return;
    X11Cover(window, display);
    covered_ = true;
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
      // As SharpTaps: enlarged by whole numbers, then filtered the rest of the way.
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

  // --- Straight into the window: only the changed rows, enlarged on the CPU -----------------

  void DrawDirect() {
    SDL_Surface* surface = SDL_GetWindowSurface(window_.get());  // the window's; a new one after a resize
    if (surface == nullptr) return;
    const PictureRect fit = FitPicture(surface->w, surface->h);
    const bool whole = redraw_ || surface != surface_ || !(fit == fit_);
    surface_ = surface;
    fit_ = fit;
    if (whole) SDL_FillRect(surface, nullptr, SDL_MapRGB(surface->format, 0, 0, 0));
    SharpScaler::Rows drawn;
    const Band rows = whole ? Band{0, shown_.height - 1} : changed_;
    if (!rows.empty() && fit.width > 0 && fit.height > 0) {
      if (surface->format->format == SDL_PIXELFORMAT_RGB888) {
        // The scaler's own pixel format: into the window's pixels as they are.
        if (SDL_LockSurface(surface) != 0) return;
        const auto pitch = static_cast<std::size_t>(surface->pitch) / 4;
        std::uint32_t* origin = static_cast<std::uint32_t*>(surface->pixels) + static_cast<std::size_t>(fit.y) * pitch +
                                static_cast<std::size_t>(fit.x);
        drawn = scaler_.Draw(shown_, rows.first, rows.last, fit.width, fit.height, origin, pitch);
        SDL_UnlockSurface(surface);
      } else {
        // Any other depth (16-bit colour, say): drawn aside, converted by SDL.
        if (canvas_ == nullptr || canvas_->w != fit.width || canvas_->h != fit.height) {
          canvas_.reset(SDL_CreateRGBSurfaceWithFormat(0, fit.width, fit.height, 32, SDL_PIXELFORMAT_RGB888));
          if (canvas_ == nullptr) return;
        }
        drawn = scaler_.Draw(shown_, rows.first, rows.last, fit.width, fit.height,
                             static_cast<std::uint32_t*>(canvas_->pixels), static_cast<std::size_t>(canvas_->pitch) / 4);
        SDL_Rect from{0, drawn.first, fit.width, drawn.last - drawn.first + 1};
        SDL_Rect to{fit.x, fit.y + drawn.first, fit.width, from.h};
        if (from.h > 0) SDL_BlitSurface(canvas_.get(), &from, surface, &to);
      }
    }
    const SDL_Rect update{fit.x, fit.y + drawn.first, fit.width, drawn.last - drawn.first + 1};
    if (whole) {
      SDL_UpdateWindowSurface(window_.get());
    } else if (update.h > 0) {
      SDL_UpdateWindowSurfaceRects(window_.get(), &update, 1);
    }
  }

  void Close() {
    DropTextures();
    canvas_.reset();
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
  SDL_Rect windowed_{};   // the window's place and size out of full screen
  bool covered_ = false;  // in full screen by covering the display itself (no window manager)
  bool direct_ = false;   // drawn into the window's own pixels, without a renderer
  SDL_Surface* surface_ = nullptr;  // the window's, as last drawn into (owned by the window)
  PictureRect fit_;
  SharpScaler scaler_;
  SdlPtr<SDL_Surface> canvas_;  // the enlarged picture, for windows of other pixel formats
  bool redraw_ = true;  // the window needs drawing whole
  Band changed_;        // rows changed since the last drawing
  Image next_;          // the picture of this frame
  Image shown_;         // the picture on show
  WindowKeys keys_;
};

// Two pixels 0x00RRGGBB mixed, `weight` / 256 of the second.
inline std::uint32_t Mix(std::uint32_t a, std::uint32_t b, std::uint32_t weight) {
  const std::uint32_t keep = 256 - weight;
  const std::uint32_t red_blue = (((a & 0xFF00FFu) * keep + (b & 0xFF00FFu) * weight) >> 8) & 0xFF00FFu;
  const std::uint32_t green = (((a & 0x00FF00u) * keep + (b & 0x00FF00u) * weight) >> 8) & 0x00FF00u;
  return red_blue | green;
}

}  // namespace

bool DisplayReachable() {
  SdlSubsystem video;
  std::string error;
  return StartVideo(video, error);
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

std::vector<SharpTap> SharpTaps(int source, int target) {
  std::vector<SharpTap> taps(static_cast<std::size_t>(std::max(target, 0)));
  if (source <= 0) return taps;
  const std::int64_t k = std::max(1, target / source);
  const std::int64_t sharp = k * source;  // the source enlarged by k
  const std::int64_t den = 2 * static_cast<std::int64_t>(target);
  for (std::size_t o = 0; o < taps.size(); ++o) {
    // The centre of target pixel o on the enlarged source, as num / den: (o + 1/2) * sharp /
    // target, less the half pixel to the centres the filter runs between.
    const std::int64_t num = (2 * static_cast<std::int64_t>(o) + 1) * sharp - target;
    const std::int64_t j = num >= 0 ? num / den : -1;  // the enlarged pixel at or left of it
    SharpTap& tap = taps[o];
    if (j < 0 || j >= sharp - 1) {
      tap.index = j < 0 ? 0 : source - 1;
      continue;
    }
    tap.index = static_cast<int>(j / k);
    if ((j + 1) / k == j / k) continue;  // inside a run of k
    const std::int64_t weight = ((num - j * den) * 256 + den / 2) / den;
    if (weight >= 256) {
      ++tap.index;
    } else {
      tap.weight = static_cast<int>(weight);
    }
  }
  return taps;
}

SharpScaler::Rows SharpScaler::Draw(const Image& image, int first, int last, int width, int height,
                                    std::uint32_t* out, std::size_t pitch) {
  if (image.width != source_width_ || image.height != source_height_ || width != width_ || height != height_) {
    source_width_ = image.width;
    source_height_ = image.height;
    width_ = width;
    height_ = height;
    columns_ = SharpTaps(image.width, width);
    rows_ = SharpTaps(image.height, height);
    packed_.resize(static_cast<std::size_t>(image.width));
    for (auto& line : lines_) line.resize(static_cast<std::size_t>(width));
  }
  line_rows_[0] = line_rows_[1] = -1;  // a new picture
  Rows drawn;
  if (image.width <= 0 || image.height <= 0) return drawn;
  const std::size_t row_pixels = static_cast<std::size_t>(width);
  for (int y = 0; y < height; ++y) {
    const SharpTap tap = rows_[static_cast<std::size_t>(y)];
    if (tap.index > last) break;
    if ((tap.weight != 0 ? tap.index + 1 : tap.index) < first) continue;
    if (drawn.last < drawn.first) drawn.first = y;
    drawn.last = y;
    std::uint32_t* row = out + static_cast<std::size_t>(y) * pitch;
    const std::uint32_t* upper = Line(image, tap.index);
    if (tap.weight == 0) {
      std::memcpy(row, upper, row_pixels * sizeof(std::uint32_t));
      continue;
    }
    const std::uint32_t* lower = Line(image, tap.index + 1);
    const auto weight = static_cast<std::uint32_t>(tap.weight);
    for (std::size_t x = 0; x < row_pixels; ++x) row[x] = Mix(upper[x], lower[x], weight);
  }
  return drawn;
}

const std::uint32_t* SharpScaler::Line(const Image& image, int row) {
  const auto slot = static_cast<std::size_t>(row & 1);  // the two rows a target row mixes differ in parity
  std::vector<std::uint32_t>& line = lines_[slot];
  if (line_rows_[slot] == row) return line.data();
  line_rows_[slot] = row;
  const std::uint8_t* rgb = image.Pixel(0, row);
  for (std::uint32_t& pixel : packed_) {
    pixel = static_cast<std::uint32_t>(rgb[0]) << 16 | static_cast<std::uint32_t>(rgb[1]) << 8 | rgb[2];
    rgb += 3;
  }
  for (std::size_t x = 0; x < line.size(); ++x) {
    const SharpTap tap = columns_[x];
    const std::uint32_t left = packed_[static_cast<std::size_t>(tap.index)];
    line[x] = tap.weight == 0 ? left
                              : Mix(left, packed_[static_cast<std::size_t>(tap.index) + 1],
                                    static_cast<std::uint32_t>(tap.weight));
  }
  return line.data();
}

}  // namespace vpc::host
