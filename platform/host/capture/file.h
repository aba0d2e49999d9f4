// Files the host writes through the C library, owned so that every way out closes them.
#pragma once

#include <cstdio>
#include <memory>
#include <string>

namespace vpc::host {

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// fopen(3); empty with errno set when the file cannot be opened.
inline File OpenFile(const std::string& path, const char* mode) { return File(std::fopen(path.c_str(), mode)); }

// Closes `file` now (it is left empty). False, with errno set, when the close failed: the last
// buffered bytes did not reach the file.
inline bool CloseFile(File& file) { return std::fclose(file.release()) == 0; }

}  // namespace vpc::host
