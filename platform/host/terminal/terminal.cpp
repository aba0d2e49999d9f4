#include "platform/host/terminal/terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <vector>

#include "platform/host/stop_signals.h"
#include "platform/host/terminal/terminal_keys.h"
#include "platform/host/terminal/terminal_screen.h"

namespace vpc::host {
namespace {

// How long a terminal may take to answer the start-up questions.
constexpr int kAnswerTimeoutMs = 300;
// An escape sequence broken off for this long will not be finished: a lone Esc was the key.
constexpr Nanos kEscapeWait = 25'000'000;

constexpr int kExitSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};

// The signals the host ends a program on the orderly way (stop_signals.h). The terminal takes
// them over only where nobody handles or ignores them (a front end used on its own).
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
// Job control: a SIGTSTP to stop (the front end stops the process itself, once the terminal is
// given back), and a SIGCONT after a stop.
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

class TerminalFrontEnd : public FrontEnd {
 public:
  TerminalFrontEnd(int input_fd, int output_fd) : input_fd_(input_fd), output_fd_(output_fd) {}
  ~TerminalFrontEnd() override { Leave(); }

  bool Open(std::string& error) override {
    if (!::isatty(output_fd_)) {
      error = "standard output is not a terminal: use --video=window or --video=none";
      return false;
    }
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
    const TerminalLook look = LookFromEnvironment();
    canvas_.set_look(look);
    glyphs_.set_ascii(!look.utf8);
    return true;
  }

  void Start() override {
    raw_ = saved_;
    raw_.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
    raw_.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    raw_.c_cc[VMIN] = 0;  // reads return at once, with what there is
    raw_.c_cc[VTIME] = 0;
    ::tcsetattr(tty_, TCSAFLUSH, &raw_);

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

    kitty_ = AskForKeyboardProtocol();
    keys_.set_protocol(kitty_);
    const std::string leave = LeaveSequence(kitty_);
    g_restore.armed = false;
    std::memcpy(g_restore.bytes.data(), leave.data(), leave.size());
    g_restore.length = leave.size();
    g_restore.armed = true;
    const std::string enter = EnterSequence(kitty_);
    WriteFully(output_fd_, enter.data(), enter.size());
    Resize();
  }

  void Poll(Nanos now, FrontEndInput& input) override {
    if (g_continued.exchange(false)) {
      // Stopped and continued by someone else (SIGSTOP): the shell had the terminal meanwhile,
      // with settings of its own.
      const std::string again = LeaveSequence(kitty_) + EnterSequence(kitty_);
      ::tcsetattr(tty_, TCSANOW, &raw_);
      WriteFully(output_fd_, again.data(), again.size());
      Resize();
      input.redraw = true;
    }
    bool stop = g_stop_asked.exchange(false);
    if (input_fd_ >= 0) {
      char buffer[256];
      for (;;) {
        // Only what is there: under settings not the front end's (a line at a time, for the
        // moment a stop and continue leave them so) a read would wait.
        pollfd ready{input_fd_, POLLIN, 0};
        if (::poll(&ready, 1, 0) <= 0) break;
        const ssize_t n = ::read(input_fd_, buffer, sizeof buffer);
        if (n <= 0) break;
        input_.Feed(std::string_view(buffer, static_cast<std::size_t>(n)), events_);
        waiting_since_ = now;
      }
      if (input_.waiting() && now - waiting_since_ >= kEscapeWait) input_.Idle(events_);
    }
    for (const TermEvent& event : events_) {
      const TerminalKeys::Request request = keys_.Handle(event, now, input);
      if (request == TerminalKeys::Request::kBreakOff) {
        input.interrupted = true;
        break;
      }
      if (request == TerminalKeys::Request::kStop) stop = true;
    }
    events_.clear();
    if (stop && !input.interrupted && job_control_) {
      StopProcess();
      input.redraw = true;
    }
    if (g_resized.exchange(false)) {
      Resize();
      input.redraw = true;
    }
  }

  void Show(const Picture& picture) override {
    const Vga& vga = picture.vga;
    if (!vga.graphics_mode()) glyphs_.Update(vga.font(), vga.char_height);
    ComposeScreen(vga, picture.blink_on, picture.cursor_on, glyphs_, canvas_);
    Flush();
  }

  void ShowNote(const std::string& note) override {
    canvas_.set_note(note);
    Flush();
  }

  void Stop() override { Leave(); }

