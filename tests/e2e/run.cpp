/*
 * Runs a program in a child process in three ways. RunBinary forks with stdin, stdout and stderr
 * on pipes, and serves all three in one poll loop until both outputs close or time runs out.
 * Background forks, or uses forkpty, and keeps the pid and the read ends so a test can signal,
 * read and wait later; TerminalRun adds typing, resizing and reading modes on the terminal side.
 * Background::ReadSome is the only reader that fills drawn_ and err_, and ReadErrUntil, Wait,
 * Watch and WaitFor all loop on it with short timeouts. OutputFolder hands out fresh folders under
 * a per-process root that OutputRoot removes at exit unless a test failed.
 */
#include "tests/e2e/run.h"

#include <fstream>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <thread>

namespace e2e {
namespace {

// Resets to -1, so a second call on the same variable, as at the end of RunBinary, closes nothing
// twice.
void CloseFd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

// The folder of this process's output folders. It goes when the process ends, unless a test
// failed; a process forked from this one has a folder of its own.
class OutputRoot {
 public:
  ~OutputRoot() {
    // A forked child that never called Path still holds the parent's pid here, so its exit leaves
    // the parent's folder alone.
    if (pid_ != ::getpid()) return;
    if (testing::UnitTest::GetInstance()->Failed()) {
      std::fprintf(stderr, "the test files are kept in %s\n", path_.c_str());
      return;
    }
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  const std::filesystem::path& Path() {
    // The root is recomputed per process: a forked child that asks gets korventa-e2e-<its own
    // pid>, which the folder test checks.
    if (pid_ != ::getpid()) {
      pid_ = ::getpid();
      path_ = std::filesystem::temp_directory_path() / ("korventa-e2e-" + std::to_string(pid_));
    }
    return path_;
  }

 private:
  pid_t pid_ = -1;
  std::filesystem::path path_;
};

}  // namespace

RunResult RunBinary(const std::string& path, const std::vector<std::string>& args, std::chrono::milliseconds limit,
              std::string_view input) {
  RunResult result;
  int in[2], out[2], err[2];
  // O_CLOEXEC drops the child's unused pipe ends at execv; the dup2 copies on 0, 1 and 2 do not
  // carry the flag.
  if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) {
    result.err = "cannot make pipes";
    return result;
  }
  // The argument vector is built before fork, so the child does no more than dup2, execv and
  // _exit.
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(path.c_str()));
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);

  // If execv fails, the child leaves with 127 through _exit, which skips static destructors such
  // as OutputRoot's.
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(in[0], STDIN_FILENO);
    ::dup2(out[1], STDOUT_FILENO);
    ::dup2(err[1], STDERR_FILENO);
    ::execv(path.c_str(), argv.data());
    ::_exit(127);
  }
  ::close(in[0]);
  ::close(out[1]);
  ::close(err[1]);
  // The parent has closed the child's ends, so a read returns 0 once the child side is closed.
  int to_child = in[1], from_out = out[0], from_err = err[0];
  if (pid < 0) {
    CloseFd(to_child);
    CloseFd(from_out);
    CloseFd(from_err);
    result.err = "cannot start " + path;
    return result;
  }
  ::fcntl(to_child, F_SETFL, O_NONBLOCK);
  // With no input, the child reads end of file at once.
  if (input.empty()) CloseFd(to_child);

  // Input, output and error are served together, so a child that fills one pipe never stalls.
  const auto deadline = std::chrono::steady_clock::now() + limit;
  std::size_t fed = 0;
  char buffer[65536];
  // The loop ends when both outputs reach end of file, not when the child exits.
  while (from_out >= 0 || from_err >= 0) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    // After SIGKILL, the waitpid below reaps the child, and exit_code becomes 128 + 9 = 137.
    if (left.count() <= 0) {
      ::kill(pid, SIGKILL);
      result.timed_out = true;
      break;
    }
    // A closed descriptor is -1 here, and poll skips it with revents 0.
    pollfd fds[3] = {{from_out, POLLIN, 0}, {from_err, POLLIN, 0}, {to_child, POLLOUT, 0}};
    // The wait is capped at 1000 ms, so the deadline is checked at least once a second; EINTR just
    // loops again.
    if (::poll(fds, 3, static_cast<int>(std::min<long long>(left.count(), 1000))) < 0 && errno != EINTR) break;
    for (int i = 0; i < 2; ++i) {
      int& fd = i == 0 ? from_out : from_err;
      // POLLHUP counts too: the read then returns 0 and closes the descriptor.
      if (fd < 0 || fds[i].revents == 0) continue;
      const ssize_t n = ::read(fd, buffer, sizeof buffer);
      if (n > 0) {
        (i == 0 ? result.out : result.err).append(buffer, static_cast<std::size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        CloseFd(fd);
      }
    }
    if (to_child >= 0 && fds[2].revents != 0) {
      // Partial writes advance fed; for example, 300000 bytes go in as many pipe-sized pieces.
      const ssize_t n = ::write(to_child, input.data() + fed, input.size() - fed);
      if (n > 0) fed += static_cast<std::size_t>(n);
      // A write error other than EAGAIN or EINTR, such as a child that has closed its input, stops
      // feeding.
      if (n < 0 && errno != EAGAIN && errno != EINTR) CloseFd(to_child);
      if (fed == input.size()) CloseFd(to_child);
    }
  }
  CloseFd(to_child);
  CloseFd(from_out);
  CloseFd(from_err);

  int status = 0;
  // waitpid is retried only on EINTR.
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(status)) {
    result.exit_code = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    // Mirrors the shell: a death by SIGTERM reports 143.
    result.exit_code = 128 + WTERMSIG(status);
  }
  return result;
}

