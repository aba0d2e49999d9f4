// What the two player targets share: a small module that plays every kind of cell, and the
// registers an OPL2 has.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/hw/opl2.h"
#include "platform/music/hsc_module.h"

namespace fuzz {

// Two patterns on an order list that jumps back: instrument loads, notes on every channel,
// key offs, slides, feedback, the three volume effects, percussion on and off, a speed change and
// a pattern break.
inline std::vector<std::uint8_t> BaseModule() {
  namespace hsc = vpc::hsc;
  std::vector<std::uint8_t> m(hsc::PatternStart(2) + 1, 0);
  const std::uint8_t instruments[2][hsc::kInstrumentBytes] = {
      {0x21, 0x21, 0x00, 0x12, 0xF3, 0xF4, 0x45, 0x56, 0x0A, 0x00, 0x01, 0x30},
      {0x01, 0x02, 0x4A, 0x8C, 0xA8, 0xD6, 0x27, 0x38, 0x01, 0x02, 0x00, 0x00}};
  for (std::size_t i = 0; i < 2; ++i) {
    for (std::size_t b = 0; b < hsc::kInstrumentBytes; ++b) m[i * hsc::kInstrumentBytes + b] = instruments[i][b];
  }
  const std::uint8_t order[] = {0, 1, 0, hsc::kOrderJump | 1};
  for (std::size_t i = 0; i < hsc::kOrderEntries; ++i) m[hsc::kOrderOffset + i] = i < sizeof order ? order[i] : hsc::kOrderEnd;

  const std::uint8_t effects[] = {0x00, 0x13, 0x24, 0x65, 0xA3, 0xB2, 0xC1, 0xF1, 0x05, 0x00, 0x06};
  for (std::size_t p = 0; p < 2; ++p) {
    for (std::size_t row = 0; row < hsc::kRows; ++row) {
      for (std::size_t ch = 0; ch < hsc::kChannels; ++ch) {
        std::uint8_t* cell = &m[hsc::PatternStart(p) + hsc::CellInPattern(row, ch)];
        if (row == 0) {
          cell[0] = hsc::kInstrumentChange;
          cell[1] = static_cast<std::uint8_t>((ch + p) % 2);
        } else if ((row + ch) % 3 == 0) {
          cell[0] = static_cast<std::uint8_t>(1 + (row * 7 + ch * 5 + p) % hsc::kHighestNote);
          cell[1] = effects[(row / 3 + ch) % sizeof effects];
        } else if ((row + ch) % 7 == 0) {
          cell[0] = hsc::kNoteOff;
        }
      }
    }
  }
  m[hsc::PatternStart(1) + hsc::CellInPattern(40, 4) + 1] = hsc::kPatternBreak;
  return m;
}

// An operator register offset the chip has (00h-15h without 06h, 07h, 0Eh, 0Fh).
constexpr bool IsOperatorOffset(int offset) {
  return offset >= 0 && offset <= 0x15 && (offset & 7) < 6;
}

// A register an OPL2 has; every write of the player must name one.
constexpr bool IsOplRegister(std::uint8_t reg) {
  switch (reg & 0xE0) {
    case 0x20: case 0x40: case 0x60: case 0x80: case 0xE0:
      return IsOperatorOffset(reg & 0x1F);
    case 0xA0:  // A0h-A8h, B0h-B8h and BDh
      return (reg & 0x0F) < vpc::kOplChannels || reg == vpc::kRegRhythm;
    case 0xC0:
      return reg <= 0xC8;
    default:
      return reg == 0x01 || reg == 0x02 || reg == 0x03 || reg == 0x04 || reg == 0x08;
  }
}

}  // namespace fuzz
