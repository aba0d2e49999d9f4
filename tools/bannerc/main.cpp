// bannerc IN.txt OUT.bin
//
// Compiles the banner drawing into the advert's banner rows. A bad drawing is reported as
// FILE:LINE: reason, and nothing is written.
#include <string>

#include "tools/common/convert.h"
#include "tools/bannerc/bannerc.h"

namespace {

constexpr const char* kUsage =
    "usage: bannerc IN.txt OUT.bin\n"
    "Compiles a banner drawing into the advert's length-prefixed dot rows.\n"
    "A bad source is refused with FILE:LINE: reason (exit code 1).\n";

}  // namespace

int main(int argc, char** argv) {
  if (tools::AnswerHelp(argc, argv, kUsage)) return 0;
  if (argc != 3) return tools::WrongUsage(kUsage);
  const auto text = tools::ReadSource(argv[1]);
  if (!text) return 1;
  const bannerc::Result banner = bannerc::Compile(*text);
  if (!banner.ok) return tools::Refuse(argv[1], banner.line, banner.reason);
  return tools::WriteResult(argv[2], banner.rows);
}
