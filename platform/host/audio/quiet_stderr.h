// Standard error sent to /dev/null for as long as a QuietStderr lives.
//
// The audio libraries under SDL report on stderr in many lines of their own: a missing device,
// a missing XDG_RUNTIME_DIR, a sound server that is not running. The one line that matters is
// ours, so they are kept quiet while an audio device is sought and while it is closed.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

namespace vpc::host {

class QuietStderr {
 public:
  QuietStderr() {
    std::fflush(stderr);
    saved_ = ::dup(STDERR_FILENO);
    const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (saved_ >= 0 && null >= 0) ::dup2(null, STDERR_FILENO);
    if (null >= 0) ::close(null);
  }
  ~QuietStderr() {
    if (saved_ < 0) return;
    ::dup2(saved_, STDERR_FILENO);
    ::close(saved_);
  }
  QuietStderr(const QuietStderr&) = delete;
  QuietStderr& operator=(const QuietStderr&) = delete;

 private:
  int saved_ = -1;
};

}  // namespace vpc::host
