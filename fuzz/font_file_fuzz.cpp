// The font loader on any file: the first byte chooses the name's ending, the rest is the file.
// Whatever it takes is a whole character set and whatever it refuses has a reason; a raw set or
// a PC Screen Font it takes is exactly the glyph bytes of the file; and a PC Screen Font loads
// the same gzip-compressed as plain.
#include <zlib.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "fuzz/check.h"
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
  if (name == "font.Psf") {
    const std::size_t at = GlyphsAt(file);
    FUZZ_CHECK(at + fontc::kFontBytes <= file.size());
    FUZZ_CHECK(std::equal(result.font.begin(), result.font.end(), file.begin() + static_cast<std::ptrdiff_t>(at)));
    if (file.size() > fontc::kMaxInflatedBytes) return 0;
    const std::vector<std::uint8_t> packed = Gzip(file);
    const fontc::ParseResult unpacked = fontc::LoadFontFile("FONT.PSF.GZ", packed);
    FUZZ_CHECK(unpacked.ok);
    FUZZ_CHECK(unpacked.font == result.font);
  }
  return 0;
}
