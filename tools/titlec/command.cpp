// titlec IN.txt OUT.bin
//
// Compiles the group's title (IN holds it as UTF-8 text) into the status line's length-prefixed
// title in code page 437. A title that cannot stand there is refused as "IN: reason" with exit
// code 1, and nothing is written.
#include <cstdio>
#include <string>
#include <vector>

#include "platform/printable.h"
#include "tools/common/convert.h"
#include "tools/titlec/titlec.h"

namespace {

constexpr const char* kUsage =
    "usage: titlec IN.txt OUT.bin\n"
    "Compiles the group's title (IN: UTF-8 text, 1 to 60 characters of code page 437) into the\n"
    "viewer's status line title: a length byte, then the characters in code page 437.\n"
    "A title that cannot stand there is refused with IN: reason (exit code 1).\n";

}  // namespace

namespace titlec {

int Main(int argc, char** argv) {
  if (tools::AnswerHelp(argc, argv, kUsage)) return 0;
  if (argc != 3) return tools::WrongUsage(kUsage);
  const std::string in = argv[1], out = argv[2];
  if (in.starts_with("--") || out.starts_with("--")) return tools::WrongUsage(kUsage);
  if (const int status = tools::RefuseSameFile({in}, {out}); status != 0) return status;
  const auto text = tools::ReadSource(in);
  if (!text) return 1;
  const titlec::Result title = titlec::FromUtf8(*text);
  if (!title.ok) {
    std::fprintf(stderr, "%s: %s\n", vpc::Printable(in).c_str(), vpc::Printable(title.reason).c_str());
    return 1;
  }
  return tools::WriteResult(out, title.text);
}

}  // namespace titlec
