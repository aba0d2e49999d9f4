// Scripted keyboards: key presses and releases tied to presented frames.
//
// A script is a list of events `FRAME:+KEY` (press) or `FRAME:-KEY` (release), separated by `;`
// or by line ends; FRAME counts presented frames from 0 and KEY is a host key name (KeyByName,
// key_table.h). Spaces around an event and empty events are ignored.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/hw/keyboard_controller.h"

namespace vpc::host {

struct KeyEvent {
  std::uint64_t frame = 0;
  KeyCode key;
  bool press = true;
  friend bool operator==(const KeyEvent&, const KeyEvent&) = default;
};

struct KeyScript {
  std::vector<KeyEvent> events;  // in frame order; events of one frame in script order
  std::string error;             // empty when the script was good
  bool ok() const { return error.empty(); }
};

// No script a person or a program writes comes near this; a larger file is refused unread.
inline constexpr std::size_t kMaxKeyScriptBytes = 16 << 20;

// Text from the script shows in an error as vpc::Printable makes it: one line, whatever it held.
KeyScript ParseKeyScript(std::string_view text);
// `@path` reads the script from a file, one event a line; anything else is the script itself.
// A path that cannot be read, a directory, or a file over kMaxKeyScriptBytes is refused.
KeyScript LoadKeyScript(std::string_view argument);

}  // namespace vpc::host
