// The module lister: a module back to the tune source it could have come from.
//
// Text is built by appending to a string: GCC 12 at -O3 takes `"literal" + std::string` for an
// overlapping copy and stops a build with warnings as errors.
#include <algorithm>
#include <cstdio>
#include <span>
#include <string>
#include <string_view>

#include "tools/tunec/tunec.h"

namespace tunec {
namespace {

namespace hsc = vpc::hsc;

// The parts one after the other, each a string, string view, literal or character.
template <typename... Parts>
std::string Cat(const Parts&... parts) {
  std::string text;
  (text += ... += parts);
  return text;
}

std::string Hex(unsigned value, int digits) {
  char text[8];
  std::snprintf(text, sizeof text, "%0*X", digits, value);
  return text;
}

// The operator words of one operator, from its bytes of the instrument record.
std::string OperatorWords(std::uint8_t character, std::uint8_t level, std::uint8_t attack, std::uint8_t sustain,
                          std::uint8_t wave) {
  const int ksl = hsc::SwapKeyScaleBits(level) >> 6;  // the level the chip receives
  std::string words = Cat("mult=", std::to_string(character & 0x0F), " att=", std::to_string(level & 0x3F),
                          " attack=", std::to_string(attack >> 4), " decay=", std::to_string(attack & 0x0F),
                          " sustain=", std::to_string(sustain >> 4), " release=", std::to_string(sustain & 0x0F));
  if (wave != 0) words += Cat(" wave=", std::to_string(wave));
  if (ksl != 0) words += Cat(" ksl=", std::to_string(ksl));
  if (character & 0x80) words += " trem";
  if (character & 0x40) words += " vib";
  if (character & 0x20) words += " hold";
  if (character & 0x10) words += " ksr";
  return words;
}

std::string InstrumentText(std::size_t slot, std::span<const std::uint8_t> b) {
  std::string text = Cat("\ninstrument ", std::to_string(slot), " i", std::to_string(slot));
  // Bits that have no word of their own: the instrument is given raw.
  if ((b[hsc::kFeedbackConnection] & 0xF0) || (b[hsc::kCarrierWaveform] & 0xFC) ||
      (b[hsc::kModulatorWaveform] & 0xFC) || (b[hsc::kFineTune] & 0x0F)) {
    text += " raw";
    for (std::uint8_t byte : b) text += Cat(" ", Hex(byte, 2));
    return text + "\n";
  }
  text +=
      Cat("\n  mod ", OperatorWords(b[hsc::kModulatorCharacter], b[hsc::kModulatorLevel], b[hsc::kModulatorAttackDecay],
                                    b[hsc::kModulatorSustainRelease], b[hsc::kModulatorWaveform]));
  text += Cat("\n  car ", OperatorWords(b[hsc::kCarrierCharacter], b[hsc::kCarrierLevel], b[hsc::kCarrierAttackDecay],
                                        b[hsc::kCarrierSustainRelease], b[hsc::kCarrierWaveform]));
  const std::uint8_t connection = b[hsc::kFeedbackConnection];
  text += Cat("\n  feedback=", std::to_string(connection >> 1 & 7),
              " additive=", std::string_view(connection & 1 ? "yes" : "no"),
              " fine=", std::to_string(b[hsc::kFineTune] >> 4), "\n");
  return text;
}

std::string EffectText(std::uint8_t effect) {
  const int x = hsc::EffectValue(effect);
  switch (hsc::EffectCommand(effect)) {
    case hsc::kNoCommand:
      if (effect == 0) return "";
      break;
    case hsc::kSlideUp:
      if (x) return Cat("up=", std::to_string(x));
      break;
    case hsc::kSlideDown:
      if (x) return Cat("down=", std::to_string(x));
      break;
    case hsc::kFeedback:
      if (x <= 7) return Cat("fb=", std::to_string(x));
      break;
    case hsc::kCarrierVolume:
      return Cat("catt=", std::to_string(4 * x));
    case hsc::kModulatorVolume:
      return Cat("matt=", std::to_string(4 * x));
    case hsc::kInstrumentVolume:
      return Cat("att=", std::to_string(4 * x));
    default:
      break;
  }
  return Cat("fx=", Hex(effect, 2));
}

std::string CellText(std::uint8_t note, std::uint8_t effect) {
  const std::string raw = Cat("$", Hex(static_cast<unsigned>(note << 8 | effect), 4));
  std::string text;
  if (note & kInstrumentChange) {
    if (note != kInstrumentChange || effect >= kInstruments) return raw;
    return Cat("@", std::to_string(effect));
  }
  if (note == hsc::kNoNote) {
    text = "---";
  } else if (note == kNoteOff) {
    text = "off";
  } else if (note <= kHighestNote) {
    text = NoteName(note);
  } else {
    return raw;
  }
  const std::string fx = EffectText(effect);
  return fx.empty() ? text : Cat(text, " ", fx);
}

}  // namespace

ListResult List(std::span<const std::uint8_t> module) {
  ListResult result;
  if (module.size() < kPatternOffset) {
    result.reason = Cat("too short for a module: ", std::to_string(module.size()),
                        " bytes, the instrument table and order list alone take ", std::to_string(kPatternOffset));
    return result;
  }
  // The format holds at most 50 patterns: bytes past the 50th go to the tail.
  const std::size_t patterns = std::min((module.size() - kPatternOffset) / kPatternBytes, kMaxPatterns);
  const std::size_t trailing = module.size() - hsc::PatternStart(patterns);
  std::string& out = result.text;
  out += Cat("; ", std::to_string(module.size()), " bytes: ", std::to_string(patterns), " patterns and ",
             std::to_string(trailing), " trailing bytes\n");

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
    if (hsc::IsPatternEntry(entry) && entry < patterns) {
      out += Cat(" ", std::to_string(entry));
    } else if (entry == kOrderEnd) {
      out += " end";
    } else {
      out += Cat(" $", Hex(entry, 2));
    }
  }
  if (used == 0) out += " end";
  out += "\n";
  for (std::size_t i = 0; i < used; ++i) {
    if (hsc::IsPatternEntry(order[i]) && order[i] >= patterns) {
      out += Cat("; order position ", std::to_string(i), " names pattern ", std::to_string(order[i]),
                 ", which the file does not hold\n");
    }
  }

