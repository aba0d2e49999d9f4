// What the host sees of a running machine: the picture, the time, the keys a person or a script
// presses, and the sound card's output for live sound and recordings.
//
// The host builds a Pc and runs the program on it (host.cpp); past that, the session, the front
// ends, the snapshot and trace writers, live sound and the run's last words on standard output
// work through this view alone. The Pc
// implements it and hands it to its frame sink at every presented frame (pc.h); the frame's
// number comes with it there. When the keys handed over at a frame land (KeyTime) is the same
// for every host, native or in a browser.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string_view>

#include "platform/hw/keyboard_controller.h"
#include "platform/hw/sound_card.h"
#include "platform/hw/vga.h"
#include "platform/scheduler.h"

namespace vpc {

class MachineView {
 public:
  // The VGA as it stands: mode, memories, character generator, DAC, palette and cursor.
  virtual const Vga& video() const = 0;

  // Machine time, and the clock that drives it.
  virtual Nanos now() const = 0;
  virtual ClockKind clock() const = 0;
  // Host time since the machine started (real clock only): how far the machine may run.
  virtual Nanos HostElapsed() const = 0;
  // When the next frame is presented (the start of the next vertical retrace still to come).
  virtual Nanos NextPresentTime() const = 0;

  // A key of the keyboard goes down or up at machine time `when` (now or later).
  virtual void KeyDown(KeyCode key, Nanos when) = 0;
  virtual void KeyUp(KeyCode key, Nanos when) = 0;
  // How many times the program has seen a vertical retrace end: read the input status register
  // without the retrace bit right after a read with it. A program that waits for the retrace
  // once a frame does its frame's work, such as looking at its keys, after each. A machine that
  // does not count them answers 0, as for a program that never waits for the retrace.
  virtual std::uint64_t RetraceEndsSeen() const { return 0; }

  // The sound card: every register write as it reaches the chip, time-stamped, and every
  // rendered sample. Listeners stay for the life of the machine.
  virtual void ListenToRegisters(RegisterListener listener) = 0;
  virtual void ListenToSamples(AudioOutput* output) = 0;

  // The characters the program wrote through the BIOS teletype since the last presented frame,
  // in code page 437 with their controls (CR, LF, BS, BEL): what the screen shows and no frame
  // has, such as the "^C" of a Ctrl-Break just before the program ends. The most recent 4096.
  virtual std::string_view UnshownTeletype() const = 0;

 protected:
  ~MachineView() = default;
};

// When the keys a host hands the machine at presented frame `frame` reach the keyboard: as the
// retrace ends, where a program that waits for it looks next. On the real clock an interrupt
// handler brings the machine up to the host's time, which is already past the start of the
// retrace (waking up takes time, drawing the frame more); a key byte due at the start would make
// a program that waits for the retrace miss its 64 microseconds, and the frame with them.
inline Nanos KeyTime(const MachineView& machine, std::uint64_t frame) {
  return std::max(machine.now(), RetraceEnd(frame));
}

}  // namespace vpc
