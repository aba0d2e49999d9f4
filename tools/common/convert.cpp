#include "tools/common/convert.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>

#include "platform/printable.h"
#include "platform/read_limited.h"
#include "platform/write_target.h"

namespace tools {
namespace {

// Writes all of `bytes` to `fd`; false with errno set on failure.
bool WriteAll(int fd, std::span<const std::uint8_t> bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

int CannotWrite(const std::string& path, int error) {
  std::fprintf(stderr, "%s: cannot write: %s\n", vpc::Printable(path).c_str(), std::strerror(error));
  return 1;
}

// The mode a new file gets: read and write for whoever the umask allows.
mode_t NewFileMode() {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return static_cast<mode_t>(0666 & ~mask);
}

}  // namespace

bool AnswerHelp(int argc, char** argv, const char* usage) {
  if (argc < 2) return false;
  const std::string first = argv[1];
  if (first != "--help" && first != "-h") return false;
  std::fputs(usage, stdout);
  return true;
}

int WrongUsage(const char* usage) {
  std::fputs(usage, stderr);
  return 2;
}

std::optional<std::string> ReadSource(const std::string& path) {
  auto refuse = [&](const std::string& why) -> std::optional<std::string> {
    std::fprintf(stderr, "%s: %s\n", vpc::Printable(path).c_str(), why.c_str());
    return std::nullopt;
  };
  vpc::LimitedRead file = vpc::ReadLimited(path, kMaxSourceBytes);
  switch (file.fault) {
    case vpc::LimitedRead::Fault::kNone:
      break;
    case vpc::LimitedRead::Fault::kCannotRead:
      return refuse(std::string("cannot read: ") + std::strerror(file.error));
    case vpc::LimitedRead::Fault::kIsDirectory:
      return refuse("is a directory");
    case vpc::LimitedRead::Fault::kTooLarge:
      return refuse("larger than " + std::to_string(kMaxSourceBytes) + " bytes; no source is that large");
  }
  if (file.text.empty()) return refuse("empty");
  return std::move(file.text);
}

int Refuse(const std::string& path, int line, const std::string& reason) {
  std::fprintf(stderr, "%s:%d: %s\n", vpc::Printable(path).c_str(), line, vpc::Printable(reason).c_str());
  return 1;
}

int RefuseSameFile(const std::vector<std::string>& sources, const std::vector<std::string>& outputs) {
  // Where each path writes; a path that cannot be written is left to the write to report.
  auto target_of = [](const std::string& path) {
    vpc::WriteTarget target;
    return vpc::FindWriteTarget(path, target) == 0 && !target.shareable ? std::optional(target) : std::nullopt;
  };
  std::vector<std::pair<std::string, vpc::WriteTarget>> seen;
  for (const std::string& source : sources) {
    if (auto target = target_of(source)) seen.emplace_back(source, *target);
  }
  for (const std::string& output : outputs) {
    const auto target = target_of(output);
    if (!target) continue;
    for (const auto& [other, other_target] : seen) {
      if (!target->SameFileAs(other_target)) continue;
      std::fprintf(stderr, "%s: cannot write: the same file as %s\n", vpc::Printable(output).c_str(),
                   vpc::Printable(other).c_str());
      return 2;
    }
    seen.emplace_back(output, *target);
  }
  return 0;
}

int WriteResult(const std::string& path, std::span<const std::uint8_t> bytes) {
  // A device or a pipe (an existing path that is no regular file) is written as it is.
  struct stat info {};
  const bool exists = ::stat(path.c_str(), &info) == 0;
  if (exists && S_ISDIR(info.st_mode)) {
    std::fprintf(stderr, "%s: cannot write: is a directory\n", vpc::Printable(path).c_str());
    return 1;
  }
  if (exists && !S_ISREG(info.st_mode)) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) return CannotWrite(path, errno);
    const bool ok = WriteAll(fd, bytes);
    const int error = errno;
    if (::close(fd) != 0 && ok) return CannotWrite(path, errno);
    return ok ? 0 : CannotWrite(path, error);
  }
  // A file is written beside its place and renamed into it: a failed write (a full disk) leaves
  // what was there before, or nothing, never half a result. A link is followed to its file, or
  // to where its file is still to be made.
  vpc::WriteTarget where;
  const std::string target = vpc::FindWriteTarget(path, where) == 0 ? where.path : path;
  std::string temporary = target + ".XXXXXX";
  const int fd = ::mkstemp(temporary.data());
  if (fd < 0) return CannotWrite(path, errno);
  bool ok = ::fchmod(fd, exists ? (info.st_mode & 07777) : NewFileMode()) == 0 && WriteAll(fd, bytes) &&
            ::fsync(fd) == 0;
  int error = errno;
  if (::close(fd) != 0 && ok) {
    ok = false;
    error = errno;
  }
  if (ok && ::rename(temporary.c_str(), target.c_str()) != 0) {
    ok = false;
    error = errno;
  }
  if (!ok) {
    ::unlink(temporary.c_str());
    return CannotWrite(path, error);
  }
  return 0;
}

}  // namespace tools
