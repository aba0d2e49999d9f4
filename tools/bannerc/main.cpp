// bannerc IN.txt OUT.bin
//
// Compiles the banner drawing into the advert's banner rows. A bad drawing is reported as
// FILE:LINE: reason, and nothing is written.
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "tools/bannerc/bannerc.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: bannerc IN.txt OUT.bin\n");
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

  const bannerc::Result banner = bannerc::Compile(text.str());
  if (!banner.ok) {
    std::fprintf(stderr, "%s:%d: %s\n", in_path.c_str(), banner.line, banner.reason.c_str());
    return 1;
  }

  std::ofstream out(out_path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(banner.rows.data()), static_cast<std::streamsize>(banner.rows.size()));
  out.close();
  if (!out) {
    std::fprintf(stderr, "%s: cannot write\n", out_path.c_str());
    return 1;
  }
  return 0;
}
