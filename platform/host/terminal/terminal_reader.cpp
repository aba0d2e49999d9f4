/*
 * Reads the terminal's input without waiting, decodes it with a TerminalInput and turns each event
 * into session input through a TerminalKeys. AskForKeyboardProtocol runs once at start-up and
 * switches keys_ to the protocol when the terminal answers the flags question. Read is called each
 * frame: it drains what is readable, releases a lone Esc after kEscapeWait, and handles every
 * event gathered, including keys typed during the start-up exchange that were kept in events_.
 */
#include "platform/host/terminal/terminal_reader.h"

#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <string_view>

#include "platform/host/terminal/terminal_takeover.h"

namespace vpc::host {

bool TerminalReader::AskForKeyboardProtocol(int output_fd) {
  if (fd_ < 0) return false;
  static constexpr char kQuestions[] = "\x1b[?u\x1b[c";
  // Both questions in one write; the length leaves out the closing NUL.
  WriteFully(output_fd, kQuestions, sizeof kQuestions - 1);
  bool flags = false;
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::milliseconds(kAnswerTimeoutMs);
  std::vector<TermEvent> events;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(give_up - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    pollfd p{fd_, POLLIN, 0};
    // A timeout or a poll error ends the wait; the flags answer, if it came, still counts.
    if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
    char buffer[256];
    const ssize_t n = ::read(fd_, buffer, sizeof buffer);
    if (n <= 0) break;
    events.clear();
    decoder_.Feed(std::string_view(buffer, static_cast<std::size_t>(n)), events);
    bool answered = false;
    for (const TermEvent& event : events) {
      if (event.kind == TermEvent::Kind::kKeyboardFlags) flags = true;
      if (event.kind == TermEvent::Kind::kDeviceAttributes) answered = true;
      // Keys typed meanwhile are kept for the first frame.
      if (event.kind != TermEvent::Kind::kKeyboardFlags && event.kind != TermEvent::Kind::kDeviceAttributes) {
        events_.push_back(event);
      }
    }
    // The device attributes answer comes after any flags answer, so it ends the wait early.
    if (answered) break;
  }
  keys_.set_protocol(flags);
  return flags;
}

bool TerminalReader::Read(Nanos now, FrontEndInput& input) {
  bool stop = false;
  if (fd_ >= 0) {
    char buffer[256];
    for (;;) {
      // Only what is there: under settings not the front end's (a line at a time, for the
      // moment a stop and continue leave them so) a read would wait.
      pollfd ready{fd_, POLLIN, 0};
      // A zero timeout: only bytes already there are read.
      if (::poll(&ready, 1, 0) <= 0) break;
      const ssize_t n = ::read(fd_, buffer, sizeof buffer);
      if (n <= 0) break;
      decoder_.Feed(std::string_view(buffer, static_cast<std::size_t>(n)), events_);
      // Reset on each read, so kEscapeWait counts from the last bytes that came.
      waiting_since_ = now;
    }
    // For example, an ESC read at one frame followed by 25 ms of silence becomes the Esc key at
    // this frame.
    if (decoder_.waiting() && now - waiting_since_ >= kEscapeWait) decoder_.Idle(events_);
  }
  for (const TermEvent& event : events_) {
    const TerminalKeys::Request request = keys_.Handle(event, now, input);
    if (request == TerminalKeys::Request::kBreakOff) {
      input.interrupted = true;
      // Events after a break-off are dropped by the clear below.
      break;
    }
    if (request == TerminalKeys::Request::kStop) stop = true;
  }
  events_.clear();
  return stop;
}

}  // namespace vpc::host
