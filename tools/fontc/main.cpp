// fontc [--meter-bars] IN.txt OUT.bin
//
// Compiles a typeface drawing into a 4096-byte character set. With --meter-bars, glyphs 128..143
// become the meter bars of the viewer's status line.
#include <cstdio>
#include <string>

#include "tools/common/convert.h"
#include "tools/fontc/fontc.h"

int main(int argc, char** argv) {
  bool meter_bars = false;
  int arg = 1;
  if (arg < argc && std::string(argv[arg]) == "--meter-bars") {
    meter_bars = true;
    ++arg;
  }
  if (argc - arg != 2) {
    std::fprintf(stderr, "usage: fontc [--meter-bars] IN.txt OUT.bin\n");
    return 2;
  }
  const auto text = tools::ReadSource(argv[arg]);
  if (!text) return 1;
  fontc::ParseResult result = fontc::Parse(*text);
  if (!result.ok) return tools::Refuse(argv[arg], result.line, result.reason);
  if (meter_bars) fontc::ApplyMeterBars(result.font);
  return tools::WriteResult(argv[arg + 1], result.font);
}
