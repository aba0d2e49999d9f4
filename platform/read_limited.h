// A whole file read into memory, up to a size no real input of its kind comes near.
//
// A folder is refused by name rather than read as empty, a regular file over the limit is refused
// from its size without being read, and a pipe or a device that tells no size (/dev/zero) is read
// a block at a time and given up as soon as it passes the limit, so nothing larger is ever held.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <string>

namespace vpc {

struct LimitedRead {
  enum class Fault {
    kNone,
    kCannotRead,   // `error` holds errno
    kIsDirectory,
    kTooLarge,
  };
  Fault fault = Fault::kNone;
  int error = 0;
  std::string text;  // the whole file, when fault is kNone
};

inline LimitedRead ReadLimited(const std::string& path, std::size_t limit) {
  LimitedRead result;
  auto fail = [&](LimitedRead::Fault fault, int error, int fd) {
    if (fd >= 0) ::close(fd);
    result.fault = fault;
    result.error = error;
    result.text.clear();
    return result;
  };
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return fail(LimitedRead::Fault::kCannotRead, errno, -1);
  struct stat info {};
  if (::fstat(fd, &info) == 0) {
    if (S_ISDIR(info.st_mode)) return fail(LimitedRead::Fault::kIsDirectory, 0, fd);
    if (S_ISREG(info.st_mode) && static_cast<std::uintmax_t>(info.st_size) > limit) {
      return fail(LimitedRead::Fault::kTooLarge, 0, fd);
    }
  }
  char block[65536];
  for (;;) {
    const ssize_t n = ::read(fd, block, sizeof block);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return fail(LimitedRead::Fault::kCannotRead, errno, fd);
    if (n == 0) break;
    if (static_cast<std::size_t>(n) > limit - result.text.size()) return fail(LimitedRead::Fault::kTooLarge, 0, fd);
    result.text.append(block, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return result;
}

}  // namespace vpc
