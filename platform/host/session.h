// The session: everything the host does while a program runs, at each presented frame, for
// whichever front end shows it.
//
// At a presented frame, in this order: the frame limit (--max-frames ends the program, exit
// code 124), the scripted keys of the frame (--keys), the person's input from the front end
// (keys, and a request to end: closing the window ends the program with 0, Ctrl+C twice with
// 130, in silence), the picture (shown when the frame is due and looks different from the last
// one shown), then the snapshots and the trace line of the frame (outputs.h). Sound through the
// host's audio device belongs to the session too: it plays with a window or terminal on the
// real clock, when asked for.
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
// - A key pressed with no release to come (a classic terminal's key) is held for kFirstHold;
//   each repeat of it holds it for one and a half times the gap between repeats (within
//   kRepeatHoldMin..kRepeatHoldMax), so that a key held down stays down, and a key let go of
//   comes up shortly after its last repeat. Modifier keys pressed with it come up after it.
class KeyRelay {
 public:
  static constexpr Nanos kFirstHold = 120'000'000;
  static constexpr Nanos kRepeatHoldMin = 60'000'000;
  static constexpr Nanos kRepeatHoldMax = 250'000'000;

  // One frame's input at machine time `now`: the releases held back from the last frame first,
  // then `keys` in order, then the holds that have run out.
  void Frame(const std::vector<InputKey>& keys, Nanos now, MachineView& machine);

 private:
  struct Held {
    KeyCode key;
    Nanos until;
    Nanos last_press;
  };
  void Down(KeyCode key, Nanos now, MachineView& machine);
  void Up(KeyCode key, Nanos now, MachineView& machine);
  void Hold(KeyCode key, Nanos now, MachineView& machine);
  void AllUp(Nanos now, MachineView& machine);
  void Expire(Nanos now, MachineView& machine);

  std::vector<KeyCode> down_;           // down, their release to be reported
  std::vector<KeyCode> pressed_now_;    // went down in this frame's input
  std::vector<KeyCode> late_releases_;  // came up in the frame they went down in: for the next
  std::vector<Held> held_;              // down with no release to come
};

class Session : public FrameSink {
 public:
  // `title` is the program's name, for notices; everything referred to outlives the session.
  Session(const HostOptions& options, std::string title, FrontEnd& front_end, Outputs& outputs);

  // Before the program starts: opens the front end, then the sound, then lets the front end
  // take the screen. False, with a one-line reason in `error`, when the front end cannot run.
  bool Start(MachineView& machine, std::string& error);
  void Present(MachineView& machine, std::uint64_t frame) override;
  // After the program has ended, whichever way: lets the sound play out to the machine's
  // present, then gives the front end back.
  void Stop(MachineView& machine);

 private:
  [[noreturn]] void End(int code);
  bool FrameShown(const MachineView& machine, std::uint64_t frame);

  const HostOptions& options_;
  std::string title_;
  FrontEnd& front_end_;
  Outputs& outputs_;
  std::size_t next_key_ = 0;
  FrontEndInput input_;
  KeyRelay keys_;
  FrameWatch watch_;
  LiveAudio audio_;
};

}  // namespace vpc::host
