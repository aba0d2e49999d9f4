// fontc [--meter-bars] IN.txt OUT.bin
//
// Compiles a typeface drawing into a 4096-byte character set. With --meter-bars, glyphs 128..143
// become the meter bars of the viewer's status line.
#include <string>

#include "tools/common/convert.h"
#include "tools/fontc/fontc.h"

namespace {

constexpr const char* kUsage =
    "usage: fontc [--meter-bars] IN.txt OUT.bin\n"
    "Compiles a typeface drawing (256 glyphs of 8x16, '.' and '#') into a 4096-byte character set.\n"
    "  --meter-bars  glyphs 128..143 become the viewer's meter bars\n";

}  // namespace

int main(int argc, char** argv) {
  if (tools::AnswerHelp(argc, argv, kUsage)) return 0;
  bool meter_bars = false;
  int arg = 1;
  if (arg < argc && std::string(argv[arg]) == "--meter-bars") {
    meter_bars = true;
    ++arg;
  }
  if (argc - arg != 2) return tools::WrongUsage(kUsage);
  const auto text = tools::ReadSource(argv[arg]);
  if (!text) return 1;
  fontc::ParseResult result = fontc::Parse(*text);
  if (!result.ok) return tools::Refuse(argv[arg], result.line, result.reason);
  if (meter_bars) fontc::ApplyMeterBars(result.font);
  return tools::WriteResult(argv[arg + 1], result.font);
}
