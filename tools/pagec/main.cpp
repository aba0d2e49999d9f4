// pagec IN.txt OUT.bin
//
// Compiles the page source into the packed page. A bad source is reported as FILE:LINE: reason.
#include <string>

#include "tools/common/convert.h"
#include "tools/pagec/pagec.h"

namespace {

constexpr const char* kUsage =
    "usage: pagec IN.txt OUT.bin\n"
    "Compiles a page source (304 rows of 80 cells with colour rows) into the packed page.\n"
    "A bad source is refused with FILE:LINE: reason (exit code 1).\n";

}  // namespace

int main(int argc, char** argv) {
  if (tools::AnswerHelp(argc, argv, kUsage)) return 0;
  if (argc != 3) return tools::WrongUsage(kUsage);
  const auto text = tools::ReadSource(argv[1]);
  if (!text) return 1;
  const pagec::ParseResult page = pagec::Parse(*text);
  if (!page.ok) return tools::Refuse(argv[1], page.line, page.reason);
  return tools::WriteResult(argv[2], pagec::Pack(page.cells));
}
