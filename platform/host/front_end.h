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

// The front end of that name ("window", "terminal", "none"), or nothing with a one-line reason
// in `error` when this build has no such front end.
std::unique_ptr<FrontEnd> MakeFrontEnd(std::string_view name, const FrontEndSettings& settings, std::string& error);

// Shows nothing; sound, if asked for, has no device to go to.
std::unique_ptr<FrontEnd> MakeHeadlessFrontEnd(const FrontEndSettings& settings);

}  // namespace vpc::host
