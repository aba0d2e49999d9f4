// The HSC-Tracker module image, as the player reads it in place and the tune compiler writes it.
//
// There is no header and no magic number: a module is known by its layout alone.
//
//   offset 0     128 instruments of 12 bytes
//   offset 1536  order list of 51 entries
//   offset 1587  patterns of 64 rows x 9 channels x (note byte, effect byte),
//                pattern p at 1587 + 1152 p, at most 50 of them
//
// Instrument record, carrier byte first in every pair; each byte goes to the OPL2 register named
// (+ the channel's carrier or modulator offset, or + the channel):
//
//   0, 1    20h  tremolo, vibrato, sustain, key scale rate, multiple
//   2, 3    40h  key scale level (bits 6-7, stored swapped: see SwapKeyScaleBits), attenuation
//   4, 5    60h  attack, decay
//   6, 7    80h  sustain level, release
//   8       C0h  feedback (bits 1-3), connection (bit 0, 1 = additive: both operators heard)
//   9, 10   E0h  waveform
//   11      fine tune in the high nibble, added to the F-number of every note
//
// Note byte of a cell: 0 no note; 1..96 a note, C-0 to B-7 (note n - 1 = 12 x block + semitone;
// above block 7 it keys off); 7Fh key off; bit 7 set: the effect byte is the instrument to load.
//
// Effect byte: the high nibble a command, the low nibble its value x (see Command). 01h alone is
// the pattern break, 05h and 06h alone switch percussion on and off.
//
// Order list entry: below 80h the pattern to play; 80h-B1h jump to position (entry & 7Fh); from
// B2h on (FFh is the usual end mark) back to position 0.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace vpc::hsc {

inline constexpr std::size_t kInstruments = 128;
inline constexpr std::size_t kInstrumentBytes = 12;
inline constexpr std::size_t kOrderEntries = 51;
inline constexpr std::size_t kRows = 64;
inline constexpr std::size_t kChannels = 9;
inline constexpr std::size_t kCellBytes = 2;
inline constexpr std::size_t kRowBytes = kChannels * kCellBytes;  // 18
inline constexpr std::size_t kPatternBytes = kRows * kRowBytes;   // 1152
inline constexpr std::size_t kMaxPatterns = 50;
inline constexpr std::size_t kOrderOffset = kInstruments * kInstrumentBytes;                   // 1536
inline constexpr std::size_t kPatternOffset = kOrderOffset + kOrderEntries;                    // 1587
inline constexpr std::size_t kMaxModuleBytes = kPatternOffset + kMaxPatterns * kPatternBytes;  // 59187
// The largest module file a tool reads: the largest module, and room for the closing byte or two
// some files carry. Anything far larger is no module and is not read whole.
inline constexpr std::size_t kMaxModuleFileBytes = 64 * 1024;

// Where a pattern starts in the image, and where a cell sits in its pattern.
constexpr std::size_t PatternStart(std::size_t pattern) { return kPatternOffset + pattern * kPatternBytes; }
constexpr std::size_t CellInPattern(std::size_t row, std::size_t channel) {
  return row * kRowBytes + channel * kCellBytes;
}

// The bytes of an instrument record.
enum InstrumentByte : std::size_t {
  kCarrierCharacter = 0,  // 20h
  kModulatorCharacter = 1,
  kCarrierLevel = 2,  // 40h, key scale bits in the tracker's order
  kModulatorLevel = 3,
  kCarrierAttackDecay = 4,  // 60h
  kModulatorAttackDecay = 5,
  kCarrierSustainRelease = 6,  // 80h
  kModulatorSustainRelease = 7,
  kFeedbackConnection = 8,  // C0h
  kCarrierWaveform = 9,     // E0h
  kModulatorWaveform = 10,
  kFineTune = 11,  // high nibble
};

