// The session: everything the host does while a program runs, at each presented frame, for
// whichever front end shows it.
//
// At a presented frame, in this order: a signal to end (SIGINT, SIGTERM, SIGHUP: the program
// ends with 128 + its number; stop_signals.h), the frame limit (--max-frames ends the program,
// exit code 124), the scripted keys of the frame (--keys), the person's input from the front
// end (a request to end: closing the window ends the program with 0, Ctrl+C twice with 130, in
// silence; the host's actions, below; keys), the limit of an unattended run (below), the
// picture (shown when the frame is due and looks different from the last one shown), the
// snapshots and the trace line of the frame (outputs.h), then a pause the person asked for. A
// signal that wakes the machine from a wait between frames ends the program there and then.
// The frame is made once (PresentedFrames, presented_frame.h), the same for the front end, the
// screenshot and the outputs: its picture is drawn at most once, and whether it changed is
// found out only while a front end shows pictures or a recording runs.
//
// A run on the virtual clock with no --max-frames has nobody to end it once its key script is
// used up: after kUnattendedLimit of machine time with no key, scripted or pressed, it stops
// with exit code 124 and a line on stderr saying so. --max-frames=0 lifts every limit.
//
// Sound through the host's audio device belongs to the session too: it plays with a window or
// terminal on the real clock, when asked for, from the program's first write to the sound card
// on; a program that never plays opens no device and hears no notice about sound. Notices go to
// stderr at once, or once the terminal is given back when the picture fills it. A headless run
// shows how it is getting on in one line on stderr where that is a terminal (progress.h).
//
// So do the host's own keys (hotkeys.h), which a front end reports as actions with the person's
// input and the session carries out there and then, each with a note beside the picture for
// kNoteTime ("screenshot pageview-0001.png", "volume 60%"):
//
// - A screenshot is the frame being presented, drawn as --snapshot draws it, in a new numbered
//   PNG in the current folder. One that fails says why in its note and on stderr.
// - A recording starts and stops through the outputs (outputs.h), in a new numbered file.
// - A pause stops the machine at the frame being presented, once that frame is on show: the
//   session holds on to it, asking the front end for input every kPausePoll and sleeping
//   between, so the picture stays, the window can be resized or closed, Ctrl+C and a signal end
//   the program, and the host's keys still work, until the pause key comes again. The note
//   "paused" stays all the while, and the sound pauses. The time paused is left out of the
//   host's clock (SkipHostTime, timing.h), so the machine goes on where it stopped instead of
//   racing to catch up. Keys pressed while paused never reach the program, and every key held
//   before is let go of as it goes on.
// - Sound off and on, and the volume in steps of a tenth, as the live sound allows; the volume
//   is kept for a device opened later.
// Times the front end is given for its own timing go on through a pause, and do not go back
// after it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/host/front_end.h"
#include "platform/host/hotkeys.h"
#include "platform/host/audio/live_audio.h"
#include "platform/host/options.h"
#include "platform/host/capture/outputs.h"
#include "platform/host/picture/presented_frame.h"
#include "platform/host/progress.h"
#include "platform/pc.h"

namespace vpc::host {

inline constexpr int kStoppedByFrameLimit = 124;
// Ten minutes of machine time.
inline constexpr Nanos kUnattendedLimit = 600'000'000'000;

// The person's keys on their way to the keyboard, with the releases a front end cannot report
// made up by one rule:
//
// - A key that goes down and comes up within one frame's input (a tap shorter than a frame,
//   such as a program typing for the person makes) stays down until the next frame, so that a
//   program looking at its keys once a frame sees it.
// - A key pressed with no release to come (a classic terminal's key) is a tap: it goes down for
//   one frame's input and comes up with the next, so that a program stepping once a frame for a
//   key held steps once. A terminal repeats a key held down, first after its repeat delay
//   (a quarter of a second to a second), then every 25 to 80 ms; no repeat comes sooner than
//   the delay after the press. So a press of the same key is a repeat when it comes within
//   kRepeatGap of the last press, and that press was a repeat or came kRepeatDelayMin to
//   kRepeatDelayMax after the one before it (the first repeat, after the delay). A repeat holds
//   the key down for one and a half times the gap (within kRepeatHoldMin..kRepeatHoldMax), so
//   that a key held down stays down, and a key let go of comes up within a tenth of a second of
//   its last repeat. Every other press is a tap: the first repeat itself, and presses that come
//   in quick succession with none of them after a delay (a person tapping fast), each one frame
//   down. A press that comes up to kRepeatDelayMin late after a repeat (a busy terminal, a
//   remote link) is a tap that the next repeat holds again. Modifier keys pressed with a key
//   come up after it; a press of another key ends the holds of the keys before it, as the
//   terminal repeats only the last key pressed.
class KeyRelay {
 public:
  static constexpr Nanos kRepeatGap = 100'000'000;
  static constexpr Nanos kRepeatHoldMin = 50'000'000;
  static constexpr Nanos kRepeatHoldMax = 85'000'000;
  // The shortest and longest delay before a terminal's first repeat, with room for lateness.
  static constexpr Nanos kRepeatDelayMin = 200'000'000;
  static constexpr Nanos kRepeatDelayMax = 1'200'000'000;

