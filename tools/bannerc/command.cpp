// bannerc IN.txt OUT.bin
// bannerc --name=WORD --number=NUMBER OUT.bin
//
// Compiles the banner drawing into the advert's banner rows, or draws them from a board's name and
// telephone number in the built-in block alphabet. A bad drawing is reported as FILE:LINE: reason,
// a name or number that cannot be drawn as "bannerc: reason"; either way with exit code 1, and
// nothing is written.
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tools/bannerc/bannerc.h"
#include "tools/common/convert.h"

namespace {

constexpr const char* kUsage =
    "usage: bannerc IN.txt OUT.bin\n"
    "       bannerc --name=WORD --number=NUMBER OUT.bin\n"
    "Compiles a banner drawing into the advert's length-prefixed dot rows, or draws the banner\n"
    "from a board's name (letters, digits, dashes) above its telephone number (digits, dashes),\n"
    "each centred in block capitals five dots tall and at most 68 dots wide.\n"
    "A bad source is refused with FILE:LINE: reason, a bad name or number with one line saying\n"
    "why (exit code 1).\n";

constexpr std::string_view kNameOption = "--name=";
constexpr std::string_view kNumberOption = "--number=";

}  // namespace

namespace bannerc {

int Main(int argc, char** argv) {
  if (tools::AnswerHelp(argc, argv, kUsage)) return 0;
  std::optional<std::string_view> name;
  std::optional<std::string_view> number;
  std::vector<std::string> paths;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg.starts_with(kNameOption)) {
      if (name) return tools::WrongUsage(kUsage);
      name = arg.substr(kNameOption.size());
    } else if (arg.starts_with(kNumberOption)) {
      if (number) return tools::WrongUsage(kUsage);
      number = arg.substr(kNumberOption.size());
    } else {
      paths.emplace_back(arg);
    }
  }

  if (name || number) {
    if (!name || !number || paths.size() != 1) return tools::WrongUsage(kUsage);
    const bannerc::Result banner = bannerc::FromText(*name, *number);
    if (!banner.ok) {
      std::fprintf(stderr, "bannerc: %s\n", banner.reason.c_str());  // the reason is printable
      return 1;
    }
    return tools::WriteResult(paths[0], banner.rows);
  }

  if (paths.size() != 2) return tools::WrongUsage(kUsage);
  if (const int status = tools::RefuseSameFile({paths[0]}, {paths[1]}); status != 0) return status;
  const auto text = tools::ReadSource(paths[0]);
  if (!text) return 1;
  const bannerc::Result banner = bannerc::Compile(*text);
  if (!banner.ok) return tools::Refuse(paths[0], banner.line, banner.reason);
  return tools::WriteResult(paths[1], banner.rows);
}

}  // namespace bannerc
