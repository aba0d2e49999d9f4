// The terminal front end: the VGA picture in the terminal the program was started from.
//
// It takes over the terminal for the run: the alternate screen, the cursor hidden, raw input
// (no echo, no line editing, Ctrl+C a key like any other), and the kitty keyboard protocol when
// the terminal answers for it. It gives all of that back on every way out: the program's end,
// a second Ctrl+C, SIGINT, SIGTERM, SIGHUP and SIGQUIT, and a crash (SIGSEGV, SIGBUS, SIGFPE,
// SIGILL, SIGABRT); for a signal it restores the terminal, then lets the signal take its
// course. Whatever the program writes to standard output meanwhile is shown after the
// terminal is back (see host.cpp).
//
// Only cells that changed are written, in 24-bit colour, each frame as one synchronized
// update; a resized terminal is drawn again in full. Keys are decoded by terminal_keys.h; a
// second Ctrl+C within a second is the person's request to break off at once.
#pragma once

#include <memory>
#include <string>

#include "platform/host/front_end.h"

namespace vpc::host {

// The progressive enhancement flags asked of a kitty protocol terminal: disambiguated keys
// (1), press, repeat and release events (2), and every key as an escape code (8), so that the
// modifier keys and the plain character keys report their releases too.
inline constexpr int kKittyFlags = 1 | 2 | 8;

// True when standard output is a terminal.
bool TerminalReachable();

// The front end on the process's terminal (standard output, and standard input or else
// /dev/tty for the keys).
std::unique_ptr<FrontEnd> MakeTerminalFrontEnd();
// The same on other descriptors, which must be terminals.
std::unique_ptr<FrontEnd> MakeTerminalFrontEnd(int input_fd, int output_fd);

// What is written to take the terminal over, and to give it back in the state it was found.
std::string EnterSequence(bool kitty);
std::string LeaveSequence(bool kitty);

}  // namespace vpc::host
