// The font loader on any file: the first byte chooses the name's ending, the rest is the file.
// Whatever it takes is a whole character set and whatever it refuses has a reason; a raw set or
// a PC Screen Font without a Unicode table it takes is exactly the glyph bytes of the file; one
// with a table gives each code one of the file's glyphs, or a blank one that it names missing,
// and written out again in code page 437 order with that order's table it loads to the same
// character set; and a PC Screen Font loads the same gzip-compressed as plain.
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/check.h"
#include "platform/cp437.h"
#include "tools/fontc/fontc.h"

namespace {

constexpr std::string_view kNames[] = {"font.txt", "font.F16", "font.fnt", "font.Psf", "font.psf.gz", "font.bin"};

std::vector<std::uint8_t> Gzip(std::span<const std::uint8_t> bytes) {
  z_stream stream{};
  FUZZ_CHECK(deflateInit2(&stream, Z_BEST_SPEED, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY) == Z_OK);
  std::vector<std::uint8_t> out(deflateBound(&stream, static_cast<uLong>(bytes.size())) + 32);
  stream.next_in = const_cast<Bytef*>(bytes.data());
  stream.avail_in = static_cast<uInt>(bytes.size());
  stream.next_out = out.data();
  stream.avail_out = static_cast<uInt>(out.size());
  FUZZ_CHECK(deflate(&stream, Z_FINISH) == Z_STREAM_END);
  out.resize(stream.total_out);
  deflateEnd(&stream);
  return out;
}

// Where the glyphs of a PC Screen Font start: after its header.
std::size_t GlyphsAt(std::span<const std::uint8_t> psf) {
  if (psf[0] == 0x36) return 4;
  return static_cast<std::size_t>(psf[8]) | static_cast<std::size_t>(psf[9]) << 8 |
         static_cast<std::size_t>(psf[10]) << 16 | static_cast<std::size_t>(psf[11]) << 24;
}

using Glyph = std::array<std::uint8_t, fontc::kRows>;

// Whether a PC Screen Font says it has a Unicode table.
bool HasTable(std::span<const std::uint8_t> psf) {
  if (psf[0] == 0x36) return (psf[2] & 0x06) != 0;
  return (psf[12] & 0x01) != 0;
}

// The number of glyphs in a PC Screen Font.
std::size_t GlyphCount(std::span<const std::uint8_t> psf) {
  if (psf[0] == 0x36) return (psf[2] & 0x01) ? 512 : 256;
  return static_cast<std::size_t>(psf[16]) | static_cast<std::size_t>(psf[17]) << 8 |
         static_cast<std::size_t>(psf[18]) << 16 | static_cast<std::size_t>(psf[19]) << 24;
}

// `font` as a PSF2 font of 256 glyphs whose table names each code's character, and no
// character for the codes in `missing`.
std::vector<std::uint8_t> WithCodePageTable(const fontc::Font& font, const std::vector<std::uint8_t>& missing) {
  std::vector<std::uint8_t> psf = {0x72, 0xB5, 0x4A, 0x86, 0,  0, 0, 0, 32, 0, 0, 0, 1, 0, 0, 0,
                                   0,    1,    0,    0,    16, 0, 0, 0, 16, 0, 0, 0, 8, 0, 0, 0};
  psf.insert(psf.end(), font.begin(), font.end());
  std::string table;
  for (unsigned code = 0; code < fontc::kGlyphs; ++code) {
    if (std::find(missing.begin(), missing.end(), code) == missing.end()) {
      cp437::AppendUtf8(table, fontc::TableCharacter(static_cast<std::uint8_t>(code)));
    }
    table += '\xFF';
  }
  psf.insert(psf.end(), table.begin(), table.end());
  return psf;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view name = kNames[data[0] % std::size(kNames)];
  const std::span<const std::uint8_t> file(data + 1, size - 1);
  const fontc::ParseResult result = fontc::LoadFontFile(name, file);
  FUZZ_CHECK(result.font.size() == fontc::kFontBytes);
  if (!result.ok) {
    FUZZ_CHECK(!result.reason.empty());
    FUZZ_CHECK(result.line >= 0);
    FUZZ_CHECK(name == "font.txt" || result.line == 0);
    return 0;
  }
  FUZZ_CHECK(result.line == 0);
  if (name == "font.F16" || name == "font.fnt") {
    FUZZ_CHECK(file.size() == fontc::kFontBytes);
    FUZZ_CHECK(std::equal(file.begin(), file.end(), result.font.begin()));
  }
  if (name != "font.Psf") {
    FUZZ_CHECK(result.missing.empty() || name == "font.psf.gz");
    return 0;
  }
  const std::size_t at = GlyphsAt(file);
  FUZZ_CHECK(at + fontc::kFontBytes <= file.size());
  const auto glyphs = file.subspan(at);
  if (!HasTable(file)) {
    FUZZ_CHECK(result.missing.empty());
    FUZZ_CHECK(std::equal(result.font.begin(), result.font.end(), glyphs.begin()));
  } else {
    const std::size_t count = GlyphCount(file);
    FUZZ_CHECK(count * fontc::kRows <= glyphs.size());
    FUZZ_CHECK(std::is_sorted(result.missing.begin(), result.missing.end()));
    FUZZ_CHECK(std::adjacent_find(result.missing.begin(), result.missing.end()) == result.missing.end());
    std::vector<Glyph> file_glyphs(count);
    for (std::size_t g = 0; g < count; ++g) {
      std::copy_n(glyphs.begin() + static_cast<std::ptrdiff_t>(g * fontc::kRows), fontc::kRows, file_glyphs[g].begin());
    }
    std::sort(file_glyphs.begin(), file_glyphs.end());
    for (std::size_t code = 0; code < fontc::kGlyphs; ++code) {
      Glyph glyph;
      std::copy_n(result.font.begin() + static_cast<std::ptrdiff_t>(code * fontc::kRows), fontc::kRows, glyph.begin());
      if (std::binary_search(result.missing.begin(), result.missing.end(), code)) {
        FUZZ_CHECK(glyph == Glyph{});
      } else {
        FUZZ_CHECK(std::binary_search(file_glyphs.begin(), file_glyphs.end(), glyph));
      }
    }
    const fontc::ParseResult again = fontc::LoadFontFile("font.psf", WithCodePageTable(result.font, result.missing));
    FUZZ_CHECK(again.ok);
    FUZZ_CHECK(again.font == result.font);
    FUZZ_CHECK(again.missing == result.missing);
  }
  if (file.size() > fontc::kMaxInflatedBytes) return 0;
  const std::vector<std::uint8_t> packed = Gzip(file);
  const fontc::ParseResult unpacked = fontc::LoadFontFile("FONT.PSF.GZ", packed);
  FUZZ_CHECK(unpacked.ok);
  FUZZ_CHECK(unpacked.font == result.font);
  FUZZ_CHECK(unpacked.missing == result.missing);
  return 0;
}
