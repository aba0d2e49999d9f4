/*
 * Compiles the page source in two passes and packs the result. Parse first reads the source line
 * by line. It checks each line against what may follow the line before and keeps each page row's
 * codes together with the colour and background rows found right below it. Once every line has
 * passed, a second pass walks the rows in order, carrying one attribute across cells and rows and
 * emitting one Cell per character. Pack turns that cell sequence into literal words and run
 * headers. A failed parse carries no cells, so only a result with ok set has anything to pack.
 */
#include "tools/pagec/pagec.h"

#include <optional>
#include <string>
#include <utility>

#include "platform/cp437.h"
#include "platform/printable.h"

namespace pagec {
namespace {

constexpr char32_t kRowOpen = U'|';
constexpr char32_t kRowClose = U'|';
constexpr char32_t kLastRowClose = U']';
constexpr char32_t kColourOpen = U':';
constexpr char32_t kBackgroundOpen = U'=';
constexpr char32_t kComment = U';';

// Holds one page row until the second pass. Its colour and background strings are not checked
// here, and their lines are kept so that a bad mark is reported on the line where it stands.
struct Row {
  int line = 0;
  std::vector<std::uint8_t> codes;
  std::u32string colours;  // the colour row below it, without its ':'; empty when there is none
  int colour_line = 0;
  std::u32string backgrounds;  // the background row below it, without its '='
  int background_line = 0;
};

// A character of the source for a report: quoted where it shows as itself, always by number.
std::string CodePoint(char32_t c) {
  std::string shown;
  cp437::AppendUtf8(shown, c);
  // A character is quoted only when it lies above space and Printable hands its UTF-8 back
  // unchanged; otherwise only its name shows, in brackets.
  const bool visible = c > 32 && vpc::Printable(shown) == shown;
  return (visible ? "'" + shown + "' (" : "(") + vpc::CodePointName(c) + ")";
}

// Both cases are taken, so 'b' and 'B' both give 11; anything else gives nothing, which Parse
// reports as a bad mark.
std::optional<std::uint8_t> HexDigit(char32_t c) {
  if (c >= U'0' && c <= U'9') return static_cast<std::uint8_t>(c - U'0');
  if (c >= U'A' && c <= U'F') return static_cast<std::uint8_t>(c - U'A' + 10);
  if (c >= U'a' && c <= U'f') return static_cast<std::uint8_t>(c - U'a' + 10);
  return std::nullopt;
}

// Where cell `index` of a row stands in its source line, after the opening bar or colon.
std::string Column(std::size_t index) { return "column " + std::to_string(index + 2) + ": "; }

// The result keeps ok false and cells empty; only line and reason carry anything.
ParseResult Fail(int line, std::string reason) {
  ParseResult result;
  result.line = line;
  result.reason = std::move(reason);
  return result;
}

}  // namespace

ParseResult Parse(std::string_view source) {
  std::vector<Row> rows;
  bool ended = false;
  bool colour_allowed = false;      // only right below a page row
  bool background_allowed = false;  // right below a page row or its colour row
  bool after_background = false;    // the line before was a background row
  // Counts from 1 as each line is taken; on an empty source it stays 0, which is the line the "no
  // rows" failure then names.
  int line = 0;
  while (!source.empty()) {
    ++line;
    const auto eol = source.find('\n');
    std::string_view raw = source.substr(0, eol);
    // The last line may lack a newline; then the whole rest is taken and the loop ends.
    source.remove_prefix(eol == std::string_view::npos ? source.size() : eol + 1);
    if (!raw.empty() && raw.back() == '\r') raw.remove_suffix(1);

    const auto decoded = cp437::DecodeUtf8(raw);
    if (!decoded) return Fail(line, "not valid UTF-8");
    const std::u32string& text = *decoded;
    // Read before after_background is updated for this line, so it tells whether the previous line
    // was a background row; it only picks the message for a colour row that comes too late.
    const bool follows_background = after_background;
    after_background = !text.empty() && text[0] == kBackgroundOpen;

    // An empty or comment line cuts a page row off from any marks below it, so a colour row after
    // a blank line is refused.
    if (text.empty() || text[0] == kComment) {
      colour_allowed = background_allowed = false;
      continue;
    }
    if (text[0] == kColourOpen) {
      if (!colour_allowed) {
        return Fail(line, follows_background ? "colour row below a background row: the colour row comes first"
                                           : "colour row without a page row right above it");
      }
      colour_allowed = false;
      // rows is not empty here, since colour_allowed is only set after a row is pushed.
      Row& row = rows.back();
      row.colours = text.substr(1);
      row.colour_line = line;
      continue;
    }
    if (text[0] == kBackgroundOpen) {
      if (!background_allowed) {
        return Fail(line, "background row without a page row (or its colour row) right above it");
      }
      colour_allowed = background_allowed = false;
      Row& row = rows.back();
      row.backgrounds = text.substr(1);
      row.background_line = line;
      continue;
    }
    if (text[0] != kRowOpen) {
      return Fail(line,
                  "unknown line: page rows start with '|', colour rows with ':', background rows with '=', "
                  "comments with ';'");
    }
    if (ended) return Fail(line, "page row after the last row (the one closed by ']')");
    // Checked before the row's own shape, so the row past the limit is refused whatever it holds.
    if (rows.size() == kMaxRows) {
      return Fail(line, "the page runs past " + std::to_string(kMaxRows) + " rows (" +
                            std::to_string(kMaxCells) + " cells)");
    }
    // Requires at least the two closing characters: "|]" is an empty last row, while "|" alone is
    // refused.
    if (text.size() < 2 || (text.back() != kRowClose && text.back() != kLastRowClose)) {
      return Fail(line, "page row does not end with '|' (or ']' for the last row)");
    }
    ended = text.back() == kLastRowClose;
    const std::u32string_view inner = std::u32string_view(text).substr(1, text.size() - 2);
    // Only the last row may be short. A row 79 wide is refused when closed by '|' and accepted
    // when closed by ']'.
    if (ended ? inner.size() > kRowCells : inner.size() != kRowCells) {
      return Fail(line, "page row is " + std::to_string(inner.size()) + " columns wide, not " +
                            std::to_string(kRowCells) +
                            (ended ? " or fewer" : " (only the last row, closed by ']', may be short)"));
    }
    Row row;
    row.line = line;
    for (std::size_t i = 0; i < inner.size(); ++i) {
      const auto code = cp437::FromUnicode(inner[i]);
      if (!code) return Fail(line, Column(i) + CodePoint(inner[i]) + " is not in code page 437");
      if (*code >= kFirstMeterBar && *code <= kLastMeterBar) {
        return Fail(line, Column(i) + CodePoint(inner[i]) + " is code " + std::to_string(*code) +
                              ", a meter bar in the viewer's character set");
      }
      row.codes.push_back(*code);
    }
    rows.push_back(std::move(row));
    // This is the only place the two flags turn on, so marks may only follow a page row.
    colour_allowed = background_allowed = true;
  }
  if (rows.empty()) return Fail(line, "the page has no rows");
  // Reported at the last page row's line, since that row is the one to close with ']'.
  if (!ended) return Fail(rows.back().line, "the page does not end: close its last row with ']'");

  ParseResult result;
  // One attribute serves the whole page. Marks replace its low or high four bits, and it carries
  // over row ends.
  std::uint8_t attribute = kStartAttribute;
  for (const Row& row : rows) {
    if (row.colours.size() > row.codes.size()) {
      return Fail(row.colour_line, "colour mark beyond the end of its page row");
    }
    if (row.backgrounds.size() > row.codes.size()) {
      return Fail(row.background_line, "background mark beyond the end of its page row");
    }
    for (std::size_t column = 0; column < row.codes.size(); ++column) {
      if (column < row.colours.size() && row.colours[column] != U' ') {
        const auto colour = HexDigit(row.colours[column]);
        if (!colour) {
          return Fail(row.colour_line,
                      Column(column) + "bad colour mark " + CodePoint(row.colours[column]) + ": a hex digit or a space");
        }
        // Keeps the high nibble and replaces the low one: from 07h, mark 'B' gives 0Bh.
        attribute = static_cast<std::uint8_t>((attribute & 0xF0) | *colour);
      }
      if (column < row.backgrounds.size() && row.backgrounds[column] != U' ') {
        const auto background = HexDigit(row.backgrounds[column]);
        if (!background) {
          return Fail(row.background_line, Column(column) + "bad background mark " +
                                               CodePoint(row.backgrounds[column]) + ": a hex digit or a space");
        }
        // Keeps the low nibble and replaces the high one: from 0Bh, mark '1' gives 1Bh and mark
        // '9' gives 9Bh, with bit 7 set.
        attribute = static_cast<std::uint8_t>((attribute & 0x0F) | *background << 4);
      }
      // Attribute high, code low: attribute 1Bh over code 41h gives 1B41h.
      result.cells.push_back(static_cast<Cell>(attribute << 8 | row.codes[column]));
    }
  }
  result.ok = true;
  return result;
}

// Finds each stretch of equal cells first, then writes it as one literal or as runs.
std::vector<std::uint8_t> Pack(std::span<const Cell> cells) {
  std::vector<std::uint8_t> out;
  // Little-endian, low byte first, so cell 1B41h goes out as 41 1B.
  const auto put = [&out](Cell word) {
    out.push_back(static_cast<std::uint8_t>(word & 0xFF));
    out.push_back(static_cast<std::uint8_t>(word >> 8));
  };
  std::size_t i = 0;
  while (i < cells.size()) {
    std::size_t end = i + 1;
    while (end < cells.size() && cells[end] == cells[i]) ++end;
    std::size_t left = end - i;
    // A single cell is a literal unless its low byte is 0, since such a word would read as a run
    // header; that cell goes out as a run of one.
    if (left == 1 && (cells[i] & 0xFF) != 0) {
      put(cells[i]);
    } else {
      while (left > 0) {
        // A stretch of 300 gives a run of 255 and a run of 45, each header followed by the same
        // cell.
        const std::size_t count = left < kMaxRun ? left : kMaxRun;
        // The header has the count in its high byte and 0 in its low byte, so a run of 3 is
        // written 00 03.
        put(static_cast<Cell>(count << 8));
        put(cells[i]);
        left -= count;
      }
    }
    i = end;
  }
  return out;
}

}  // namespace pagec
