#include "platform/host/capture/output_file.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <vector>

#include "platform/host/stop_signals.h"
#include "platform/printable.h"
#include "platform/write_target.h"

namespace vpc::host {
namespace {

std::string Reason(int err) { return std::strerror(err); }

// Why `path` cannot be written, or 0 when it can; `target` is where it writes.
int CheckOne(const std::string& path, WriteTarget& target) {
  if (const int err = FindWriteTarget(path, target); err != 0) return err;
  if (target.exists) return ::access(target.path.c_str(), W_OK) == 0 ? 0 : errno;
  return ::access(target.folder.c_str(), W_OK | X_OK) == 0 ? 0 : errno;
}

// Opens an existing `path` for writing. A FIFO nobody reads yet is waited for, until a reader
// comes or a stop signal does (then EINTR); `note` is called once the wait has lasted
// kReaderNoteAfter.
int OpenExisting(const std::string& path, const std::function<void()>& note) {
  const auto start = std::chrono::steady_clock::now();
  bool noted = false;
  for (;;) {
    // Not blocking: a FIFO without a reader fails at once (ENXIO) rather than hanging here.
    int fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    // A link to a file that is not there yet: the file is made where it points.
    if (fd < 0 && errno == ENOENT) fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_NONBLOCK | O_CLOEXEC, 0666);
    if (fd >= 0) {
      const int flags = ::fcntl(fd, F_GETFL);
      if (flags == -1 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == -1) {
        const int err = errno;
        ::close(fd);
        errno = err;
        return -1;
      }
      return fd;
    }
    if (errno == EINTR) continue;
    struct stat info {};
    if (errno != ENXIO || ::stat(path.c_str(), &info) != 0 || !S_ISFIFO(info.st_mode)) return -1;
    if (PendingStopSignal() != 0) {
      errno = EINTR;
      return -1;
    }
    if (!noted && note && std::chrono::steady_clock::now() - start >= kReaderNoteAfter) {
      noted = true;
      note();
    }
    // Nothing tells a writer that a reader has come: look again shortly, at once on a signal.
    pollfd stop{StopSignalWakeFd(), POLLIN, 0};
    ::poll(&stop, 1, 20);
  }
}

}  // namespace

bool CheckOutputs(std::span<const OutputRequest> requests, std::string& error) {
  std::vector<WriteTarget> seen;
  for (std::size_t i = 0; i < requests.size(); ++i) {
    const OutputRequest& request = requests[i];
    const std::string head = "cannot write " + request.option + " output " + Printable(request.path) + ": ";
    WriteTarget target;
    if (const int err = CheckOne(request.path, target); err != 0) {
      error = head + Reason(err);
      return false;
    }
    for (std::size_t j = 0; j < seen.size(); ++j) {
      if (!target.shareable && seen[j].SameFileAs(target)) {
        error = head + "the same file as " + requests[j].option + " output " + Printable(requests[j].path);
        return false;
      }
    }
    seen.push_back(target);
  }
  return true;
}

bool OutputFile::Open(const std::string& path, std::string& error) {
  file_.reset();
  path_ = path;
  created_ = false;
  regular_ = false;
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd >= 0) {
    created_ = true;
  } else if (errno == EEXIST) {
    fd = OpenExisting(path, wait_note_);
  }
  if (fd < 0) {
    error = Reason(errno);
    return false;
  }
  struct stat info {};
  if (::fstat(fd, &info) != 0) {
    error = Reason(errno);
    ::close(fd);
    Remove();
    return false;
  }
  regular_ = S_ISREG(info.st_mode);
  device_ = info.st_dev;
  inode_ = info.st_ino;
  file_.reset(::fdopen(fd, "wb"));
  if (file_ == nullptr) {
    error = Reason(errno);
    ::close(fd);
    Remove();
    return false;
  }
  return true;
}

bool OutputFile::Empty(std::string& error) {
  if (file_ == nullptr || created_ || !regular_) return true;
  if (std::fflush(file_.get()) != 0 || ::ftruncate(::fileno(file_.get()), 0) != 0 ||
      std::fseek(file_.get(), 0, SEEK_SET) != 0) {
    error = Reason(errno);
    return false;
  }
  return true;
}

bool OutputFile::Close(std::string& error) {
  if (file_ == nullptr) return true;
  if (!CloseFile(file_)) {
    error = Reason(errno);
    return false;
  }
  return true;
}

bool OutputFile::Remove() {
  file_.reset();
  if (!created_) return false;
  created_ = false;
  // Only the file made here: not whatever has taken its name since.
  struct stat info {};
  if (::lstat(path_.c_str(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_dev != device_ ||
      info.st_ino != inode_) {
    return false;
  }
  return ::unlink(path_.c_str()) == 0;
}

}  // namespace vpc::host
