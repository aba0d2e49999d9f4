// fontc [--meter-bars] [--fallback=SOURCE] IN OUT.bin
//
// Compiles a 256-glyph 8x16 font into a 4096-byte character set. IN is our typeface drawing
// (.txt), a raw character set (.f16, .fnt), a PC Screen Font (.psf, .psf.gz) or an XBin picture
// that carries its own font (.xb), by the end of its name. With --meter-bars, glyphs 128..143
// become the meter bars of the viewer's status line, whatever the font. An XBin picture without
// a usable font is refused, or, with --fallback, SOURCE is compiled instead after a note. A
// refused font is reported as FILE:LINE: reason for a drawing and FILE: reason for the other
// kinds, and nothing is written.
#include <algorithm>
#include <cstdint>
#include <optional>
#include <cstdio>
#include <span>
#include <string>

#include "platform/file_names.h"
#include "platform/printable.h"
#include "tools/common/art.h"
#include "tools/common/convert.h"
#include "tools/fontc/fontc.h"

namespace {

constexpr const char* kUsage =
    "usage: fontc [--meter-bars] [--fallback=SOURCE] IN OUT.bin\n"
    "Compiles a 256-glyph 8x16 font into a 4096-byte character set. IN is, by its name:\n"
    "  .txt          a typeface drawing (256 glyphs of 8x16, '.' and '#')\n"
    "  .f16, .fnt    a raw font: 4096 bytes, 16 a glyph, one a row, bit 7 leftmost\n"
    "  .psf          a PC Screen Font (version 1 or 2) of 8x16 glyphs; the first 256 are used\n"
    "  .psf.gz       the same, gzip-compressed\n"
    "  .xb           the font an XBin picture carries, when it is 8x16 with 256 characters\n"
    "  --meter-bars  glyphs 128..143 become the viewer's meter bars\n"
    "  --fallback=SOURCE  for an XBin picture without such a font: SOURCE instead, after a note\n"
    "A bad font is refused with FILE: reason (FILE:LINE: reason for a drawing), exit code 1.\n";

// The font of `path`, or nothing after its one-line refusal.
std::optional<fontc::ParseResult> Load(const std::string& path) {
  const auto bytes = tools::ReadSource(path);
  if (!bytes) return std::nullopt;
  fontc::ParseResult result =
      fontc::LoadFontFile(path, std::span(reinterpret_cast<const std::uint8_t*>(bytes->data()), bytes->size()));
  if (result.ok) return result;
  if (result.line > 0) {
    tools::Refuse(path, result.line, result.reason);
  } else {
    std::fprintf(stderr, "%s: %s\n", vpc::Printable(path).c_str(), vpc::Printable(result.reason).c_str());
  }
  return std::nullopt;
}

// The font an XBin picture carries; without one, the fallback's after a note, or nothing.
std::optional<fontc::ParseResult> LoadXBin(const std::string& path, const std::string& fallback) {
  const auto bytes = tools::ReadSource(path);
  if (!bytes) return std::nullopt;
  const art::XBinFontResult font = art::XBinFont(*bytes);
  if (font.glyphs && font.glyphs->size() == fontc::kFontBytes) {
    fontc::ParseResult result;
    std::copy(font.glyphs->begin(), font.glyphs->end(), result.font.begin());
    result.ok = true;
    return result;
  }
  std::string note = vpc::Printable(path);
  note += fallback.empty() ? ": " : ": note: ";
  note += vpc::Printable(font.note);
  if (!fallback.empty()) {
    note += "; using ";
    note += vpc::Printable(fallback);
  }
  std::fprintf(stderr, "%s\n", note.c_str());
  if (fallback.empty()) return std::nullopt;
  return Load(fallback);
}

}  // namespace

int main(int argc, char** argv) {
  if (tools::AnswerHelp(argc, argv, kUsage)) return 0;
  bool meter_bars = false;
  std::string fallback;
  bool fallback_given = false;
  int arg = 1;
  for (; arg < argc; ++arg) {
    const std::string option = argv[arg];
    if (option == "--meter-bars" && !meter_bars) {
      meter_bars = true;
    } else if (option.starts_with("--fallback=") && !fallback_given) {
      fallback = option.substr(std::string("--fallback=").size());
      fallback_given = true;
      if (fallback.empty()) return tools::WrongUsage(kUsage);
    } else {
      break;
    }
  }
  if (argc - arg != 2) return tools::WrongUsage(kUsage);
  const std::string in = argv[arg];
  std::vector<std::string> sources = {in};
  if (fallback_given) sources.push_back(fallback);
  if (const int status = tools::RefuseSameFile(sources, {argv[arg + 1]}); status != 0) return status;
  std::optional<fontc::ParseResult> result = vpc::HasExtension(in, ".xb") ? LoadXBin(in, fallback) : Load(in);
  if (!result) return 1;
  if (meter_bars) fontc::ApplyMeterBars(result->font);
  return tools::WriteResult(argv[arg + 1], result->font);
}
