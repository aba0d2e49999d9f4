// The typeface compiler on any source. A typeface it takes, drawn again as a source, compiles to
// the same bytes; so does any 4096-byte character set the bytes make up; and the meter bars
// replace exactly their sixteen glyphs.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <span>
#include <string>
#include <string_view>

#include "fuzz/check.h"
#include "tools/fontc/fontc.h"

namespace {

std::string Source(const fontc::Font& font) {
  std::string text = "; drawn again\n";
  for (std::size_t glyph = fontc::kGlyphs; glyph-- > 0;) {  // any order will do: backwards
    char header[16];
    std::snprintf(header, sizeof header, "0x%02zx g\n", glyph);
    text += header;
    for (std::size_t row = 0; row < fontc::kRows; ++row) {
      for (std::size_t column = 0; column < fontc::kColumns; ++column) {
        text += (font[glyph * fontc::kRows + row] & (0x80 >> column)) ? '#' : '.';
      }
      text += row % 2 ? "\r\n" : "  \n";  // line ends and trailing blanks are no marks
    }
  }
  return text;
}

void CheckRedrawn(const fontc::Font& font) {
  const fontc::ParseResult again = fontc::Parse(Source(font));
  FUZZ_CHECK(again.ok);
  FUZZ_CHECK(again.font == font);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const fontc::ParseResult parsed = fontc::Parse(std::string_view(reinterpret_cast<const char*>(data), size));
  if (parsed.ok) {
    CheckRedrawn(parsed.font);
  } else {
    FUZZ_CHECK(parsed.line >= 0 && !parsed.reason.empty());
  }

  fontc::Font font{};
  std::copy_n(data, std::min(size, font.size()), font.begin());
  CheckRedrawn(font);

  fontc::Font bars = font;
  fontc::ApplyMeterBars(bars);
  for (std::size_t i = 0; i < font.size(); ++i) {
    const std::size_t glyph = i / fontc::kRows;
    if (glyph < fontc::kFirstMeterBar || glyph >= fontc::kFirstMeterBar + fontc::kMeterBars) {
      FUZZ_CHECK(bars[i] == font[i]);
    } else {
      const std::size_t height = glyph - fontc::kFirstMeterBar + 1;
      FUZZ_CHECK(bars[i] == (i % fontc::kRows >= fontc::kRows - height ? 0xFF : 0x00));
    }
  }
  return 0;
}
