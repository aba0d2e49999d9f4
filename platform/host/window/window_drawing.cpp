#include "platform/host/window/window_drawing.h"

#include <cstring>
#include <string_view>

namespace vpc::host {
namespace {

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

}  // namespace

std::unique_ptr<WindowDrawing> MakeWindowDrawing(SDL_Window* window) {
  SdlPtr<SDL_Renderer> renderer(SDL_CreateRenderer(window, -1, SDL_RENDERER_PRESENTVSYNC));
  if (renderer == nullptr) renderer.reset(SDL_CreateRenderer(window, -1, 0));
  if (renderer == nullptr) return nullptr;
  if (!EmulatedGraphics(renderer.get())) return MakeGpuDrawing(std::move(renderer));
  renderer.reset();
  SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");  // the window system's own pixels
  if (SDL_GetWindowSurface(window) == nullptr) return nullptr;
  return MakeCpuDrawing(window);
}

}  // namespace vpc::host