// Returns empty for an unknown name, or when the file is missing or cannot be checked.
std::string ProgramPath(std::string_view name) {
  std::string path;
  if (name == "pageview") path = KORVENTA_PROGRAM_pageview;
  if (name == "burstad") path = KORVENTA_PROGRAM_burstad;
  std::error_code error;
  return std::filesystem::is_regular_file(path, error) ? path : std::string();
}

std::string OutputFolder(std::string_view test_name) {
  // A function-local static, so its destructor runs at program exit, when Failed() covers every
  // test.
  static OutputRoot root;
  const std::filesystem::path folder = root.Path() / std::string(test_name);
  // An earlier folder of the same name is emptied first; with no error_code, a failure throws.
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  return folder.string();
}

// Each line gives one frame, found by substring search rather than JSON parsing. A missing key
// leaves its default, and text that stoi or stod cannot read throws. For example, "dac0":[12,...]
// reads 12.
std::vector<TraceFrame> ReadTrace(const std::string& path) {
  std::vector<TraceFrame> frames;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) {
    TraceFrame f;
    if (auto at = line.find("\"dac0\":["); at != std::string::npos) f.dac0 = std::stoi(line.substr(at + 8));
    if (auto at = line.find("\"t\":"); at != std::string::npos) f.t = std::stod(line.substr(at + 4));
    if (auto at = line.find("\"cells\":\""); at != std::string::npos) f.cells = line.substr(at + 9, 8000);
    frames.push_back(f);
  }
  return frames;
}

Background::Background(const std::string& path, const std::vector<std::string>& args, const Environment& environment)
    : Background(path, args, environment, std::nullopt) {}

Background::Background(const std::string& path, const std::vector<std::string>& args, const Environment& environment,
                       std::optional<Pty> pty) {
  int err[2] = {-1, -1};
  // Without a pty, stderr always gets its own pipe; on a pty only when asked, otherwise it shares
  // the terminal.
  const bool err_apart = !pty || pty->err_apart;
  // If the pipe cannot be made, pid_ stays -1 and started() is false.
  if (err_apart && ::pipe2(err, O_CLOEXEC) != 0) return;
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(path.c_str()));
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);

  if (pty) {
    winsize size{};
    size.ws_col = static_cast<unsigned short>(pty->columns);
    size.ws_row = static_cast<unsigned short>(pty->rows);
    // forkpty puts the child on the new terminal as fds 0, 1 and 2, at this size, and stores the
    // other side in terminal_.
    pid_ = ::forkpty(&terminal_, nullptr, nullptr, &size);
  } else {
    pid_ = ::fork();
  }
  if (pid_ == 0) {
    if (!pty) {
      // The /dev/null descriptor is close-on-exec, so only its copies on 0 and 1 survive execv.
      const int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
      ::dup2(null, STDIN_FILENO);
      ::dup2(null, STDOUT_FILENO);
    }
    if (err_apart) ::dup2(err[1], STDERR_FILENO);
    // Signals as a shell leaves them, whatever the test program was started with.
    for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) ::signal(signal, SIG_DFL);
    sigset_t none;
    // The signal mask survives execv as well, so it is emptied to unblock every signal.
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    // A nullptr value removes the variable.
    for (const auto& [name, value] : environment) {
      if (value != nullptr) {
        ::setenv(name, value, 1);
      } else {
        ::unsetenv(name);
      }
    }
    ::execv(path.c_str(), argv.data());
    ::_exit(127);
  }
  if (err_apart) {
    ::close(err[1]);
    // The write end was closed above, so end of file shows once the child side is closed.
    err_pipe_ = err[0];
  }
  if (terminal_ >= 0) {
    ::fcntl(terminal_, F_SETFD, FD_CLOEXEC);  // not handed on to programs started after this one
    terminal_open_ = true;
  }
}

Background::~Background() {
  // Kills and reaps only an unreaped child, leaving no zombie.
  if (pid_ > 0 && !ended_) {
    ::kill(pid_, SIGKILL);
    while (::waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
    }
  }
  CloseFd(terminal_);
  CloseFd(err_pipe_);
}

void Background::Signal(int number) const {
  if (pid_ > 0 && !ended_) ::kill(pid_, number);
}

