// tunec IN.txt OUT.hsc
//
// Compiles a tune source into an HSC-Tracker module. A bad source is refused with
// FILE:LINE: reason on stderr and exit code 1.
#include <cstdio>
#include <string>

#include "tools/common/convert.h"
#include "tools/tunec/tunec.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: tunec IN.txt OUT.hsc\n");
    return 2;
  }
  const auto text = tools::ReadSource(argv[1]);
  if (!text) return 1;
  const tunec::CompileResult result = tunec::Compile(*text);
  if (!result.ok) return tools::Refuse(argv[1], result.line, result.reason);
  return tools::WriteResult(argv[2], result.module);
}
