/*
 * Builds the four ramps into the byte buffer and loads them into the DAC with one block call.
 */
#include "burstad/palette.h"

#include <cstddef>

#include "platform/display.h"

namespace burstad {

namespace {

constexpr std::uint16_t kFirstRegister = 0;
constexpr std::uint16_t kLoadedRegisters = 255;  // 0..254: the last entry is built, never loaded

// Entry i takes bytes 3i to 3i+2; index 65, green level 1, fills bytes 195 to 197 with (0, 1, 0).
void SetEntry(PaletteBuffer& buffer, std::size_t index, std::uint8_t red, std::uint8_t green, std::uint8_t blue) {
  buffer[index * 3 + 0] = red;
  buffer[index * 3 + 1] = green;
  buffer[index * 3 + 2] = blue;
}

}  // namespace

void BuildRamps(PaletteBuffer& buffer) {
  // Levels 0 to 63 fit the DAC's range, so the narrowing to one byte loses nothing.
  for (std::size_t level = 0; level < kLevels; ++level) {
    const auto l = static_cast<std::uint8_t>(level);
    SetEntry(buffer, 0 * kLevels + level, l, 0, 0);
    SetEntry(buffer, 1 * kLevels + level, 0, l, 0);
    SetEntry(buffer, 2 * kLevels + level, 0, 0, l);
    SetEntry(buffer, 3 * kLevels + level, 0, l, l);
  }
}

void SetPalette(vpc::Pc& pc, const PaletteBuffer& buffer) {
  vpc::LoadDacBlock(pc, kFirstRegister, kLoadedRegisters, buffer);
}

}  // namespace burstad
