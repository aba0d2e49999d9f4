// The keys the host takes for itself in a window or a terminal, and the numbered files they make.
//
// They are chosen so that no key a program reads is lost: Ctrl with F5 to F10 (never with Alt,
// which switches consoles on some systems), and Pause without Ctrl where a keyboard reports it
// (with Ctrl it is the PC's Ctrl-Break):
//
//   Ctrl+F5   a screenshot: the frame as --snapshot writes it, to PROGRAM-NNNN.png
//   Ctrl+F6   start or stop recording to PROGRAM-NNNN.mp4
//   Ctrl+F7   pause the machine, or let it go on (Pause too)
//   Ctrl+F8   sound off or on
//   Ctrl+F9   volume down a step
//   Ctrl+F10  volume up a step
//
// A front end reports such a key as an action (front_end.h) and keeps it, its release and its
// repeats from the PC; a modifier the front end makes up for a key (a classic terminal's Ctrl)
// is left out with it. Screenshots and recordings are numbered in one sequence, in the current
// folder: each takes the first number from where the run got to (1 at first) that no file of
// either kind has. A screenshot is created only where no file is; a recording is started under a
// name that no file had a moment before (outputs.h creates it).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "platform/host/capture/file.h"
#include "platform/host/front_end.h"
#include "platform/hw/keyboard_controller.h"

namespace vpc::host {

// The host's action for `key` pressed with `modifiers` (kShiftBit | kAltBit | kCtrlBit), or
// nothing for a key that is the program's.
std::optional<HostAction> HotkeyAction(KeyCode key, std::uint8_t modifiers);

// True for the actions a key held down repeats (the volume steps); the others happen once a press.
bool RepeatsWhenHeld(HostAction action);

// The numbered files of one program: PROGRAM-NNNN.png and PROGRAM-NNNN.mp4, NNNN at least four
// digits.
class CaptureNames {
 public:
  // Numbers higher than this are not looked for: the folder is taken as full.
  static constexpr int kLastNumber = 99999;

  explicit CaptureNames(std::string program) : program_(std::move(program)) {}

  // Creates the next PROGRAM-NNNN.png, refusing any file that is there, and opens it for
  // writing; its name goes to `path`. Empty, with the reason in `error`, when none can be made.
  File CreatePicture(std::string& path, std::string& error);
  // The next PROGRAM-NNNN.mp4 that no file has, for a recording to be created under; empty,
  // with the reason in `error`, when there is none.
  std::string NextRecording(std::string& error);

  std::string Name(int number, std::string_view extension) const;

 private:
  // Whether a file of either kind has `number`.
  bool Taken(int number) const;

  std::string program_;
  int next_ = 1;
};

}  // namespace vpc::host
