// What the host's tests share: running a small test program through the host as its command
// line would, and a machine to hand the session and the key relay in place of a whole Pc.
#pragma once

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/host/host.h"
#include "platform/hw/keyboard_controller.h"
#include "platform/hw/vga.h"
#include "platform/machine_view.h"

namespace vpc::host {

// An environment variable set (or unset, for nullptr) for one test, and put back after it.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value != nullptr) {
      ::setenv(name, value, 1);
    } else {
      ::unsetenv(name);
    }
  }
  ~ScopedEnv() {
    if (old_) {
      ::setenv(name_, old_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  const char* name_;
  std::optional<std::string> old_;
};

inline const ProgramInfo kTestProgram{"testprog", "C:\\TEST\\TESTPROG.EXE", "A program for the host's tests.", ""};

// RunProgram with argv[0] "testprog" and `args` after it.
inline int RunWith(std::vector<std::string> args, const std::function<void(Pc&)>& program) {
  args.insert(args.begin(), "testprog");
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  return RunProgram(static_cast<int>(args.size()), argv.data(), kTestProgram, program);
}

// A machine view over a VGA and a keyboard of its own, with the time as the test sets it.
class FakeMachine : public MachineView {
 public:
  Vga vga;
  KeyboardController keyboard;
  Nanos time = 0;
  ClockKind clock_kind = ClockKind::kVirtual;
  Nanos host_elapsed = 0;
  Nanos next_present = 0;

  const Vga& video() const override { return vga; }
  Nanos now() const override { return time; }
  ClockKind clock() const override { return clock_kind; }
  Nanos HostElapsed() const override { return host_elapsed; }
  Nanos NextPresentTime() const override { return next_present; }
  void KeyDown(KeyCode key, Nanos when) override { keyboard.KeyDown(key, when); }
  void KeyUp(KeyCode key, Nanos when) override { keyboard.KeyUp(key, when); }
  std::vector<RegisterListener> register_listeners;  // called by the test, as the card would
  std::string teletype;

  void ListenToRegisters(RegisterListener listener) override { register_listeners.push_back(std::move(listener)); }
  void ListenToSamples(AudioOutput*) override {}
  std::string_view UnshownTeletype() const override { return teletype; }
};

// Runs `body` in a child process whose files may grow to no more than `bytes` (a write past that
// fails with "File too large", as on a full disk) and returns what it wrote to stderr, or a line
// saying how the child ended when it did not end well.
inline std::string StderrWithFileLimit(rlim_t bytes, const std::function<void()>& body) {
  int out[2];
  if (::pipe(out) != 0) return "no pipe";
  const pid_t child = ::fork();
  if (child < 0) return "no child";
  if (child == 0) {
    ::close(out[0]);
    ::dup2(out[1], STDERR_FILENO);
    ::close(out[1]);
    std::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{bytes, bytes};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    body();
    ::_exit(0);
  }
  ::close(out[1]);
  std::string text;
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(out[0], buffer, sizeof buffer);
    if (n > 0) {
      text.append(buffer, static_cast<std::size_t>(n));
    } else if (n == 0 || errno != EINTR) {
      break;
    }
  }
  ::close(out[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) text += "child ended with status " + std::to_string(status);
  return text;
}

}  // namespace vpc::host
