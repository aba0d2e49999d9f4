// One line on the person's terminal that shows how long headless work is getting on.
//
// Only where standard error is a terminal: the line is written there, and written over in place
// (a carriage return, then the new text, padded with spaces over what is left of the old), at
// most kInterval apart and not before kInterval has passed, so a short run shows nothing. It
// says how far the work is (frames, or seconds of sound), the machine time done, how many times
// faster than real time that went, and, when the total is known, about how long is left:
//
//   pageview: frame 4200 of 12000, 1:00.0 machine time, 31.5x real time, 0:08 left
//   hscrender: 42.0 of 120.0 s, 96.3x real time, 0:01 left
//
// Finish (or the destructor, on any other way out) takes the line away again, so that what the
// program says next starts on a clean line. Where standard error is a file or a pipe, nothing at
// all is written: scripts and logs see no trace of it; nor while the program runs as a job in the
// background of its terminal.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "platform/scheduler.h"

namespace vpc::host {

// Where the line goes, and the clock it measures real time on; as they are for a program by
// default.
struct ProgressSetup {
  int fd = 2;
  std::optional<bool> terminal;  // whether `fd` is a terminal; unset: ask the system
  std::function<Nanos()> clock;  // unset: the host's steady clock
};

class Progress {
 public:
  using Setup = ProgressSetup;

  static constexpr Nanos kInterval = 250'000'000;

  // Counts presented frames, `total_frames` of them when known.
  Progress(std::string label, std::optional<std::uint64_t> total_frames, Setup setup = {});
  // Counts seconds of machine time, `total` of them (a render of a known length).
  static Progress Seconds(std::string label, Nanos total, Setup setup = {});
  ~Progress();
  Progress(Progress&& other) noexcept;
  Progress(const Progress&) = delete;
  Progress& operator=(const Progress&) = delete;
  Progress& operator=(Progress&&) = delete;

  // Frame `frame` is done, and with it machine time up to `machine_time`. Costs a clock reading
  // when the line is shown, nothing otherwise.
  void Frame(std::uint64_t frame, Nanos machine_time);
  // Takes the line away for a message of the program's own to start on a clean line; it comes
  // back at the next update.
  void Clear();
  // Takes the line away, if one is shown; nothing more is shown after.
  void Finish();

  bool shown() const { return width_ > 0; }

 private:
  Progress(std::string label, std::optional<std::uint64_t> total_frames, std::optional<Nanos> total_time,
           Setup setup);
  std::string Line(std::uint64_t frame, Nanos machine_time, Nanos elapsed) const;
  // False when the terminal took not all of it: the line is a courtesy, and is given up then.
  bool Write(const std::string& text);
  // Whether the terminal is this process's to write on: a job in the background writes nothing
  // (which, with the terminal's `tostop`, would stop it).
  bool Foreground() const;

  std::string label_;
  std::optional<std::uint64_t> total_frames_;
  std::optional<Nanos> total_time_;  // set: the line counts seconds
  int fd_;
  bool active_;  // a terminal, and not finished
  std::function<Nanos()> clock_;
  Nanos start_ = 0;
  Nanos next_ = 0;  // the earliest moment the line may be written again
  std::size_t width_ = 0;  // of the line on the terminal now; 0: none
};

}  // namespace vpc::host
