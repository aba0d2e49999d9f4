#include "tools/common/convert.h"

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

namespace tools {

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
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  if (in) text << in.rdbuf();
  if (!in) {
    std::fprintf(stderr, "%s: cannot read\n", path.c_str());
    return std::nullopt;
  }
  return text.str();
}

int Refuse(const std::string& path, int line, const std::string& reason) {
  std::fprintf(stderr, "%s:%d: %s\n", path.c_str(), line, reason.c_str());
  return 1;
}

int WriteResult(const std::string& path, std::span<const std::uint8_t> bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  out.close();
  if (!out) {
    std::fprintf(stderr, "%s: cannot write\n", path.c_str());
    return 1;
  }
  return 0;
}

}  // namespace tools