  // One frame's input at machine time `now`: the releases held back from the last frame and
  // the holds that have run out first, then `keys` in order.
  void Frame(const std::vector<InputKey>& keys, Nanos now, MachineView& machine);

 private:
  struct Held {
    KeyCode key;
    Nanos until;  // comes up at the first frame from this time on
    Nanos last_press;
    bool down;        // false: up again, kept for the time of its last press
    bool repeating;   // the last press was a repeat
    bool may_repeat;  // the last press may have been the first repeat: the next soon one is one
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

// The host's time as the session keeps it while the machine is paused and for its notes:
// HostNow, a sleep, and SkipHostTime (timing.h). Tests give the session a clock of their own.
class HostClock {
 public:
  virtual ~HostClock() = default;
  virtual Nanos Now();
  virtual void Sleep(Nanos duration);
  // Leaves `paused` out of the host's clock from now on.
  virtual void Skip(Nanos paused);
};

class Session : public FrameSink {
 public:
  // How long a note of the host's shows, and how often the front end is asked for input while
  // the machine is paused.
  static constexpr Nanos kNoteTime = 1'000'000'000;
  static constexpr Nanos kPausePoll = 25'000'000;

  // `title` is the program's name, for notices and the names of screenshots and recordings;
  // everything referred to outlives the session.
  Session(const HostOptions& options, std::string title, FrontEnd& front_end, Outputs& outputs);

  // In place of the host's clock (it outlives the session).
  void set_clock(HostClock& clock) { clock_ = &clock; }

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
  // Whether the front end is shown presented frame `frame`: it looks different from the last
  // one shown, and no other frame is due already.
  bool FrameShown(const MachineView& machine, const PresentedFrame& frame);
  // The program wrote to the sound card for the first time, at machine time `when`.
  void StartSound(MachineView& machine, Nanos when);
  void Notice(const std::string& line);
  // The front end's input, at time `now` for its own timing.
  void Poll(Nanos now);
  // Carries out the host's actions of the input at presented frame `frame`; true when one of
  // them asks to pause or to go on.
  bool Act(const PresentedFrame& frame);
  void Screenshot(const PresentedFrame& frame);
  void ToggleRecording();
  void SetSound(double volume, bool muted);
  // Holds the machine at presented frame `frame` until the person lets it go on.
  void Pause(MachineView& machine, const PresentedFrame& frame, Nanos key_time);
  void ShowPicture(const PresentedFrame& frame);
  // A note of the host's for kNoteTime; UpdateNote shows the one due at host time `now`.
  void Note(std::string note);
  void UpdateNote(Nanos now);

  const HostOptions& options_;
  std::string title_;
  FrontEnd& front_end_;
  Outputs& outputs_;
  std::size_t next_key_ = 0;
  Nanos last_key_time_ = 0;  // of the last key, scripted or pressed, for the unattended limit
  FrontEndInput input_;
  KeyRelay keys_;
  PresentedFrames frames_;
  bool unshown_change_ = false;  // the front end has not shown the screen as it stands
  LiveAudio audio_;
  std::optional<Progress> progress_;  // headless runs, where stderr is a terminal
  bool hold_notices_ = false;
  std::vector<std::string> held_notices_;

  HostClock host_clock_;
  HostClock* clock_ = &host_clock_;
  CaptureNames captures_;
  std::string recording_;  // the file being recorded to, or empty
  double volume_ = 1.0;
  bool muted_ = false;
  bool paused_ = false;
  Nanos paused_total_ = 0;  // host time spent paused, which front-end times go on through
  std::string note_;        // the last note, shown until note_until_ (host time)
  Nanos note_until_ = 0;
  std::string shown_note_;  // what the front end shows
};

}  // namespace vpc::host
