// Taking over the terminal for a full-screen view, and giving it back as it was on every way
// out: the terminal front end (terminal.h) and hscrender --play both do it this way.
//
// Taken over, the terminal has raw input (no echo, no line editing, Ctrl+C and Ctrl+Z keys
// like any other, reads that return at once) and the screen its user writes (EnterSequence: the
// alternate screen, the cursor hidden). It is given back, settings and screen, on every way
// out: Leave, the destructor, and the signals that end a process, SIGQUIT and the crashes
// (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT) as well as SIGINT, SIGTERM and SIGHUP; for these
// it restores the terminal, then lets the signal take its course. Where the host ends a program
// the orderly way on SIGINT, SIGTERM and SIGHUP (stop_signals.h), they are left to it, and a
// second of them restores the terminal before the process ends.
//
// Job control works as in any program in a terminal. A SIGTSTP is noted (StopAsked); on it, or
// on Ctrl+Z (which raw input delivers as a key), Suspend gives the terminal back exactly as at
// the end, stops the process as SIGTSTP stops it, and once the shell continues it takes the
// terminal over again.
// A SIGCONT after a stop it did not make (SIGSTOP) is noted too (Continued): the shell had the
// terminal meanwhile, and Retake takes it over again. Where the process was started with
// SIGTSTP ignored, nothing stops it. A change of the terminal's size is noted (Resized).
//
// A process has one terminal: one takeover at a time.
#pragma once

#include <termios.h>

#include <array>
#include <csignal>
#include <cstddef>
#include <string>
#include <string_view>

namespace vpc::host {

// The progressive enhancement flags asked of a kitty protocol terminal: disambiguated keys
// (1), press, repeat and release events (2), and every key as an escape code (8), so that the
// modifier keys and the plain character keys report their releases too.
inline constexpr int kKittyFlags = 1 | 2 | 8;

// Writes all of `data` to `fd`, going on after interruptions by signals; stops quietly where the
// terminal is gone. Async-signal-safe (write(2) only): signal handlers give terminals back with it.
void WriteFully(int fd, const char* data, std::size_t length);

// What is written to take the terminal's screen over, and to give it back in the state it was
// found; with `kitty`, the kitty keyboard protocol's flags pushed and popped too.
std::string EnterSequence(bool kitty);
std::string LeaveSequence(bool kitty);

class TerminalTakeover {
 public:
  // The terminal on `output_fd`, its keys from `input_fd` (or /dev/tty where that is no
  // terminal).
  TerminalTakeover(int input_fd, int output_fd) : input_fd_(input_fd), output_fd_(output_fd) {}
  ~TerminalTakeover() { Leave(); }
  TerminalTakeover(const TerminalTakeover&) = delete;
  TerminalTakeover& operator=(const TerminalTakeover&) = delete;

  // Finds the terminal and its settings, changing nothing. False, with a one-line reason in
  // `error`, when there is none to take.
  bool Open(std::string& error);
  // Raw input, and the handlers that give the terminal back on every way out. The screen stays
  // as it is until EnterScreen, so that questions to the terminal can be asked first. False,
  // with the reason in `error`, when the terminal refused raw input (the handlers are in place
  // all the same).
  bool TakeInput(std::string& error);
  // Writes `enter` (EnterSequence and what else the screen needs), and keeps `leave` to write
  // on every way out (at most 64 bytes).
  void EnterScreen(std::string enter, std::string_view leave);

  // Where the keys come from (-1: nowhere), and where the screen goes.
  int input_fd() const { return input_fd_; }
  int output_fd() const { return output_fd_; }

  // What the signals asked since the last call.
  static bool Resized();
  static bool StopAsked();
  static bool Continued();

  // Gives the terminal back exactly as at the end and stops the process as SIGTSTP does; once
  // it is continued takes the terminal over again (to be drawn anew). False, doing nothing,
  // where the process was started with SIGTSTP ignored (no job control to continue it).
  bool Suspend();
  // Continued after a stop not its own: takes the settings and the screen again.
  void Retake();
  // Gives back everything it took: the terminal's settings and screen, the signal handlers and
  // /dev/tty.
  void Leave();

 private:
  static constexpr int kExitSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};

  int input_fd_;
  int output_fd_;
  bool owns_input_ = false;
  int tty_ = -1;  // where the terminal's settings are taken and given back
  termios saved_{};
  termios raw_{};  // the settings while taken over
  std::string enter_;
  bool handlers_ = false;
  bool job_control_ = false;  // the process may stop (SIGTSTP is not ignored)
  std::array<struct sigaction, std::size(kExitSignals)> old_actions_{};
  std::array<bool, std::size(kExitSignals)> taken_{};
  struct sigaction old_resize_ {};
  struct sigaction old_stop_ {};
  struct sigaction old_continue_ {};
};

}  // namespace vpc::host
