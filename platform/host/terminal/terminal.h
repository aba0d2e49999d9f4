// The terminal front end: the VGA picture in the terminal the program was started from.
//
// It takes over the terminal for the run (terminal_takeover.h): the alternate screen, the
// cursor hidden, raw input (no echo, no line editing, Ctrl+C a key like any other), and the
// kitty keyboard protocol when the terminal answers for it. It gives all of that back on every
// way out: the program's end, a second Ctrl+C, SIGQUIT, and a crash (SIGSEGV, SIGBUS, SIGFPE,
// SIGILL, SIGABRT); for these signals it restores the terminal, then lets the signal take its
// course. SIGINT, SIGTERM and SIGHUP end the program the orderly way under the host
// (stop_signals.h), which stops the front end as on any other way out; a second of them
// restores the terminal before the process ends. Used on its own, with nobody handling those
// three, the front end treats them as the others. Whatever the program writes to standard
// output meanwhile is shown after the terminal is back (see host.cpp).
//
// Job control works as in any program in a terminal. Ctrl+Z (which raw input delivers as a key)
// or a SIGTSTP stops the process at the next presented frame: the terminal is given back exactly
// as at the end, then the process stops as SIGTSTP stops it. Once the shell continues it
// (SIGCONT), the front end takes the terminal over again and draws the whole picture anew; the
// machine goes on where it stopped, its real clock having skipped the time stopped (HostNow,
// timing.h), and every key held before is let go of. A SIGCONT after a stop the front end did
// not make (SIGSTOP) takes the terminal over and draws it anew too. Where the process was
// started with SIGTSTP ignored, Ctrl+Z does nothing.
//
// Only cells that changed are written, each frame as one synchronized update, in the colours
// and characters the terminal's environment offers (terminal_screen.h); a resized terminal is
// drawn again in full, and one too small for the screen shows a note of the size it needs
// until it is made larger. Keys are read and decoded by terminal_reader.h; a second Ctrl+C
// within a second is the person's request to break off at once. The host's notes (front_end.h)
// show as a line in the bottom-right corner, over the picture and apart from it.
#pragma once

#include <memory>

#include "platform/host/front_end.h"
#include "platform/host/terminal/terminal_takeover.h"

namespace vpc::host {

// True when standard output is a terminal.
bool TerminalReachable();

// The front end on the process's terminal (standard output, and standard input or else
// /dev/tty for the keys).
std::unique_ptr<FrontEnd> MakeTerminalFrontEnd();
// The same on other descriptors, which must be terminals.
std::unique_ptr<FrontEnd> MakeTerminalFrontEnd(int input_fd, int output_fd);

}  // namespace vpc::host
