// tunec IN.txt OUT.hsc
//
// Compiles a tune source into an HSC-Tracker module. A bad source is refused with
// FILE:LINE: reason on stderr and exit code 1.
#include <string>

#include "tools/common/convert.h"
#include "tools/tunec/tunec.h"

namespace {

constexpr const char* kUsage =
    "usage: tunec IN.txt OUT.hsc\n"
    "Compiles a tune source (instruments, order list, patterns) into an HSC module.\n"
    "A bad source is refused with FILE:LINE: reason (exit code 1).\n";

}  // namespace

int main(int argc, char** argv) {
  if (tools::AnswerHelp(argc, argv, kUsage)) return 0;
  if (argc != 3) return tools::WrongUsage(kUsage);
  const auto text = tools::ReadSource(argv[1]);
  if (!text) return 1;
  const tunec::CompileResult result = tunec::Compile(*text);
  if (!result.ok) return tools::Refuse(argv[1], result.line, result.reason);
  return tools::WriteResult(argv[2], result.module);
}