  for (std::size_t p = 0; p < patterns; ++p) {
    out += Cat("\npattern ", std::to_string(p), "\n");
    std::span<const std::uint8_t> pattern = module.subspan(hsc::PatternStart(p), kPatternBytes);
    for (std::size_t row = 0; row < kRows; ++row) {
      char number[8];
      std::snprintf(number, sizeof number, "%02zu:", row);
      std::string line = number;
      for (std::size_t c = 0; c < kChannels; ++c) {
        const std::size_t at = hsc::CellInPattern(row, c);
        std::string cell = CellText(pattern[at], pattern[at + 1]);
        if (c + 1 < kChannels) cell.resize(std::max<std::size_t>(cell.size(), 11), ' ');
        line += c ? " | " : " ";
        line += cell;
      }
      out += line;
      out += "\n";
    }
  }

  // The one zero byte is how tunec ends a module; anything else is given byte for byte. A source
  // without patterns needs its tail written out, even that one byte: tunec takes such a source
  // only with a tail.
  std::span<const std::uint8_t> tail = module.subspan(hsc::PatternStart(patterns));
  if (patterns == 0 || !(tail.size() == kTrailerBytes && tail[0] == 0)) {
    out += "\ntail";
    for (std::size_t i = 0; i < tail.size(); ++i) {
      out += Cat(i % 16 == 0 ? "\n " : "", " ", Hex(tail[i], 2));
    }
    out += "\n";
  }
  result.ok = true;
  return result;
}

}  // namespace tunec
