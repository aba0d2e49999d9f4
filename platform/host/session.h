// The session: everything the host does while a program runs, at each presented frame, for
// whichever front end shows it.
//
// At a presented frame, in this order: a signal to end (SIGINT, SIGTERM, SIGHUP: the program
// ends with 128 + its number; stop_signals.h), the frame limit (--max-frames ends the program,
// exit code 124), the scripted keys of the frame (--keys), the person's input from the front
// end (keys, and a request to end: closing the window ends the program with 0, Ctrl+C twice
// with 130, in silence), the limit of an unattended run (below), the picture (shown when the
// frame is due and looks different from the last one shown), then the snapshots and the trace
// line of the frame (outputs.h). A signal that wakes the machine from a wait between frames
// ends the program there and then.
//
// A run on the virtual clock with no --max-frames has nobody to end it once its key script is
// used up: after kUnattendedLimit of machine time with no key, scripted or pressed, it stops
// with exit code 124 and a line on stderr saying so. --max-frames=0 lifts every limit.
//
// Sound through the host's audio device belongs to the session too: it plays with a window or
// terminal on the real clock, when asked for, from the program's first write to the sound card
// on; a program that never plays opens no device and hears no notice about sound. Notices go to
// stderr at once, or once the terminal is given back when the picture fills it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/host/frame_watch.h"
#include "platform/host/front_end.h"
#include "platform/host/live_audio.h"
#include "platform/host/options.h"
#include "platform/host/outputs.h"
#include "platform/pc.h"

namespace vpc::host {

inline constexpr int kStoppedByFrameLimit = 124;
// Ten minutes of machine time.
inline constexpr Nanos kUnattendedLimit = 600'000'000'000;

// When the keys a front end reports at presented frame `frame` reach the keyboard: as the
// retrace ends. On the real clock an interrupt handler brings the machine up to the host's
// time, which is already past the start of the retrace (waking up takes time, drawing the
// frame more); a key byte due at the start would make a program that waits for the retrace
// miss its 64 microseconds, and the frame with them.
Nanos KeyTime(const MachineView& machine, std::uint64_t frame);

// The person's keys on their way to the keyboard, with the releases a front end cannot report
// made up by one rule:
//
// - A key that goes down and comes up within one frame's input (a tap shorter than a frame,
//   such as a program typing for the person makes) stays down until the next frame, so that a
//   program looking at its keys once a frame sees it.
// - A key pressed with no release to come (a classic terminal's key) is a tap: it goes down for
//   one frame's input and comes up with the next, so that a program stepping once a frame for a
//   key held steps once. A terminal repeats a key held down, first after its repeat delay
//   (a quarter to over half a second), then every 25 to 50 ms. A press of the same key within
//   kRepeatGap of the last is such a repeat: it holds the key down for one and a half times the
//   gap (within kRepeatHoldMin..kRepeatHoldMax), so that a key held down stays down, and a key
//   let go of comes up within a tenth of a second of its last repeat. A press that comes later
//   (the first repeat, or a second tap) is a tap again. Modifier keys pressed with a key come
//   up after it; a press of another key ends the holds of the keys before it, as the terminal
//   repeats only the last key pressed.
class KeyRelay {
 public:
  static constexpr Nanos kRepeatGap = 100'000'000;
  static constexpr Nanos kRepeatHoldMin = 50'000'000;
  static constexpr Nanos kRepeatHoldMax = 85'000'000;

  // One frame's input at machine time `now`: the releases held back from the last frame and
  // the holds that have run out first, then `keys` in order.
  void Frame(const std::vector<InputKey>& keys, Nanos now, MachineView& machine);

 private:
  struct Held {
    KeyCode key;
    Nanos until;       // comes up at the first frame from this time on
    Nanos last_press;
    bool down;         // false: up again, kept for the time of its last press
  };
  void Down(KeyCode key, Nanos now, MachineView& machine);
  void Up(KeyCode key, Nanos now, MachineView& machine);
  void Pressed(KeyCode key, Nanos now, MachineView& machine);
  void EndHolds(KeyCode except, Nanos now, MachineView& machine);
  void AllUp(Nanos now, MachineView& machine);
  void Expire(Nanos now, MachineView& machine);

  std::vector<KeyCode> down_;           // down, their release to be reported
  std::vector<KeyCode> pressed_now_;    // went down in this frame's input
  std::vector<KeyCode> late_releases_;  // came up in the frame they went down in: for the next
  std::vector<Held> held_;              // pressed with no release to come
  std::uint8_t modifiers_now_ = 0;      // modifier keys pressed since the last other key pressed
};

class Session : public FrameSink {
 public:
  // `title` is the program's name, for notices; everything referred to outlives the session.
  Session(const HostOptions& options, std::string title, FrontEnd& front_end, Outputs& outputs);

  // Before the program starts: opens the front end, starts listening for the program's first
  // sound, then lets the front end take the screen. False, with a one-line reason in `error`,
  // when the front end cannot run.
  bool Start(MachineView& machine, std::string& error);
  void Present(MachineView& machine, std::uint64_t frame) override;
  void Woken(MachineView& machine) override;
  // After the program has ended, whichever way: lets the sound play out to the machine's
  // present, gives the front end back, then says what was held back for it.
  void Stop(MachineView& machine);

 private:
  [[noreturn]] void End(int code);
  bool FrameShown(const MachineView& machine, std::uint64_t frame);
  // The program wrote to the sound card for the first time, at machine time `when`.
  void StartSound(MachineView& machine, Nanos when);
  void Notice(const std::string& line);

  const HostOptions& options_;
  std::string title_;
  FrontEnd& front_end_;
  Outputs& outputs_;
  std::size_t next_key_ = 0;
  Nanos last_key_time_ = 0;  // of the last key, scripted or pressed, for the unattended limit
  FrontEndInput input_;
  KeyRelay keys_;
  FrameWatch watch_;
  LiveAudio audio_;
  bool hold_notices_ = false;
  std::vector<std::string> held_notices_;
};

}  // namespace vpc::host
