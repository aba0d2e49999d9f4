#include "platform/host/terminal/terminal_takeover.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>

#include "platform/host/stop_signals.h"

namespace vpc::host {
namespace {

// The signals the host ends a program on the orderly way (stop_signals.h). The takeover takes
// them only where nobody handles or ignores them (a front end used on its own).
bool LeftToTheHost(int number, const struct sigaction& current) {
  return (number == SIGINT || number == SIGTERM || number == SIGHUP) && current.sa_handler != SIG_DFL;
}

// What the signal handlers need to give the terminal back. A process has one terminal, so
// this is the one state shared with them; everything in it is set before `armed`.
struct Restore {
  std::atomic<bool> armed{false};
  int output_fd = -1;
  int tty_fd = -1;
  termios saved{};
  std::array<char, 64> bytes{};
  std::size_t length = 0;
};
Restore g_restore;
std::atomic<bool> g_resized{false};
// Job control: a SIGTSTP to stop (the process stops itself, once the terminal is given back),
// and a SIGCONT after a stop.
std::atomic<bool> g_stop_asked{false};
std::atomic<bool> g_continued{false};

// Async-signal-safe: write(2) and tcsetattr(3) only.
void RestoreTerminal() {
  if (!g_restore.armed.exchange(false)) return;
  const int saved_errno = errno;
  WriteFully(g_restore.output_fd, g_restore.bytes.data(), g_restore.length);
  // Keys typed into the program, and late answers, are not the shell's.
  ::tcsetattr(g_restore.tty_fd, TCSAFLUSH, &g_restore.saved);
  errno = saved_errno;
}

void OnExitSignal(int number) {
  RestoreTerminal();
  // The handler was installed to run once: raising the signal again takes its usual course.
  std::raise(number);
}

void OnResize(int) { g_resized = true; }
void OnStopAsked(int) { g_stop_asked = true; }
void OnContinued(int) { g_continued = true; }

// Installs `handler` for `number` with `flags`, keeping what was there in `old`.
void Install(int number, void (*handler)(int), int flags, struct sigaction& old) {
  struct sigaction action {};
  action.sa_handler = handler;
  action.sa_flags = flags;
  sigemptyset(&action.sa_mask);
  ::sigaction(number, &action, &old);
}

}  // namespace

void WriteFully(int fd, const char* data, std::size_t length) {
  while (length > 0) {
    const ssize_t n = ::write(fd, data, length);
    if (n > 0) {
      data += n;
      length -= static_cast<std::size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      return;  // the terminal is gone
    }
  }
}

std::string EnterSequence(bool kitty) {
  // The alternate screen (saving the cursor), the cursor hidden, plain colours, a clear
  // screen; then the keyboard flags, which the alternate screen keeps apart from the main one.
  std::string s = "\x1b[?1049h\x1b[?25l\x1b[0m\x1b[2J";
  if (kitty) s += "\x1b[>" + std::to_string(kKittyFlags) + "u";
  return s;
}

std::string LeaveSequence(bool kitty) {
  // Any update under way finished, the keyboard flags popped while still on the alternate
  // screen, plain colours, the cursor shown, the main screen back with its cursor.
  std::string s = "\x1b[?2026l";
  if (kitty) s += "\x1b[<u";
  s += "\x1b[0m\x1b[?25h\x1b[?1049l";
  return s;
}

bool TerminalTakeover::Open(std::string& error) {
  if (g_restore.armed) {
    error = "the terminal is already in use";
    return false;
  }
  if (!::isatty(input_fd_)) {
    input_fd_ = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    owns_input_ = input_fd_ >= 0;
  }
  tty_ = input_fd_ >= 0 ? input_fd_ : output_fd_;
  if (::tcgetattr(tty_, &saved_) != 0) {
    error = std::string("cannot set up the terminal: ") + std::strerror(errno);
    return false;
  }
  return true;
}

bool TerminalTakeover::TakeInput(std::string& error) {
  raw_ = saved_;
  raw_.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
  raw_.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  raw_.c_cc[VMIN] = 0;  // reads return at once, with what there is
  raw_.c_cc[VTIME] = 0;
  const bool raw = ::tcsetattr(tty_, TCSAFLUSH, &raw_) == 0;
  if (!raw) error = std::string("cannot set up the terminal: ") + std::strerror(errno);

  g_restore.output_fd = output_fd_;
  g_restore.tty_fd = tty_;
  g_restore.saved = saved_;
  g_restore.length = 0;
  g_restore.armed = true;  // from here on the saved settings come back whatever happens
  for (std::size_t i = 0; i < std::size(kExitSignals); ++i) {
    ::sigaction(kExitSignals[i], nullptr, &old_actions_[i]);
    taken_[i] = !LeftToTheHost(kExitSignals[i], old_actions_[i]);
    if (!taken_[i]) continue;
    struct sigaction action {};
    action.sa_handler = &OnExitSignal;
    action.sa_flags = static_cast<int>(SA_RESETHAND | SA_NODEFER);
    sigemptyset(&action.sa_mask);
    ::sigaction(kExitSignals[i], &action, nullptr);
  }
  // A second signal to end while the host ends the program ends the process at once.
  SetImmediateExitHook(&RestoreTerminal);
  Install(SIGWINCH, &OnResize, 0, old_resize_);
  // Stopping stays out of reach where the process was started with SIGTSTP ignored (no job
  // control to continue it).
  g_stop_asked = false;
  g_continued = false;
  ::sigaction(SIGTSTP, nullptr, &old_stop_);
  job_control_ = old_stop_.sa_handler != SIG_IGN;
  // Calls under way (the host writing its outputs) go on through a stop; the machine's waits
  // look at the clock again anyway.
  if (job_control_) Install(SIGTSTP, &OnStopAsked, SA_RESTART, old_stop_);
  Install(SIGCONT, &OnContinued, SA_RESTART, old_continue_);
  handlers_ = true;
  return raw;
}

void TerminalTakeover::EnterScreen(std::string enter, std::string_view leave) {
  g_restore.armed = false;
  g_restore.length = std::min(leave.size(), g_restore.bytes.size());
  std::copy_n(leave.begin(), g_restore.length, g_restore.bytes.begin());
  g_restore.armed = true;
  enter_ = std::move(enter);
  WriteFully(output_fd_, enter_.data(), enter_.size());
}

bool TerminalTakeover::Resized() { return g_resized.exchange(false); }
bool TerminalTakeover::StopAsked() { return g_stop_asked.exchange(false); }
bool TerminalTakeover::Continued() { return g_continued.exchange(false); }

bool TerminalTakeover::Suspend() {
  if (!handlers_ || !job_control_) return false;
  g_stop_asked = false;  // this stop is the one asked for
  RestoreTerminal();
  struct sigaction ours {};
  struct sigaction usual {};
  usual.sa_handler = SIG_DFL;
  sigemptyset(&usual.sa_mask);
  ::sigaction(SIGTSTP, &usual, &ours);
  // Here the process stops, until the shell continues it (where nobody could, in an orphaned
  // process group, the signal is dropped and the run goes on at once).
  ::raise(SIGTSTP);
  ::sigaction(SIGTSTP, &ours, nullptr);
  g_continued = false;

  ::tcsetattr(tty_, TCSAFLUSH, &raw_);
  g_restore.armed = true;
  WriteFully(output_fd_, enter_.data(), enter_.size());
  return true;
}

void TerminalTakeover::Retake() {
  // The shell had the terminal meanwhile, with settings of its own.
  const std::string again = std::string(g_restore.bytes.data(), g_restore.length) + enter_;
  ::tcsetattr(tty_, TCSANOW, &raw_);
  WriteFully(output_fd_, again.data(), again.size());
}

void TerminalTakeover::Leave() {
  RestoreTerminal();
  if (handlers_) {
    SetImmediateExitHook(nullptr);
    for (std::size_t i = 0; i < std::size(kExitSignals); ++i) {
      if (taken_[i]) ::sigaction(kExitSignals[i], &old_actions_[i], nullptr);
    }
    ::sigaction(SIGWINCH, &old_resize_, nullptr);
    if (job_control_) ::sigaction(SIGTSTP, &old_stop_, nullptr);
    ::sigaction(SIGCONT, &old_continue_, nullptr);
    handlers_ = false;
  }
  if (owns_input_) ::close(input_fd_);
  owns_input_ = false;
}

}  // namespace vpc::host
