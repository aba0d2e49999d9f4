// The machine's character sets in ROM (rom_fonts.cpp).
#pragma once

#include <cstdint>
#include <span>

namespace vpc {

// The machine's standard 8 x 16 character set (code page 437) and its 8 x 8 form.
std::span<const std::uint8_t, 4096> RomFont8x16();
std::span<const std::uint8_t, 2048> RomFont8x8();

}  // namespace vpc
