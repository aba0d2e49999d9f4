// Front ends: what shows the virtual PC to a person (a window, a terminal) or nothing at all.
//
// The host calls a front end at every presented frame, after it has given that frame's scripted
// keys to the keyboard and before snapshots and trace lines are taken. A front end may feed the
// person's keys to pc.keyboard() there, and may end the program (throw ProgramEnd) when the
// person closes it.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "platform/pc.h"
#include "platform/sound.h"

namespace vpc::host {

struct FrontEndSettings {
  std::string title;  // the program's name
  bool audio = false;
  int scale = 0;  // 0: the front end's choice
  bool fullscreen = false;
};

class FrontEnd : public FrameSink {
 public:
  // Gets ready for `pc` before the program starts: opens the window, readies the terminal,
  // attaches audio. False, with a one-line reason in `error`, when it cannot run at all.
  virtual bool Start(Pc& pc, std::string& error) = 0;
  // After the program has ended, whichever way: gives back what Start took.
  virtual void Stop(Pc& pc) = 0;
};

// When the keys a front end takes at presented frame `frame` reach the keyboard: as the
// retrace ends. On the real clock an interrupt handler brings the machine up to the host's
// time, which is already past the start of the retrace (waking up takes time, drawing the
// frame more); a key byte due at the start would make a program that waits for the retrace
// miss its 64 microseconds, and the frame with them.
Nanos KeyTime(const Pc& pc, std::uint64_t frame);

// The front end of that name ("window", "terminal", "none"), or nothing with a one-line reason
// in `error` when this build has no such front end.
std::unique_ptr<FrontEnd> MakeFrontEnd(std::string_view name, const FrontEndSettings& settings, std::string& error);

// The front end to use when none was named: "window" when a display is reachable, else
// "terminal" when standard output is a terminal, else nothing.
std::string ChooseFrontEnd();

// Shows nothing; sound, if asked for, has no device to go to.
std::unique_ptr<FrontEnd> MakeHeadlessFrontEnd(const FrontEndSettings& settings);

}  // namespace vpc::host
