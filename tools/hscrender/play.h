// hscrender --play: a module through the audio device, with a live view of it in the terminal.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace hscrender {

// Plays `module` (read and checked as a module already) until the person quits; `name` is
// shown in the view. Returns the exit code: 0 after q or Esc, 2 when standard input or output
// is no terminal, 1 when no audio device can be had or the terminal fails, 128 + the signal's
// number after SIGINT, SIGTERM or SIGHUP (and 130 after Ctrl+C). Every message is one line on
// standard error, written once the terminal is given back.
int Play(const std::string& name, std::vector<std::uint8_t> module);

}  // namespace hscrender
