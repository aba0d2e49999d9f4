/*
 * Compiles the drawing format into the 4096-byte character table, and overwrites the meter-bar
 * glyphs. Parse reads the source one line at a time and stops at the first fault. A header line
 * opens a glyph, and each following line becomes one of its 16 row bytes. defined_at holds the
 * header line of each code, and it is used three times: to find the unfinished glyph, to reject a
 * duplicate and to find a missing code at the end.
 */
#include "tools/fontc/fontc.h"

#include <charconv>
#include <optional>

namespace fontc {
namespace {

constexpr char kClear = '.';
constexpr char kSet = '#';

std::string Hex(unsigned code) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string text = "0x";
  text += kDigits[(code >> 4) & 0xF];
  text += kDigits[code & 0xF];
  return text;
}

std::string_view TrimRight(std::string_view text) {
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) {
    text.remove_suffix(1);
  }
  return text;
}

bool IsBlank(std::string_view text) {
  return text.find_first_not_of(" \t") == std::string_view::npos;
}

// Reads the code of a header line ("0x41 label"). An empty optional with `reason` set means
// the header is malformed.
std::optional<unsigned> HeaderCode(std::string_view line, std::string& reason) {
  // The caller has already checked the "0x" or "0X" prefix, so substr(2) skips it. The digits run
  // to the first space or tab: "0x41 A" yields "41", which is 65.
  std::string_view digits = line.substr(2);
  const auto end = digits.find_first_of(" \t");
  digits = digits.substr(0, end);
  unsigned long value = 0;
  const auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value, 16);
  // An empty digit run ("0x" alone, or "0x A") and trailing non-hex characters ("0x4G") are both
  // reported as bad codes.
  if (digits.empty() || ptr != digits.data() + digits.size()) {
    reason = "bad glyph code '" + std::string(line.substr(0, 2 + digits.size())) + "'";
    return std::nullopt;
  }
  // The range check rejects a code such as 0x100. from_chars reports digits too many for an
  // unsigned long as out of range.
  if (ec == std::errc::result_out_of_range || value >= kGlyphs) {
    reason = "glyph code " + std::string(line.substr(0, 2 + digits.size())) + " outside 0..255";
    return std::nullopt;
  }
  return static_cast<unsigned>(value);
}

}  // namespace

ParseResult Parse(std::string_view source) {
  ParseResult result;
  // Line numbers start at 1, so 0 can safely mean that a glyph has not been seen yet.
  std::array<int, kGlyphs> defined_at{};  // header line of each glyph, 0 while missing
  int current = -1;                       // glyph being read, -1 between glyphs
  std::size_t rows = 0;                   // rows read of the current glyph
  int line_number = 0;

  const auto fail = [&result](int line, std::string reason) {
    result.ok = false;
    result.line = line;
    result.reason = std::move(reason);
    return result;
  };
  const auto incomplete = [&]() {
    return "glyph " + Hex(static_cast<unsigned>(current)) + " has " + std::to_string(rows) +
           " rows, expected " + std::to_string(kRows);
  };

  while (!source.empty()) {
    const auto newline = source.find('\n');
    // Trimming '\r' lets files with CRLF line endings parse the same way.
    const std::string_view line = TrimRight(source.substr(0, newline));
    source = newline == std::string_view::npos ? std::string_view{} : source.substr(newline + 1);
    ++line_number;

    if (IsBlank(line) || line.front() == ';') continue;

    if (line.starts_with("0x") || line.starts_with("0X")) {
      // A new header first closes the previous glyph. A short glyph is reported at its own header
      // line, not at this one.
      if (current >= 0 && rows != kRows) return fail(defined_at[static_cast<std::size_t>(current)], incomplete());
      std::string reason;
      const auto code = HeaderCode(line, reason);
      if (!code) return fail(line_number, reason);
      if (defined_at[*code] != 0) {
        return fail(line_number, "duplicate glyph " + Hex(*code) + " (first at line " +
                                     std::to_string(defined_at[*code]) + ")");
      }
      defined_at[*code] = line_number;
      current = static_cast<int>(*code);
      rows = 0;
      continue;
    }

    // Anything else is a pixel row.
    if (current < 0) return fail(line_number, "pixel row before the first glyph header");
    if (rows == kRows) {
      return fail(line_number, "glyph " + Hex(static_cast<unsigned>(current)) +
                                   " has more than " + std::to_string(kRows) + " rows");
    }
    std::uint8_t bits = 0;
    // Every character is checked, even past column 8, so a bad mark is reported before a width
    // error. Only the first 8 columns set bits: "..####.." gives 0x3C.
    for (std::size_t column = 0; column < line.size(); ++column) {
      const char mark = line[column];
      if (mark != kClear && mark != kSet) {
        return fail(line_number, "unknown mark '" + std::string(1, mark) + "' in column " +
                                     std::to_string(column + 1));
      }
      if (column < kColumns && mark == kSet) bits |= static_cast<std::uint8_t>(0x80u >> column);
    }
    if (line.size() != kColumns) {
      return fail(line_number, "row is " + std::to_string(line.size()) + " marks wide, expected " +
                                   std::to_string(kColumns));
    }
    result.font[static_cast<std::size_t>(current) * kRows + rows] = bits;
    ++rows;
  }

  // No later header checks the last glyph, so its row count is checked here.
  if (current >= 0 && rows != kRows) return fail(defined_at[static_cast<std::size_t>(current)], incomplete());
  for (unsigned code = 0; code < kGlyphs; ++code) {
    // A missing code has no line of its own, so the error points at the last line read.
    if (defined_at[code] == 0) return fail(line_number, "missing glyph " + Hex(code));
  }
  result.ok = true;
  return result;
}

void ApplyMeterBars(std::span<std::uint8_t, kFontBytes> font) {
  for (std::size_t k = 0; k < kMeterBars; ++k) {
    const auto glyph = font.subspan((kFirstMeterBar + k) * kRows, kRows);
    for (std::size_t row = 0; row < kRows; ++row) {
      // Bar k sets rows 16 - (k + 1) to 15. For example, k = 2 lights rows 13 to 15, and k = 15
      // lights all 16 rows.
      glyph[row] = row >= kRows - (k + 1) ? 0xFF : 0x00;
    }
  }
}

}  // namespace fontc
