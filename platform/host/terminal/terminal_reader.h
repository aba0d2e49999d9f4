// The person's input in the terminal front end: what the terminal sends, read as it comes,
// decoded (TerminalInput) and turned into the session's keys (TerminalKeys, terminal_keys.h).
//
// Reads never wait: only what is there is taken, under any terminal settings. A sequence the
// terminal broke off is finished by the next read, or taken as the keys it stands for
// (a lone Esc) once kEscapeWait has passed without it.
#pragma once

#include <vector>

#include "platform/host/front_end.h"
#include "platform/host/terminal/terminal_keys.h"
#include "platform/scheduler.h"

namespace vpc::host {

class TerminalReader {
 public:
  // An escape sequence broken off for this long will not be finished: a lone Esc was the key.
  static constexpr Nanos kEscapeWait = 25'000'000;
  // How long a terminal may take to answer the start-up questions.
  static constexpr int kAnswerTimeoutMs = 300;

  // Reads from `fd`; -1: there are no keys to read.
  void set_fd(int fd) { fd_ = fd; }

  // Asks the terminal on `output_fd` whether it speaks the kitty keyboard protocol (CSI ? u),
  // followed by a question every terminal answers (CSI c), so that silence about the first is
  // an answer too; waits up to kAnswerTimeoutMs. Keys typed meanwhile are kept for the first
  // Read. With the protocol, keys come up as the terminal reports their releases.
  bool AskForKeyboardProtocol(int output_fd);

  // The input since the last call, at machine time `now`: keys and the host's actions appended
  // to `input`, and `input.interrupted` on the request to break off (Ctrl+C twice). True when
  // the person asked to stop the process (Ctrl+Z).
  bool Read(Nanos now, FrontEndInput& input);

 private:
  int fd_ = -1;
  TerminalInput decoder_;
  TerminalKeys keys_;
  std::vector<TermEvent> events_;
  Nanos waiting_since_ = 0;
};

}  // namespace vpc::host
