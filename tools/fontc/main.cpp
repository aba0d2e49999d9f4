// fontc [--meter-bars] IN.txt OUT.bin
//
// Compiles a typeface drawing into a 4096-byte character set. With --meter-bars, glyphs 128..143
// become the meter bars of the viewer's status line.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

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
  const std::string in_path = argv[arg];
  const std::string out_path = argv[arg + 1];

  std::ifstream in(in_path, std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "%s: cannot read\n", in_path.c_str());
    return 1;
  }
  std::ostringstream text;
  text << in.rdbuf();

  fontc::ParseResult result = fontc::Parse(text.str());
  if (!result.ok) {
    std::fprintf(stderr, "%s:%d: %s\n", in_path.c_str(), result.line, result.reason.c_str());
    return 1;
  }
  if (meter_bars) fontc::ApplyMeterBars(result.font);

  std::ofstream out(out_path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(result.font.data()),
            static_cast<std::streamsize>(result.font.size()));
  out.close();
  if (!out) {
    std::fprintf(stderr, "%s: cannot write\n", out_path.c_str());
    return 1;
  }
  return 0;
}
