#include "platform/host/stop_signals.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>

namespace vpc::host {
namespace {

constexpr std::array<int, 3> kStopSignals = {SIGINT, SIGTERM, SIGHUP};

// What the handler reaches; set before the handlers are installed, reset after they are put back.
std::atomic<int> g_signal{0};
std::atomic<int> g_wake_write{-1};
std::atomic<void (*)()> g_immediate_exit{nullptr};
int g_wake_read = -1;
std::array<struct sigaction, kStopSignals.size()> g_old_actions{};
std::array<bool, kStopSignals.size()> g_installed{};

// Async-signal-safe: atomics, write(2), sigaction(2) and raise(3) only.
void OnStopSignal(int number) {
  const int saved_errno = errno;
  int none = 0;
  if (g_signal.compare_exchange_strong(none, number)) {
    const int fd = g_wake_write.load();
    if (fd >= 0) {
      const char byte = 1;
      [[maybe_unused]] const ssize_t n = ::write(fd, &byte, 1);  // a full pipe is readable already
    }
    errno = saved_errno;
    return;
  }
  // The program is being ended already: the person wants it over now.
  if (void (*hook)() = g_immediate_exit.load()) hook();
  struct sigaction fallback {};
  fallback.sa_handler = SIG_DFL;
  sigemptyset(&fallback.sa_mask);
  ::sigaction(number, &fallback, nullptr);
  // Blocked while this handler runs; delivered, with its usual course, as it returns.
  ::raise(number);
  errno = saved_errno;
}

}  // namespace

StopSignals::StopSignals() {
  g_signal = 0;
  int fds[2];
  if (::pipe2(fds, O_NONBLOCK | O_CLOEXEC) == 0) {
    g_wake_read = fds[0];
    g_wake_write = fds[1];
  }
  for (std::size_t i = 0; i < kStopSignals.size(); ++i) {
    struct sigaction old {};
    ::sigaction(kStopSignals[i], nullptr, &old);
    g_installed[i] = old.sa_handler != SIG_IGN;
    if (!g_installed[i]) continue;
    struct sigaction action {};
    action.sa_handler = &OnStopSignal;
    // Calls under way (a write to a pipe, the window system's) go on; the waits that matter watch
    // the descriptor instead.
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    for (const int other : kStopSignals) sigaddset(&action.sa_mask, other);
    ::sigaction(kStopSignals[i], &action, &g_old_actions[i]);
  }
}

StopSignals::~StopSignals() {
  for (std::size_t i = 0; i < kStopSignals.size(); ++i) {
    if (g_installed[i]) ::sigaction(kStopSignals[i], &g_old_actions[i], nullptr);
    g_installed[i] = false;
  }
  const int write_fd = g_wake_write.exchange(-1);
  if (write_fd >= 0) ::close(write_fd);
  if (g_wake_read >= 0) ::close(g_wake_read);
  g_wake_read = -1;
  g_signal = 0;
}

int StopSignals::wake_fd() const { return g_wake_read; }

int PendingStopSignal() { return g_signal.load(); }

int StopSignalWakeFd() { return g_wake_read; }

void SetImmediateExitHook(void (*hook)()) { g_immediate_exit = hook; }

}  // namespace vpc::host
