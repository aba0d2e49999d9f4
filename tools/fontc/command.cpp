// fontc [--meter-bars] [--fallback=SOURCE] IN OUT.bin
//
// Compiles a 256-glyph 8x16 font into a 4096-byte character set. IN is our typeface drawing
// (.txt), a raw character set (.f16, .fnt), a PC Screen Font (.psf, .psf.gz) or an XBin picture
// that carries its own font (.xb), by the end of its name. A PC Screen Font with a Unicode table
// is arranged by it into code page 437's order; the characters the table lacks are SOURCE's
// with --fallback, else blank, after one warning line. With --meter-bars, glyphs 128..143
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
#include <vector>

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
    "  .psf          a PC Screen Font (version 1 or 2) of 8x16 glyphs, 256 or more: arranged into\n"
    "                code page 437 by its Unicode table, else the first 256 as they stand\n"
    "  .psf.gz       the same, gzip-compressed\n"
    "  .xb           the font an XBin picture carries, when it is 8x16 with 256 characters\n"
    "  --meter-bars  glyphs 128..143 become the viewer's meter bars\n"
    "  --fallback=SOURCE  for an XBin picture without such a font: SOURCE instead, after a note;\n"
    "                for characters a font's Unicode table lacks: SOURCE's, after a warning\n"
    "A bad font is refused with FILE: reason (FILE:LINE: reason for a drawing), exit code 1.\n";

std::string HexByte(unsigned value) {
  char text[8];
  std::snprintf(text, sizeof text, "%02Xh", value & 0xFF);
  return text;
}

std::string CodePoint(char32_t c) {
  char text[16];
  std::snprintf(text, sizeof text, "U+%04X", static_cast<unsigned>(c));
  return text;
}

// The font of `path`, or nothing after its one-line refusal. The characters its Unicode table
// lacks are named in one warning, then taken from `fallback` when one is given (whose own lacking
// characters stay blank), else left blank; with `meter_bars` the codes the bars take do not count.
std::optional<fontc::ParseResult> Load(const std::string& path, const std::string& fallback, bool meter_bars) {
  const auto bytes = tools::ReadSource(path);
  if (!bytes) return std::nullopt;
  fontc::ParseResult result =
      fontc::LoadFontFile(path, std::span(reinterpret_cast<const std::uint8_t*>(bytes->data()), bytes->size()));
  if (!result.ok) {
    if (result.line > 0) {
      tools::Refuse(path, result.line, result.reason);
    } else {
      std::fprintf(stderr, "%s: %s\n", vpc::Printable(path).c_str(), vpc::Printable(result.reason).c_str());
    }
    return std::nullopt;
  }
  std::vector<std::uint8_t> missing;
  for (const std::uint8_t code : result.missing) {
    const bool bar = code >= fontc::kFirstMeterBar && code < fontc::kFirstMeterBar + fontc::kMeterBars;
    if (!(meter_bars && bar)) missing.push_back(code);
  }
  if (missing.empty()) return result;
  std::string warning = vpc::Printable(path) + ": warning: " + std::to_string(missing.size());
  const bool one = missing.size() == 1;
  warning += one ? " character of code page 437 is" : " characters of code page 437 are";
  warning += " not in the font's table, the first " + CodePoint(fontc::TableCharacter(missing.front())) + " at " +
             HexByte(missing.front());
  if (fallback.empty()) {
    warning += one ? "; it is left blank" : "; they are left blank";
  } else {
    warning += "; using " + vpc::Printable(fallback) + (one ? " for it" : " for them");
  }
  std::fprintf(stderr, "%s\n", warning.c_str());
  if (fallback.empty()) return result;
  const std::optional<fontc::ParseResult> ours = Load(fallback, "", meter_bars);
  if (!ours) return std::nullopt;
  for (const std::uint8_t code : missing) {
    const auto at = static_cast<std::ptrdiff_t>(code * fontc::kRows);
    std::copy_n(ours->font.begin() + at, fontc::kRows, result.font.begin() + at);
  }
  return result;
}

// The font an XBin picture carries; without one, the fallback's after a note, or nothing.
std::optional<fontc::ParseResult> LoadXBin(const std::string& path, const std::string& fallback, bool meter_bars) {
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
  return Load(fallback, "", meter_bars);
}

}  // namespace

namespace fontc {

int Main(int argc, char** argv) {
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
  std::optional<fontc::ParseResult> result =
      vpc::HasExtension(in, ".xb") ? LoadXBin(in, fallback, meter_bars) : Load(in, fallback, meter_bars);
  if (!result) return 1;
  if (meter_bars) fontc::ApplyMeterBars(result->font);
  return tools::WriteResult(argv[arg + 1], result->font);
}

}  // namespace fontc
