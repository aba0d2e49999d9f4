#include "platform/host/window/window.h"

#include <SDL.h>

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/host/picture/rasterizer.h"
#include "platform/host/sdl.h"
#include "platform/host/window/window_drawing.h"
#include "platform/host/window/window_keys.h"
#include "platform/host/window/window_size.h"
#include "platform/host/window/x11.h"
#include "platform/printable.h"

namespace vpc::host {
namespace {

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

class WindowFrontEnd : public FrontEnd {
 public:
  explicit WindowFrontEnd(const FrontEndSettings& settings) : settings_(settings) {}

  const std::string& WindowTitle() const {
    return settings_.window_title.empty() ? settings_.title : settings_.window_title;
  }
  ~WindowFrontEnd() override { Close(); }

  bool Open(std::string& error) override {
    if (!StartVideo(video_, error)) {
      error = "cannot open a window: " + error;
      return false;
    }
    sizing_.Choose();
    Uint32 flags = SDL_WINDOW_RESIZABLE;
    if (settings_.fullscreen) flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
    const SDL_Rect& size = sizing_.windowed();
    window_.reset(SDL_CreateWindow(WindowTitle().c_str(), size.x, size.y, size.w, size.h, flags));
    if (window_ != nullptr) {
      SDL_SetWindowMinimumSize(window_.get(), kGraphicsWidth, kGraphicsWidth * 3 / 4);
      drawing_ = MakeWindowDrawing(window_.get());
    }
    if (drawing_ == nullptr) {
      error = std::string("cannot open a window: ") + SDL_GetError();
      Close();
      return false;
    }
    // Only now: a renderer may have made the window anew. The title once more, as the notes
    // set it: a title beyond ASCII reaches the window manager whatever the locale.
    sizing_.Place(window_.get());
    ShowNote("");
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
          if (keys_.Handle(event.key, input)) {
            sizing_.ToggleFullscreen();
            redraw_ = true;
          }
          break;
        case SDL_RENDER_TARGETS_RESET:
          drawing_->TargetsLost();
          redraw_ = true;
          break;
        case SDL_RENDER_DEVICE_RESET:
          drawing_->Drop();
          redraw_ = true;
          break;
        default:
          break;
      }
    }
    input.redraw = redraw_;
  }

  void Show(const PresentedFrame& frame) override {
    changed_.Add(TakeChanges(frame.picture()));
    if (redraw_ || !changed_.empty()) Draw();
  }

  void ShowNote(const std::string& note) override {
    if (window_ == nullptr) return;
    const std::string title = note.empty() ? WindowTitle() : WindowTitle() + " \u2014 " + note;
    // Other video drivers take the UTF-8 as it is.
    if (!X11SetTitle(window_.get(), title)) SDL_SetWindowTitle(window_.get(), title.c_str());
  }

  void Stop() override { Close(); }

 private:
  // Takes the rows of `picture` that differ from the one on show into it.
  RowBand TakeChanges(const Image& picture) {
    if (picture.width != shown_.width || picture.height != shown_.height) {
      shown_ = picture;
      drawing_->Drop();
      redraw_ = true;
      return {0, shown_.height - 1};
    }
    const std::size_t row_bytes = static_cast<std::size_t>(picture.width) * 3;
    RowBand band;
    for (int y = 0; y < picture.height; ++y) {
      if (std::memcmp(picture.Pixel(0, y), shown_.Pixel(0, y), row_bytes) != 0) band.Add({y, y});
    }
    if (band.empty()) return band;
    const std::size_t offset = static_cast<std::size_t>(band.first) * row_bytes;
    const std::size_t length = static_cast<std::size_t>(band.last - band.first + 1) * row_bytes;
    std::memcpy(shown_.rgb.data() + offset, picture.rgb.data() + offset, length);
    return band;
  }

  void Draw() {
    drawing_->Draw(shown_, changed_, redraw_);
    redraw_ = false;
    changed_ = {};
  }

  void Close() {
    drawing_.reset();
    window_.reset();
    video_.Quit();
  }

  FrontEndSettings settings_;
  WindowSizing sizing_{settings_};
  // In the order they are taken; given back the other way round.
  SdlSubsystem video_;
  SdlPtr<SDL_Window> window_;
  std::unique_ptr<WindowDrawing> drawing_;
  bool redraw_ = true;  // the window needs drawing whole
  RowBand changed_;     // rows changed since the last drawing
  Image shown_;         // the picture on show
  WindowKeys keys_;
};

}  // namespace

bool DisplayReachable() {
  SdlSubsystem video;
  std::string error;
  return StartVideo(video, error);
}

std::unique_ptr<FrontEnd> MakeWindowFrontEnd(const FrontEndSettings& settings) {
  return std::make_unique<WindowFrontEnd>(settings);
}

}  // namespace vpc::host
