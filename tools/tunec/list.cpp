// The module lister: a module back to the tune source it could have come from.
#include <cstdio>

#include "tools/tunec/tunec.h"

namespace tunec {
namespace {

std::string Hex(unsigned value, int digits) {
  char text[8];
  std::snprintf(text, sizeof text, "%0*X", digits, value);
  return text;
}

// The operator words of one operator; bytes in the order of the instrument table.
std::string OperatorWords(std::uint8_t character, std::uint8_t level, std::uint8_t attack,
                          std::uint8_t sustain, std::uint8_t wave) {
  const int stored6 = level >> 6 & 1, stored7 = level >> 7 & 1;
  const int ksl = (stored7 ^ stored6) << 1 | stored6;  // the level the chip receives
  std::string words =
      "mult=" + std::to_string(character & 0x0F) + " att=" + std::to_string(level & 0x3F) +
      " attack=" + std::to_string(attack >> 4) + " decay=" + std::to_string(attack & 0x0F) +
      " sustain=" + std::to_string(sustain >> 4) + " release=" + std::to_string(sustain & 0x0F);
  if (wave != 0) words += " wave=" + std::to_string(wave);
  if (ksl != 0) words += " ksl=" + std::to_string(ksl);
  if (character & 0x80) words += " trem";
  if (character & 0x40) words += " vib";
  if (character & 0x20) words += " hold";
  if (character & 0x10) words += " ksr";
  return words;
}

std::string InstrumentText(std::size_t slot, std::span<const std::uint8_t> b) {
  std::string text = "\ninstrument " + std::to_string(slot) + " i" + std::to_string(slot);
  // Bits that have no word of their own: the instrument is given raw.
  if ((b[8] & 0xF0) || (b[9] & 0xFC) || (b[10] & 0xFC) || (b[11] & 0x0F)) {
    text += " raw";
    for (std::uint8_t byte : b) text += " " + Hex(byte, 2);
    return text + "\n";
  }
  text += "\n  mod " + OperatorWords(b[1], b[3], b[5], b[7], b[10]);
  text += "\n  car " + OperatorWords(b[0], b[2], b[4], b[6], b[9]);
  text += "\n  feedback=" + std::to_string(b[8] >> 1 & 7) +
          " additive=" + std::string(b[8] & 1 ? "yes" : "no") +
          " fine=" + std::to_string(b[11] >> 4) + "\n";
  return text;
}

std::string EffectText(std::uint8_t effect) {
  const int x = effect & 0x0F;
  switch (effect >> 4) {
    case 0x0:
      if (effect == 0) return "";
      break;
    case 0x1:
      if (x) return "up=" + std::to_string(x);
      break;
    case 0x2:
      if (x) return "down=" + std::to_string(x);
      break;
    case 0x6:
      if (x <= 7) return "fb=" + std::to_string(x);
      break;
    case 0xA:
      return "catt=" + std::to_string(4 * x);
    case 0xB:
      return "matt=" + std::to_string(4 * x);
    case 0xC:
      return "att=" + std::to_string(4 * x);
    default:
      break;
  }
  return "fx=" + Hex(effect, 2);
}

std::string CellText(std::uint8_t note, std::uint8_t effect) {
  std::string text;
  if (note & kInstrumentChange) {
    if (note != kInstrumentChange || effect >= kInstruments)
      return "$" + Hex(note << 8 | effect, 4);
    return "@" + std::to_string(effect);
  }
  if (note == 0) {
    text = "---";
  } else if (note == kNoteOff) {
    text = "off";
  } else if (note <= kHighestNote) {
    text = NoteName(note);
  } else {
    return "$" + Hex(note << 8 | effect, 4);
  }
  std::string fx = EffectText(effect);
  return fx.empty() ? text : text + " " + fx;
}

}  // namespace

ListResult List(std::span<const std::uint8_t> module) {
  ListResult result;
  if (module.size() < kPatternOffset) {
    result.reason = "too short for a module: " + std::to_string(module.size()) +
                    " bytes, the instrument table and order list alone take " +
                    std::to_string(kPatternOffset);
    return result;
  }
  const std::size_t patterns = (module.size() - kPatternOffset) / kPatternBytes;
  const std::size_t trailing = (module.size() - kPatternOffset) % kPatternBytes;
  std::string& out = result.text;
  out += "; " + std::to_string(module.size()) + " bytes: " + std::to_string(patterns) +
         " patterns and " + std::to_string(trailing) + " trailing bytes\n";

  for (std::size_t i = 0; i < kInstruments; ++i) {
    std::span<const std::uint8_t> bytes = module.subspan(i * kInstrumentBytes, kInstrumentBytes);
    bool empty = true;
    for (std::uint8_t byte : bytes) empty = empty && byte == 0;
    if (!empty) out += InstrumentText(i, bytes);
  }

  std::span<const std::uint8_t> order = module.subspan(kOrderOffset, kOrderEntries);
  std::size_t used = kOrderEntries;
  while (used > 0 && order[used - 1] == kOrderEnd) --used;
  out += "\norder";
  for (std::size_t i = 0; i < used; ++i) {
    const std::uint8_t entry = order[i];
    out += entry < 0x80         ? " " + std::to_string(entry)
           : entry == kOrderEnd ? " end"
                                : " $" + Hex(entry, 2);
  }
  if (used == 0) out += " end";
  out += "\n";
  for (std::size_t i = 0; i < used; ++i) {
    if (order[i] < 0x80 && order[i] >= patterns) {
      out += "; order position " + std::to_string(i) + " names pattern " +
             std::to_string(order[i]) + ", which the file does not hold\n";
    }
  }

  for (std::size_t p = 0; p < patterns; ++p) {
    out += "\npattern " + std::to_string(p) + "\n";
    std::span<const std::uint8_t> pattern =
        module.subspan(kPatternOffset + p * kPatternBytes, kPatternBytes);
    for (std::size_t row = 0; row < kRows; ++row) {
      char number[8];
      std::snprintf(number, sizeof number, "%02zu:", row);
      std::string line = number;
      for (std::size_t c = 0; c < kChannels; ++c) {
        const std::size_t at = (row * kChannels + c) * kCellBytes;
        std::string cell = CellText(pattern[at], pattern[at + 1]);
        if (c + 1 < kChannels) cell.resize(std::max<std::size_t>(cell.size(), 11), ' ');
        line += (c ? " | " : " ") + cell;
      }
      out += line + "\n";
    }
  }
  result.ok = true;
  return result;
}

}  // namespace tunec
