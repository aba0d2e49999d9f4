// Where writing to a path lands, found before anything is opened, so that two paths that are one
// file are told apart from two files however they are spelt: the file itself when it exists (its
// device and inode, links followed), else the name a new file takes in its folder (the folder by
// its device and inode). Links are followed to their end, a link to a file that does not exist yet
// too: writing to it makes the file where it points.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <string>

namespace vpc {

struct WriteTarget {
  bool exists = false;
  // An existing character device (/dev/null, a terminal): any number of writers may share it.
  bool shareable = false;
  dev_t device = 0;  // of the file, or of the folder a new file goes in
  ino_t inode = 0;
  std::string name;    // of a new file in that folder
  std::string path;    // the path writing lands on, the links of its last part followed
  std::string folder;  // the folder of `path`

  // Whether writing to both would write to one file.
  bool SameFileAs(const WriteTarget& other) const {
    return exists == other.exists && device == other.device && inode == other.inode && name == other.name;
  }
};

namespace write_target_internal {

inline std::string FolderOf(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

inline std::string BaseOf(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// More links in a row than the system itself follows is a loop.
inline constexpr int kMaxLinks = 40;

}  // namespace write_target_internal

// Where writing to `path` lands, in `target`; 0, or why it cannot be written there (an errno
// value: ENOENT for a folder that is not there, ENOTDIR, EISDIR for a folder, ELOOP, ...).
inline int FindWriteTarget(const std::string& path, WriteTarget& target) {
  using namespace write_target_internal;
  target = WriteTarget{};
  if (path.empty()) return ENOENT;
  std::string at = path;
  for (int links = 0;; ++links) {
    struct stat info {};
    if (::stat(at.c_str(), &info) == 0) {
      if (S_ISDIR(info.st_mode)) return EISDIR;
      target.exists = true;
      target.shareable = S_ISCHR(info.st_mode);
      target.device = info.st_dev;
      target.inode = info.st_ino;
      target.path = at;
      target.folder = FolderOf(at);
      return 0;
    }
    if (errno != ENOENT) return errno;
    // Nothing there yet, or a link to something not there yet: then where the link points.
    if (::lstat(at.c_str(), &info) == 0 && S_ISLNK(info.st_mode)) {
      if (links == kMaxLinks) return ELOOP;
      char link[PATH_MAX];
      const ssize_t n = ::readlink(at.c_str(), link, sizeof link);
      if (n < 0) return errno;
      if (static_cast<std::size_t>(n) == sizeof link) return ENAMETOOLONG;
      const std::string points_to(link, static_cast<std::size_t>(n));
      at = points_to.starts_with('/') ? points_to : FolderOf(at) + "/" + points_to;
      continue;
    }
    if (at.back() == '/') return EISDIR;
    const std::string folder = FolderOf(at);
    if (::stat(folder.c_str(), &info) != 0) return errno;
    if (!S_ISDIR(info.st_mode)) return ENOTDIR;
    target.device = info.st_dev;
    target.inode = info.st_ino;
    target.name = BaseOf(at);
    target.path = at;
    target.folder = folder;
    return 0;
  }
}

}  // namespace vpc