 private:
  // Brings the terminal up to the canvas, as one synchronized update.
  void Flush() {
    out_.clear();
    out_ += "\x1b[?2026h";  // terminals that know it show the whole update at once
    const std::size_t start = out_.size();
    canvas_.Flush(out_);
    if (out_.size() == start) return;
    out_ += "\x1b[?2026l";
    WriteFully(output_fd_, out_.data(), out_.size());
  }

  // Asks whether the terminal speaks the kitty keyboard protocol (CSI ? u), followed by a
  // question every terminal answers (CSI c), so that silence about the first is an answer too.
  bool AskForKeyboardProtocol() {
    if (input_fd_ < 0) return false;
    static constexpr char kQuestions[] = "\x1b[?u\x1b[c";
    WriteFully(output_fd_, kQuestions, sizeof kQuestions - 1);
    bool flags = false;
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::milliseconds(kAnswerTimeoutMs);
    std::vector<TermEvent> events;
    for (;;) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(give_up - std::chrono::steady_clock::now());
      if (left.count() <= 0) break;
      pollfd p{input_fd_, POLLIN, 0};
      if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
      char buffer[256];
      const ssize_t n = ::read(input_fd_, buffer, sizeof buffer);
      if (n <= 0) break;
      events.clear();
      input_.Feed(std::string_view(buffer, static_cast<std::size_t>(n)), events);
      bool answered = false;
      for (const TermEvent& event : events) {
        if (event.kind == TermEvent::Kind::kKeyboardFlags) flags = true;
        if (event.kind == TermEvent::Kind::kDeviceAttributes) answered = true;
        // Keys typed meanwhile are kept for the first frame.
        if (event.kind != TermEvent::Kind::kKeyboardFlags && event.kind != TermEvent::Kind::kDeviceAttributes) {
          events_.push_back(event);
        }
      }
      if (answered) break;
    }
    return flags;
  }

  // Gives the terminal back exactly as at the end, stops the process as SIGTSTP does, and once
  // it is continued takes the terminal over again, to be drawn anew. The time stopped is left out
  // of the host's clock (timing.h), so that the machine goes on where it stopped.
  void StopProcess() {
    RestoreTerminal();
    const Nanos stopped_at = HostNow();
    struct sigaction ours {};
    struct sigaction usual {};
    usual.sa_handler = SIG_DFL;
    sigemptyset(&usual.sa_mask);
    ::sigaction(SIGTSTP, &usual, &ours);
    // Here the process stops, until the shell continues it (where nobody could, in an orphaned
    // process group, the signal is dropped and the run goes on at once).
    ::raise(SIGTSTP);
    ::sigaction(SIGTSTP, &ours, nullptr);
    SkipHostTime(HostNow() - stopped_at);
    g_continued = false;

    ::tcsetattr(tty_, TCSAFLUSH, &raw_);
    g_restore.armed = true;
    const std::string enter = EnterSequence(kitty_);
    WriteFully(output_fd_, enter.data(), enter.size());
    Resize();
  }

  void Resize() {
    winsize size{};
    int columns = 80, rows = 25;
    if (::ioctl(output_fd_, TIOCGWINSZ, &size) == 0 && size.ws_col > 0 && size.ws_row > 0) {
      columns = size.ws_col;
      rows = size.ws_row;
    }
    canvas_.Resize(columns, rows);
  }

  void Leave() {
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

  int input_fd_;
  int output_fd_;
  bool owns_input_ = false;
  int tty_ = -1;  // where the terminal's settings are taken and given back
  termios saved_{};
  termios raw_{};  // the settings while the front end has the terminal
  bool handlers_ = false;
  bool job_control_ = false;  // the process may stop (SIGTSTP is not ignored)
  std::array<struct sigaction, std::size(kExitSignals)> old_actions_{};
  std::array<bool, std::size(kExitSignals)> taken_{};
  struct sigaction old_resize_ {};
  struct sigaction old_stop_ {};
  struct sigaction old_continue_ {};
  bool kitty_ = false;
  TerminalInput input_;
  TerminalKeys keys_;
  std::vector<TermEvent> events_;
  Nanos waiting_since_ = 0;
  TerminalCanvas canvas_;
  GlyphMap glyphs_;
  std::string out_;
};

}  // namespace

bool TerminalReachable() { return ::isatty(STDOUT_FILENO) == 1; }

std::unique_ptr<FrontEnd> MakeTerminalFrontEnd() { return MakeTerminalFrontEnd(STDIN_FILENO, STDOUT_FILENO); }

std::unique_ptr<FrontEnd> MakeTerminalFrontEnd(int input_fd, int output_fd) {
  return std::make_unique<TerminalFrontEnd>(input_fd, output_fd);
}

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

}  // namespace vpc::host
