// hsclist MODULE
//
// Prints an HSC-Tracker module as a tune source: instruments, order list, then every pattern's
// 64 rows of nine cells.
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/music/hsc_module.h"
#include "platform/printable.h"
#include "tools/tunec/tunec.h"

namespace {

using vpc::hsc::kMaxModuleFileBytes;

constexpr const char* kUsage =
    "usage: hsclist MODULE\n"
    "Prints an HSC module as a tune source that tunec compiles back into the same module.\n";

}  // namespace

int main(int argc, char** argv) {
  // Help is answered on stdout with exit code 0.
  if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  // Any other argument count prints the usage on stderr and exits with 2.
  if (argc != 2) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  const std::string path = argv[1];
  const std::string shown = vpc::Printable(path);
  std::vector<std::uint8_t> bytes;
  std::FILE* in = std::fopen(path.c_str(), "rb");
  bool read_ok = in != nullptr;
  // Taken right after fopen, before later calls can change errno.
  int error = errno;
  if (in) {
    std::uint8_t block[4096];
    std::size_t got;
    // Reading stops once the bytes pass the module limit, so an oversized file is never read
    // whole; the check below then refuses it.
    while ((got = std::fread(block, 1, sizeof block, in)) > 0 && bytes.size() <= kMaxModuleFileBytes) {
      bytes.insert(bytes.end(), block, block + got);
    }
    read_ok = !std::ferror(in);
    error = errno;
    std::fclose(in);
  }
  if (!read_ok) {
    std::fprintf(stderr, "hsclist: %s: cannot read: %s\n", shown.c_str(), std::strerror(error));
    return 1;
  }
  if (bytes.size() > kMaxModuleFileBytes) {
    std::fprintf(stderr, "hsclist: %s: larger than %zu bytes; no module is that large\n", shown.c_str(),
                 kMaxModuleFileBytes);
    return 1;
  }
  tunec::ListResult result = tunec::List(bytes);
  if (!result.ok) {
    std::fprintf(stderr, "hsclist: %s: %s\n", shown.c_str(), result.reason.c_str());
    return 1;
  }
  const bool written = std::fwrite(result.text.data(), 1, result.text.size(), stdout) == result.text.size();
  // The flush and the stream's error flag also count, so a write that fails only at flush still
  // exits with 1.
  if (!written || std::fflush(stdout) != 0 || std::ferror(stdout)) {
    std::fprintf(stderr, "hsclist: cannot write the listing: %s\n", std::strerror(errno));
    return 1;
  }
  return 0;
}
