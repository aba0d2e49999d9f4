// The machine's character sets in ROM: 8 x 16, and 8 x 8 made from it.
#include "platform/bios/rom_fonts.h"

#include <array>

#include "rom_font.h"

namespace vpc {

static_assert(gen::kRomFont.size() == 4096, "the ROM character set is 256 glyphs of 16 rows");

std::span<const std::uint8_t, 4096> RomFont8x16() { return std::span<const std::uint8_t, 4096>(gen::kRomFont); }

// Each row of the 8 x 8 set joins two rows of the 8 x 16 set, so thin strokes survive.
std::span<const std::uint8_t, 2048> RomFont8x8() {
  static const std::array<std::uint8_t, 2048> font = [] {
    std::array<std::uint8_t, 2048> f{};
    for (std::size_t glyph = 0; glyph < 256; ++glyph) {
      for (std::size_t row = 0; row < 8; ++row) {
        f[glyph * 8 + row] =
            static_cast<std::uint8_t>(gen::kRomFont[glyph * 16 + 2 * row] | gen::kRomFont[glyph * 16 + 2 * row + 1]);
      }
    }
    return f;
  }();
  return font;
}

}  // namespace vpc
