// SDL's handles with their owners, so that every way out of a front end or of live sound gives
// back what it took: windows, renderers, textures, surfaces and subsystems (the audio device's
// owner is audio/audio_device.h).
#pragma once

#include <SDL.h>

#include <memory>

namespace vpc::host {

struct SdlDeleter {
  void operator()(SDL_Window* window) const { SDL_DestroyWindow(window); }
  void operator()(SDL_Renderer* renderer) const { SDL_DestroyRenderer(renderer); }
  void operator()(SDL_Texture* texture) const { SDL_DestroyTexture(texture); }
  void operator()(SDL_Surface* surface) const { SDL_FreeSurface(surface); }
};

template <typename T>
using SdlPtr = std::unique_ptr<T, SdlDeleter>;

// SDL subsystems (SDL_INIT_VIDEO, SDL_INIT_AUDIO), initialised for as long as the owner holds
// them. SDL counts initialisations, so several owners may hold the same subsystem.
class SdlSubsystem {
 public:
  SdlSubsystem() = default;
  ~SdlSubsystem() { Quit(); }
  SdlSubsystem(const SdlSubsystem&) = delete;
  SdlSubsystem& operator=(const SdlSubsystem&) = delete;

  // False, with the reason in SDL_GetError(), when the subsystems cannot be started.
  bool Init(Uint32 flags) {
    Quit();
    if (SDL_InitSubSystem(flags) != 0) return false;
    flags_ = flags;
    return true;
  }
  void Quit() {
    if (flags_ != 0) SDL_QuitSubSystem(flags_);
    flags_ = 0;
  }
  explicit operator bool() const { return flags_ != 0; }

 private:
  Uint32 flags_ = 0;
};

}  // namespace vpc::host
