// bannerc IN.txt OUT.bin
//
// Compiles the banner drawing into the advert's banner rows. A bad drawing is reported as
// FILE:LINE: reason, and nothing is written.
#include <cstdio>
#include <string>

#include "tools/common/convert.h"
#include "tools/bannerc/bannerc.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: bannerc IN.txt OUT.bin\n");
    return 2;
  }
  const auto text = tools::ReadSource(argv[1]);
  if (!text) return 1;
  const bannerc::Result banner = bannerc::Compile(*text);
  if (!banner.ok) return tools::Refuse(argv[1], banner.line, banner.reason);
  return tools::WriteResult(argv[2], banner.rows);
}
