// What the window does past SDL on an X display, where SDL alone would leave it wrong: its
// place as the X server sees it, covering the display without a window manager, and a title in
// UTF-8 in any locale. Each does nothing, and says so, for a window that is not an X window
// (Wayland, SDL's display-less drivers). Xlib's header, whose macros have common names, is
// included here only.
#pragma once

#include <SDL.h>

#include <string>

namespace vpc::host {

// The X server's own idea of an X window's place and size. SDL keeps one of its own, which
// runs ahead of the server's when nobody answers a request for full screen. False when the
// window is not an X window.
bool X11WindowRect(SDL_Window* window, SDL_Rect& rect);

// Moves an X window over `rect` and raises it, past SDL: for when no window manager does.
void X11Cover(SDL_Window* window, const SDL_Rect& rect);

// Names an X window `title` (UTF-8) for the window manager, in place of SDL. SDL converts a
// title for X through the process's locale, and these programs leave theirs the C locale: there
// Xlib takes the bytes of anything past ASCII for Latin-1 characters and has no converter to
// UTF-8, so SDL would write WM_NAME garbled, leave _NET_WM_NAME, the name window managers show,
// as it was, and lose a little memory in the failed conversion. Here both come from the UTF-8
// itself, in any locale: _NET_WM_NAME in UTF-8, and WM_NAME, for window managers that read only
// that, as plain text where the title is ASCII, else in UTF-8 too. False, doing nothing, for a
// window that is not an X window.
bool X11SetTitle(SDL_Window* window, const std::string& title);

}  // namespace vpc::host