bool Background::ReadSome(int timeout_ms) {
  pollfd fds[2];
  nfds_t count = 0;
  // Only sources still open are polled; once none are left, the result is false.
  if (terminal_open_) fds[count++] = {terminal_, POLLIN, 0};
  if (err_pipe_ >= 0) fds[count++] = {err_pipe_, POLLIN, 0};
  if (count == 0) return false;
  // A timeout or a failed poll still reports true, since the sources stay open.
  if (::poll(fds, count, timeout_ms) <= 0) return true;
  for (nfds_t i = 0; i < count; ++i) {
    if (fds[i].revents == 0) continue;
    const bool terminal = fds[i].fd == terminal_;
    char buffer[65536];
    const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
    if (n > 0) {
      (terminal ? drawn_ : err_).append(buffer, static_cast<std::size_t>(n));
    } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
      // Closed on the program's side (a pseudo-terminal says so with EIO): nothing more comes.
      if (terminal) {
        // terminal_ stays open, because Resize, Modes and WriteToTerminal still use it; the
        // destructor closes it.
        terminal_open_ = false;
      } else {
        CloseFd(err_pipe_);
      }
    }
  }
  // drawn_ keeps the question forever, so answered_ limits the reply to one.
  if (answers_ && !answered_ && drawn_.find("\x1b[c") != std::string::npos) {
    answered_ = true;
    WriteToTerminal("\x1b[?62;22c");
  }
  return terminal_open_ || err_pipe_ >= 0;
}

void Background::WriteToTerminal(std::string_view bytes) {
  // A short write records a test failure and is not retried.
  EXPECT_EQ(::write(terminal_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
}

bool Background::ReadErrUntil(std::string_view text, std::chrono::milliseconds limit) {
  const auto give_up = std::chrono::steady_clock::now() + limit;
  while (err_.find(text) == std::string::npos) {
    // Also gives up once ReadSome reports that both sources have closed.
    if (std::chrono::steady_clock::now() > give_up || !ReadSome(20)) return false;
  }
  return true;
}

int Background::Wait(std::chrono::milliseconds limit) {
  if (pid_ <= 0) return -1;
  const auto give_up = std::chrono::steady_clock::now() + limit;
  while (!ended_) {
    int status = 0;
    // WNOHANG lets the loop keep reading, so a child blocked on a full terminal can still finish.
    const pid_t done = ::waitpid(pid_, &status, WNOHANG);
    if (done == pid_) {
      ended_ = true;
      // A signal death gives -1; the terminal test expects this after kill -TERM.
      exit_code_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      break;
    }
    if (done < 0 && errno != EINTR) {
      ended_ = true;  // not a child of this process (any longer): nothing to wait for or to kill
      return -1;
    }
    if (std::chrono::steady_clock::now() > give_up) return -1;
    // Its side closed: it is on its way out.
    if (!ReadSome(20)) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // What it wrote before its end; a program it left running could keep its side open.
  const auto drained = std::max(give_up, std::chrono::steady_clock::now() + std::chrono::seconds(5));
  while (ReadSome(20) && std::chrono::steady_clock::now() < drained) {
  }
  // A second call skips the loop and returns the stored code.
  return exit_code_;
}

TerminalRun::TerminalRun(const std::string& path, const std::vector<std::string>& args, const Terminal& terminal)
    : Background(path, args, terminal.environment, Pty{terminal.columns, terminal.rows, terminal.err_apart}) {
  // Set after the child starts; this is enough because only ReadSome acts on it.
  answers_ = terminal.classic_answer;
}

void TerminalRun::Type(std::string_view bytes) { WriteToTerminal(bytes); }

// Setting the size on this side sends SIGWINCH to the program's foreground process group.
void TerminalRun::Resize(int columns, int rows) {
  winsize size{};
  size.ws_col = static_cast<unsigned short>(columns);
  size.ws_row = static_cast<unsigned short>(rows);
  ::ioctl(terminal_, TIOCSWINSZ, &size);
}

// tcgetattr on this side reports the line modes the program set on its side.
termios TerminalRun::Modes() const {
  termios modes{};
  ::tcgetattr(terminal_, &modes);
  return modes;
}

void TerminalRun::Watch(std::chrono::milliseconds time) {
  const auto until = std::chrono::steady_clock::now() + time;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
    if (left.count() <= 0) return;
    if (!ReadSome(static_cast<int>(left.count()))) std::this_thread::sleep_for(left);
  }
}

bool TerminalRun::WaitFor(std::string_view text, std::size_t from, std::chrono::milliseconds limit) {
  const auto until = std::chrono::steady_clock::now() + limit;
  // from lets a caller ignore text drawn before a point, such as the size before a resize.
  while (drawn_.find(text, from) == std::string::npos) {
    // Checks once more, because the last ReadSome may have brought the text just as it closed.
    if (std::chrono::steady_clock::now() >= until || !ReadSome(100))
      return drawn_.find(text, from) != std::string::npos;
  }
  return true;
}

}  // namespace e2e
