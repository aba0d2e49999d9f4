// tunec IN.txt OUT.hsc
//
// Compiles a tune source into an HSC-Tracker module. A bad source is refused with
// FILE:LINE: reason on stderr and exit code 1.
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "tools/tunec/tunec.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: tunec IN.txt OUT.hsc\n");
    return 2;
  }
  const std::string in_path = argv[1];
  const std::string out_path = argv[2];

  std::ifstream in(in_path, std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "%s: cannot read\n", in_path.c_str());
    return 1;
  }
  std::ostringstream text;
  text << in.rdbuf();

  tunec::CompileResult result = tunec::Compile(text.str());
  if (!result.ok) {
    std::fprintf(stderr, "%s:%d: %s\n", in_path.c_str(), result.line, result.reason.c_str());
    return 1;
  }
  std::ofstream out(out_path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(result.module.data()),
            static_cast<std::streamsize>(result.module.size()));
  out.close();
  if (!out) {
    std::fprintf(stderr, "%s: cannot write\n", out_path.c_str());
    return 1;
  }
  return 0;
}
