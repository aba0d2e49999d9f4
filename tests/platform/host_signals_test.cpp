// SIGINT, SIGTERM and SIGHUP under the host: the first asks for an orderly end, a second ends the
// process at once with the terminal given back.
#include <gtest/gtest.h>

#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <csignal>
#include <string>

#include "platform/host/stop_signals.h"
#include "platform/host/terminal/terminal.h"

namespace vpc::host {
namespace {

TEST(StopSignals, TheFirstSignalIsNotedAndASecondEndsAtOnceWithTheTerminalBack) {
  for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
    int master = -1, slave = -1;
    winsize size{25, 80, 0, 0};
    ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, &size), 0);
    termios before{};
    ::tcgetattr(slave, &before);
    int report[2];
    ASSERT_EQ(::pipe(report), 0);

    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::close(report[0]);
      std::signal(signal, SIG_DFL);
      StopSignals stop_signals;
      auto front_end = MakeTerminalFrontEnd(slave, slave);
      std::string error;
      if (!front_end->Open(error)) ::_exit(3);
      front_end->Start();  // nobody answers its questions: it waits for them a moment
      std::raise(signal);
      // Still here, the terminal still taken: the host ends the program in its own time.
      termios now{};
      ::tcgetattr(slave, &now);
      const char noted = PendingStopSignal() == signal && (now.c_lflag & ICANON) == 0 ? 'y' : 'n';
      [[maybe_unused]] const ssize_t n = ::write(report[1], &noted, 1);
      std::raise(signal);
      ::_exit(4);  // not reached: the second signal ends the process
    }
    ::close(report[1]);
    int status = 0;
    ::waitpid(child, &status, 0);
    char noted = 0;
    EXPECT_EQ(::read(report[0], &noted, 1), 1);
    EXPECT_EQ(noted, 'y') << signal;
    ::close(report[0]);
    ASSERT_TRUE(WIFSIGNALED(status)) << signal << " status " << status;
    EXPECT_EQ(WTERMSIG(status), signal);

    termios after{};
    ::tcgetattr(slave, &after);
    EXPECT_EQ(after.c_lflag, before.c_lflag) << signal;
    std::string shown;
    char buffer[4096];
    for (pollfd p{master, POLLIN, 0}; ::poll(&p, 1, 0) > 0;) {
      const ssize_t n = ::read(master, buffer, sizeof buffer);
      if (n <= 0) break;
      shown.append(buffer, static_cast<std::size_t>(n));
    }
    const std::string leave = LeaveSequence(false);
    ASSERT_GE(shown.size(), leave.size()) << signal;
    EXPECT_EQ(shown.substr(shown.size() - leave.size()), leave) << signal;
    ::close(master);
    ::close(slave);
  }
}

}  // namespace
}  // namespace vpc::host
