/*
 * Each function reaches the X display and window id through SDL_GetWindowWMInfo and calls Xlib
 * directly, returning early when the window's subsystem is not X11. X11WindowRect reads the place
 * and size the server holds, X11Cover moves, raises and waits for the server, and X11SetTitle
 * writes both name properties straight from the UTF-8 bytes.
 */
#include "platform/host/window/x11.h"

#include <algorithm>

// Last: Xlib's header defines macros with common names.
#include <SDL_syswm.h>

namespace vpc::host {

bool X11WindowRect(SDL_Window* window, SDL_Rect& rect) {
  SDL_SysWMinfo info;
  // SDL_GetWindowWMInfo requires the caller's SDL version filled in first, and fails without it.
  SDL_VERSION(&info.version);
  if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return false;
  ::Display* display = info.info.x11.display;
  XWindowAttributes attributes{};
  if (XGetWindowAttributes(display, info.info.x11.window, &attributes) == 0) return false;
  ::Window child = 0;
  int x = 0, y = 0;
  // The attributes give the size, but the position relative to the parent; translating the origin
  // to the root window gives the place on the screen.
  XTranslateCoordinates(display, info.info.x11.window, XDefaultRootWindow(display), 0, 0, &x, &y, &child);
  rect = {x, y, attributes.width, attributes.height};
  return true;
}

void X11Cover(SDL_Window* window, const SDL_Rect& rect) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return;
  ::Display* display = info.info.x11.display;
  XMoveResizeWindow(display, info.info.x11.window, rect.x, rect.y, static_cast<unsigned int>(rect.w),
                    static_cast<unsigned int>(rect.h));
  XRaiseWindow(display, info.info.x11.window);
  // XSync waits until the server has carried out the move and raise, so a later X11WindowRect
  // reads the new place.
  XSync(display, 0);
}

bool X11SetTitle(SDL_Window* window, const std::string& title) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return false;
  ::Display* display = info.info.x11.display;
  // Passing 0 for only_if_exists makes the server create the atom when it does not exist yet.
  const ::Atom utf8 = XInternAtom(display, "UTF8_STRING", 0);
  const bool ascii =
      std::all_of(title.begin(), title.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  const auto* bytes = reinterpret_cast<const unsigned char*>(title.data());
  const int length = static_cast<int>(title.size());
  XChangeProperty(display, info.info.x11.window, XInternAtom(display, "_NET_WM_NAME", 0), utf8, 8, PropModeReplace,
                  bytes, length);
  // XA_STRING is Latin-1, so it is used only when every byte is below 0x80, where ASCII and
  // Latin-1 agree.
  XChangeProperty(display, info.info.x11.window, XA_WM_NAME, ascii ? XA_STRING : utf8, 8, PropModeReplace, bytes,
                  length);
  // Flushing sends both property changes without waiting for the server's reply.
  XFlush(display);
  return true;
}

}  // namespace vpc::host
