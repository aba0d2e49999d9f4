// Front ends: what shows the virtual PC to a person (a window, a terminal) or nothing at all.
// This is what every front end offers the session; which ones there are, and which is chosen,
// is front_end_choice.h's.
//
// A front end only shows pictures and passes on what the person does. The session (session.h)
// drives it once a presented frame: it asks for the person's input first (keys, the host's own
// keys, a request to end, a lost picture), then, when the frame is due and looks different from
// the last one shown, hands over the frame to show (presented_frame.h: its screen, its blink
// phases, and its picture drawn at most once for all who want it). Timing the keys, making up
// releases a front end cannot report, dropping frames when the host falls behind, sound, the
// host's keys and the program's end belong to the session.
//
// The host's own keys (hotkeys.h) are reported as actions, apart from the program's keys: the
// window and the terminal take them and their releases out of what reaches the PC. What the
// session did with one comes back as a short note, shown beside the picture (in the window's
// title, in a corner of the terminal), never in it.
#pragma once

#include <string>
#include <vector>

#include "platform/host/picture/presented_frame.h"
#include "platform/hw/keyboard_controller.h"
#include "platform/scheduler.h"

namespace vpc::host {

// Exit code when the person pressed Ctrl+C twice in a row.
inline constexpr int kInterruptedCode = 130;

struct FrontEndSettings {
  std::string title;         // the program's name
  std::string window_title;  // the window's title (UTF-8); empty: the program's name
  int scale = 0;      // 0: the front end's choice
  bool fullscreen = false;
};

// A key as a front end saw it.
struct InputKey {
  enum class Kind {
    kDown,     // went down (again, while down: nothing new)
    kUp,       // came up
    kPressed,  // went down or repeated, and no release will be reported for it
    kAllUp,    // every key the person holds is let go of (the window lost the keyboard)
  };
  Kind kind = Kind::kDown;
  KeyCode key;
  friend bool operator==(const InputKey&, const InputKey&) = default;
};

// What the host's own keys ask of the host (hotkeys.h).
enum class HostAction {
  kScreenshot,  // the frame as a numbered PNG
  kRecord,      // start or stop a numbered recording
  kPause,       // stop the machine, or let it go on
  kMute,        // sound off or on
  kVolumeDown,
  kVolumeUp,
};

// What the person did since the front end was last asked.
struct FrontEndInput {
  std::vector<InputKey> keys;       // in the order they came
  std::vector<HostAction> actions;  // the host's own keys, in the order they came
  bool redraw = false;              // what was shown is lost (resized, exposed): show the next frame whole
  bool closed = false;              // the person closed the front end: the program ends, exit code 0
  bool interrupted = false;         // Ctrl+C twice: the program ends, kInterruptedCode

  void Clear() {
    keys.clear();
    actions.clear();
    redraw = closed = interrupted = false;
  }
};

class FrontEnd {
 public:
  virtual ~FrontEnd() = default;

  // Gets ready before the program starts: opens the window, or finds the terminal and its
  // settings. False, with a one-line reason in `error`, when it cannot run at all; the
  // terminal is left as it was then.
  virtual bool Open(std::string& error) = 0;
  // After Open, once the session has said on the normal screen what it had to (a notice about
  // the sound): takes the screen over.
  virtual void Start() {}
  // The person's input since the last call; `now` is machine time, the time the session gives
  // the keys (for what a front end times itself, such as a broken-off escape sequence).
  virtual void Poll(Nanos now, FrontEndInput& input) = 0;
  // Shows a presented frame.
  virtual void Show(const PresentedFrame& frame) = 0;
  // Shows a short note of the host's beside the picture until the next one; empty: none.
  virtual void ShowNote(const std::string& /*note*/) {}
  // After the program has ended, whichever way: gives back what Open and Start took.
  virtual void Stop() = 0;

  // True for the front end that shows nothing: no pictures are made for it, and no sound plays.
  virtual bool headless() const { return false; }
};

}  // namespace vpc::host