// The tracker keeps the two key scale level bits of a level byte the other way round from the
// chip: bit 7 is toggled whenever bit 6 is set. The swap is its own inverse, so it turns a stored
// byte into the chip's and the chip's into a stored one.
constexpr std::uint8_t SwapKeyScaleBits(std::uint8_t level) {
  return (level & 0x40) ? static_cast<std::uint8_t>(level ^ 0x80) : level;
}

// Note bytes.
inline constexpr std::uint8_t kNoNote = 0x00;
inline constexpr std::uint8_t kNoteOff = 0x7F;
inline constexpr std::uint8_t kInstrumentChange = 0x80;  // note-byte bit: the effect byte names one
inline constexpr int kHighestNote = 96;                  // B-7; a higher block keys off

// Effect commands, the high nibble of the effect byte.
enum Command : std::uint8_t {
  kNoCommand = 0x0,         // 00h nothing; 01h the pattern break
  kSlideUp = 0x1,           // F-number + x
  kSlideDown = 0x2,         // F-number - x
  kFeedback = 0x6,          // feedback x
  kCarrierVolume = 0xA,     // carrier attenuation 4x
  kModulatorVolume = 0xB,   // modulator attenuation 4x
  kInstrumentVolume = 0xC,  // carrier attenuation 4x, the modulator's too when additive
  kPositionJump = 0xD,      // after this row, row 0 of order position x
  kSpeed = 0xF,             // x + 1 steps a row
};
inline constexpr std::uint8_t kPatternBreak = 0x01;  // after this row, row 0 of the next position
inline constexpr std::uint8_t kPercussionOn = 0x05;  // channels 6-8 play the bass drum, hi-hat, cymbal
inline constexpr std::uint8_t kPercussionOff = 0x06; // channels 6-8 melodic again

constexpr Command EffectCommand(std::uint8_t effect) { return static_cast<Command>(effect >> 4); }
constexpr int EffectValue(std::uint8_t effect) { return effect & 0x0F; }
constexpr std::uint8_t Effect(Command command, int value) {
  return static_cast<std::uint8_t>(command << 4 | (value & 0x0F));
}
// A pattern break or a position jump: the pattern ends after the row.
constexpr bool EndsPattern(std::uint8_t effect) {
  return effect == kPatternBreak || EffectCommand(effect) == kPositionJump;
}

// Order list entries.
inline constexpr std::uint8_t kOrderJump = 0x80;      // 80h-B1h: jump to position (entry & 7Fh)
inline constexpr std::uint8_t kLastOrderJump = 0xB1;  // above it, back to position 0
inline constexpr std::uint8_t kOrderEnd = 0xFF;       // the usual end mark
inline constexpr int kLastOrderPosition = static_cast<int>(kOrderEntries) - 1;
constexpr bool IsPatternEntry(std::uint8_t entry) { return entry < kOrderJump; }
// Where an entry that is not a pattern sends the order list.
constexpr int OrderTarget(std::uint8_t entry) { return entry <= kLastOrderJump ? (entry & 0x7F) : 0; }

// Whether the order list of `module` (at least kPatternOffset bytes), followed from position 0 as
// the player follows it, reaches a pattern the image holds: patterns are taken in order, a jump
// goes where it points. A module that reaches none would play nothing, or noise.
inline bool ReachesAPattern(std::span<const std::uint8_t> module) {
  if (module.size() < kPatternOffset) return false;
  std::array<bool, kOrderEntries> seen{};
  for (std::size_t position = 0; !seen[position];) {
    seen[position] = true;
    const std::uint8_t entry = module[kOrderOffset + position];
    if (IsPatternEntry(entry)) {
      if (PatternStart(entry) < module.size()) return true;
      position = position + 1 < kOrderEntries ? position + 1 : 0;
    } else {
      position = static_cast<std::size_t>(OrderTarget(entry));
      if (position >= kOrderEntries) position = 0;
    }
  }
  return false;
}

}  // namespace vpc::hsc
