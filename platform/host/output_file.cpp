/*
 * Checks output paths before a run, and opens, empties, closes and removes each output file.
 * CheckOutputs gives each path an Identity: the file's device and inode, or, for a file yet to be
 * made, its folder's device and inode plus its name. It refuses an unwritable path or two outputs
 * landing on one file. OutputFile remembers whether it made the file and which inode it got. Empty
 * uses this to truncate only files that already existed, and Remove uses it to delete only the
 * file it made.
 */
#include "platform/host/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "platform/printable.h"

namespace vpc::host {
namespace {

std::string Reason(int err) { return std::strerror(err); }

// The folder a path names its file in.
std::string FolderOf(const std::string& path) {
  // 'a/b/c' gives 'a/b', 'c' gives '.', and '/c' gives '/'.
  const std::size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string BaseOf(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Which file a path stands for: the file itself when it exists, else its name in its folder.
struct Identity {
  bool exists = false;
  bool shareable = false;  // a character device: any number of outputs may go there
  dev_t device = 0;
  ino_t inode = 0;
  std::string name;  // of a file still to be made

  bool operator==(const Identity& other) const {
    return exists == other.exists && device == other.device && inode == other.inode && name == other.name;
  }
};

// Why `path` cannot be written, or 0 when it can; `identity` is filled in when it can.
int CheckOne(const std::string& path, Identity& identity) {
  if (path.empty()) return ENOENT;
  struct stat info {};
  if (::stat(path.c_str(), &info) == 0) {
    if (S_ISDIR(info.st_mode)) return EISDIR;
    if (::access(path.c_str(), W_OK) != 0) return errno;
    identity.exists = true;
    identity.shareable = S_ISCHR(info.st_mode);
    identity.device = info.st_dev;
    identity.inode = info.st_ino;
    return 0;
  }
  if (errno != ENOENT) return errno;
  // A missing path with a trailing slash names a folder, not a file to make.
  if (path.back() == '/') return EISDIR;
  const std::string folder = FolderOf(path);
  struct stat folder_info {};
  if (::stat(folder.c_str(), &folder_info) != 0) return errno;
  if (!S_ISDIR(folder_info.st_mode)) return ENOTDIR;
  // Making a file needs write and search rights on its folder.
  if (::access(folder.c_str(), W_OK | X_OK) != 0) return errno;
  identity.device = folder_info.st_dev;
  identity.inode = folder_info.st_ino;
  identity.name = BaseOf(path);
  return 0;
}

}  // namespace

bool CheckOutputs(std::span<const OutputRequest> requests, std::string& error) {
  std::vector<Identity> seen;
  for (std::size_t i = 0; i < requests.size(); ++i) {
    const OutputRequest& request = requests[i];
    const std::string head = "cannot write " + request.option + " output " + Printable(request.path) + ": ";
    Identity identity;
    if (const int err = CheckOne(request.path, identity); err != 0) {
      error = head + Reason(err);
      return false;
    }
    // seen[j] stands for requests[j], because each request that passes pushes exactly one
    // identity. 'out.wav' and './out.wav', both still to be made, share folder and name and are
    // refused, while a character device such as /dev/null may take any number of outputs.
    for (std::size_t j = 0; j < seen.size(); ++j) {
      if (!identity.shareable && seen[j] == identity) {
        error = head + "the same file as " + requests[j].option + " output " + Printable(requests[j].path);
        return false;
      }
    }
    seen.push_back(identity);
  }
  return true;
}

bool OutputFile::Open(const std::string& path, std::string& error) {
  file_.reset();
  path_ = path;
  created_ = false;
  regular_ = false;
  // O_EXCL comes first, so created_ tells whether this call made the file. An existing file is
  // opened without truncation, which is left to Empty.
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd >= 0) {
    created_ = true;
  } else if (errno == EEXIST) {
    fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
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
  // Device and inode let Remove tell this file apart from whatever takes the path later.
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
  // A file made here is already empty, and devices or pipes cannot be truncated.
  if (file_ == nullptr || created_ || !regular_) return true;
  // Buffered bytes are flushed before the cut so none land after it, and the seek makes the next
  // write start at offset 0.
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
  // lstat does not follow links, so a symlink or another file put at the path is left alone.
  if (::lstat(path_.c_str(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_dev != device_ ||
      info.st_ino != inode_) {
    return false;
  }
  return ::unlink(path_.c_str()) == 0;
}

}  // namespace vpc::host
