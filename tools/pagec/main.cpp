// pagec IN.txt OUT.bin
//
// Compiles the page source into the packed page. A bad source is reported as FILE:LINE: reason.
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "tools/pagec/pagec.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: pagec IN.txt OUT.bin\n");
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

  const pagec::ParseResult page = pagec::Parse(text.str());
  if (!page.ok) {
    std::fprintf(stderr, "%s:%d: %s\n", in_path.c_str(), page.line, page.reason.c_str());
    return 1;
  }
  const std::vector<std::uint8_t> packed = pagec::Pack(page.cells);

  std::ofstream out(out_path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(packed.data()), static_cast<std::streamsize>(packed.size()));
  out.close();
  if (!out) {
    std::fprintf(stderr, "%s: cannot write\n", out_path.c_str());
    return 1;
  }
  return 0;
}
