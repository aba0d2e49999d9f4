// pagec IN.txt OUT.bin
//
// Compiles the page source into the packed page. A bad source is reported as FILE:LINE: reason.
#include <cstdio>
#include <string>

#include "tools/common/convert.h"
#include "tools/pagec/pagec.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: pagec IN.txt OUT.bin\n");
    return 2;
  }
  const auto text = tools::ReadSource(argv[1]);
  if (!text) return 1;
  const pagec::ParseResult page = pagec::Parse(*text);
  if (!page.ok) return tools::Refuse(argv[1], page.line, page.reason);
  return tools::WriteResult(argv[2], pagec::Pack(page.cells));
}
