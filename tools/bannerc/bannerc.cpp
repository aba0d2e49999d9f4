/*
 * Checks and builds the advert's banner rows in two ways. Compile reads a drawing of bar-delimited
 * lines and checks each row against the shape ShapeOf gives for its position (through CheckRow).
 * It then appends the row as one length byte followed by its characters. FromText looks up each
 * character of a name and a number in the block alphabet, centres each line into a blank picture
 * 69 wide and serialises that picture the same way. Both return a Result whose ok is set only
 * after the last step, so every early exit through Fail carries a line (0 from FromText) and a
 * reason.
 */
#include "tools/bannerc/bannerc.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "platform/printable.h"

namespace bannerc {

namespace {

// Row numbers here are 1-based, as Compile counts rows, so rows 1..5 hold the name and row 6 is
// the gap.
constexpr int kLastNameRow = 5;
constexpr int kGapRow = 6;
// Name rows are 53 characters long, and a lit dot may stand only from column 13 through column 53.
constexpr RowShape kNameRow{53, 13, 53};
// The range 0..0 contains no real column, because columns count from 1, so any lit dot in the gap
// row falls outside it.
constexpr RowShape kEmptyRow{53, 0, 0};
// Number rows are 69 long, but lit dots may only reach column 68, so column 69 must stay dark.
constexpr RowShape kNumberRow{69, 1, 68};

// The Result keeps ok false and rows empty, so a caller must test ok before using rows.
Result Fail(int line, std::string reason) {
  Result result;
  result.line = line;
  result.reason = std::move(reason);
  return result;
}

// The number is the row's position among the drawing's rows, not its line in the source file.
std::string RowName(int row) { return "row " + std::to_string(row); }

// The rows that share a row's width, for a report.
std::string GroupName(int row) { return row <= kGapRow ? "rows 1 to 6" : "rows 7 to 11"; }

// Checks one row's characters against its shape; an empty reason when it fits.
std::string CheckRow(int row, std::string_view dots) {
  // The marks are checked before the width, so a row with a stray tab is reported at that column
  // rather than as having the wrong width.
  for (std::size_t i = 0; i < dots.size(); ++i) {
    if (dots[i] != kLitDot && dots[i] != kDarkDot) {
      return RowName(row) + ", column " + std::to_string(i + 1) + ": mark '" + std::string(1, dots[i]) +
             "' is neither a lit dot '1' nor a space";
    }
  }
  const RowShape shape = ShapeOf(row);
  // For example, a third row of 52 characters gives "row 3 is 52 wide; rows 1 to 6 are 53 wide".
  if (dots.size() != shape.length) {
    return RowName(row) + " is " + std::to_string(dots.size()) + " wide; " + GroupName(row) + " are " +
           std::to_string(shape.length) + " wide";
  }
  for (std::size_t i = 0; i < dots.size(); ++i) {
    const std::size_t column = i + 1;
    // Dark dots always pass, and lit dots pass only inside first_dot..last_dot; the first lit dot
    // outside that range is reported.
    if (dots[i] != kLitDot || (column >= shape.first_dot && column <= shape.last_dot)) continue;
    // The gap row gets its own wording, because "outside columns 0 to 0" would tell the reader
    // nothing.
    if (row == kGapRow) return RowName(row) + " must be spaces only, but column " + std::to_string(column) + " is lit";
    return RowName(row) + ", column " + std::to_string(column) + ": lit dot outside columns " +
           std::to_string(shape.first_dot) + " to " + std::to_string(shape.last_dot);
  }
  // An empty reason means the row fits; Compile tests reason.empty() to decide.
  return {};
}

// The block alphabet: five rows of '1' (lit) and ' ' (dark), as wide as the glyph.
constexpr int kGlyphRows = 5;
// Each glyph's rows are all equally wide, as the static_assert below checks; the dark column
// between glyphs is added by WidthOf and DrawLine, not stored here.
struct Glyph {
  char code;
  std::array<std::string_view, kGlyphRows> rows;
};

// clang-format off
constexpr Glyph kAlphabet[] = {
    {'A', {" 1111 ", "11  11", "111111", "11  11", "11  11"}},
    {'B', {"11111 ", "11  11", "11111 ", "11  11", "11111 "}},
    {'C', {"11111", "11   ", "11   ", "11   ", "11111"}},
    {'D', {"11111 ", "11  11", "11  11", "11  11", "11111 "}},
    {'E', {"11111", "11   ", "1111 ", "11   ", "11111"}},
    {'F', {"11111", "11   ", "1111 ", "11   ", "11   "}},
    {'G', {"111111", "11    ", "11 111", "11  11", "111111"}},
    {'H', {"11  11", "11  11", "111111", "11  11", "11  11"}},
    {'I', {"111111", "  11  ", "  11  ", "  11  ", "111111"}},
    {'J', {"    11", "    11", "    11", "11  11", "111111"}},
    {'K', {"11  11", "11 11 ", "1111  ", "11 11 ", "11  11"}},
    {'L', {"11   ", "11   ", "11   ", "11   ", "11111"}},
    {'M', {"11   11", "111 111", "1111111", "11 1 11", "11   11"}},
    {'N', {"11  11", "111 11", "111111", "11 111", "11  11"}},
    {'O', {"111111", "11  11", "11  11", "11  11", "111111"}},
    {'P', {"11111 ", "11  11", "11111 ", "11    ", "11    "}},
    {'Q', {"111111 ", "11  11 ", "11  11 ", "11 111 ", "1111111"}},
    {'R', {"11111 ", "11  11", "11111 ", "11 11 ", "11  11"}},
    {'S', {" 11111", "11    ", " 1111 ", "    11", "11111 "}},
    {'T', {"111111", "  11  ", "  11  ", "  11  ", "  11  "}},
    {'U', {"11  11", "11  11", "11  11", "11  11", "111111"}},
    {'V', {"11   11", "11   11", "11   11", " 11 11 ", "  111  "}},
    {'W', {"11   11", "11 1 11", "1111111", "111 111", "11   11"}},
    {'X', {"11  11", " 1111 ", "  11  ", " 1111 ", "11  11"}},
    {'Y', {"11  11", "11  11", " 1111 ", "  11  ", "  11  "}},
    {'Z', {"111111", "   11 ", "  11  ", " 11   ", "111111"}},
    {'0', {"111111", "11  11", "11  11", "11  11", "111111"}},
    {'1', {" 111 ", "1111 ", "  11 ", "  11 ", "11111"}},
    {'2', {"11111", "   11", "11111", "11   ", "11111"}},
    {'3', {"11111", "   11", " 1111", "   11", "11111"}},
    {'4', {"11  11", "11  11", "111111", "    11", "    11"}},
    {'5', {"11111", "11   ", "11111", "   11", "11111"}},
    {'6', {"111111", "11    ", "111111", "11  11", "111111"}},
    {'7', {"11111", "   11", "  11 ", " 11  ", " 11  "}},
    {'8', {"111111", "11  11", "111111", "11  11", "111111"}},
    {'9', {"111111", "11  11", "111111", "    11", "111111"}},
    {'-', {"      ", "      ", "111111", "      ", "      "}},
};
// clang-format on

constexpr bool AlphabetIsRectangular() {
  // WidthOf and DrawLine read rows[0].size() as the width of every row of a glyph. This check runs
  // at compile time, so a ragged glyph stops the build instead of misplacing dots.
  for (const Glyph& glyph : kAlphabet) {
    for (const std::string_view row : glyph.rows) {
      if (row.size() != glyph.rows[0].size()) return false;
    }
  }
  return true;
}
static_assert(AlphabetIsRectangular(), "every row of a glyph is as wide as the glyph");

// Only ASCII a..z are folded; any other byte comes back unchanged, so a byte outside the alphabet
// never finds a glyph.
constexpr char Capital(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// A linear search over the table; nullptr means the character has no glyph.
const Glyph* GlyphOf(char c) {
  c = Capital(c);
  for (const Glyph& glyph : kAlphabet) {
    if (glyph.code == c) return &glyph;
  }
  return nullptr;
}

// One line of the banner: the name or the number.
struct TextLine {
  // This text is spliced into messages, for example "the name is empty".
  const char* what;    // "name" or "number"
  std::string_view text;
  // When this is false, A..Z are refused even though they have glyphs.
  bool letters;        // whether letters may stand in it
};

// The character at `at` of `text` as a message names it: 'c' (U+XXXX) when it is visible, the
// U+XXXX or \xHH that vpc::Printable shows for it otherwise.
std::string CharacterName(std::string_view text, std::size_t at) {
  const std::string_view rest = text.substr(at);
  // A byte below 80h is a whole character. Otherwise DecodeUtf8 returns the length of the sequence
  // and sets code, and a length of 0 means the bytes are not valid UTF-8.
  char32_t code = static_cast<unsigned char>(rest[0]);
  const std::size_t length = code < 0x80 ? 1 : vpc::printable_detail::DecodeUtf8(rest, code);
  if (length == 0) return vpc::Printable(rest.substr(0, 1));  // no valid UTF-8: \xHH
  const std::string_view character = rest.substr(0, length);
  const std::string shown = vpc::Printable(character);
  // When Printable changed the character, its escaped form already names it, so no quotes or code
  // point are added.
  if (shown != character) return shown;  // a control or invisible character
  std::string name = "'";
  name += shown;
  name += "' (";
  name += vpc::CodePointName(code);
  name += ")";
  return name;
}

// The text goes through Printable, so control bytes in a command-line argument cannot reach the
// terminal as they are.
std::string Quoted(std::string_view text) {
  std::string quoted = "\"";
  quoted += vpc::Printable(text);
  quoted += "\"";
  return quoted;
}

// Text made of its parts by appending (no temporaries of literal + string).
template <typename... Parts>
std::string Cat(const Parts&... parts) {
  std::string text;
  (text += ... += parts);
  return text;
}

// The glyphs of a line, or nothing with `reason` set.
std::optional<std::vector<const Glyph*>> GlyphsOf(const TextLine& line, std::string& reason) {
  // This check also keeps WidthOf safe, since it subtracts 1 from the number of glyphs.
  if (line.text.empty()) {
    reason = Cat("the ", line.what, " is empty");
    return std::nullopt;
  }
  std::vector<const Glyph*> glyphs;
  for (std::size_t i = 0; i < line.text.size(); ++i) {
    const char c = line.text[i];
    const Glyph* glyph = GlyphOf(c);
    // Digits and the dash pass on both lines. For example, the number "555-CALL" is refused at
    // 'C', index 4, because the number line takes no letters.
    const bool allowed = glyph != nullptr && (line.letters || Capital(c) < 'A' || Capital(c) > 'Z');
    if (!allowed) {
      reason = Cat("the ", line.what, " ", Quoted(line.text), " holds ", CharacterName(line.text, i), "; a ",
                   line.what, line.letters ? " takes letters, digits and dashes" : " takes digits and dashes");
      return std::nullopt;
    }
    glyphs.push_back(glyph);
  }
  return glyphs;
}

std::size_t WidthOf(const std::vector<const Glyph*>& glyphs) {
  // For example, two glyphs 6 wide give 1 + 6 + 6 = 13 dots.
  std::size_t width = glyphs.size() - 1;  // the gaps
  for (const Glyph* glyph : glyphs) width += glyph->rows[0].size();
  return width;
}

// Draws `glyphs` centred into the five rows from `top` (0-based) of `picture`.
void DrawLine(const std::vector<const Glyph*>& glyphs, std::size_t width, std::vector<std::string>& picture,
              std::size_t top) {
  // The caller has already refused any width above kTextColumns, so this cannot underflow. For
  // example, width 13 gives (68 - 13) / 2 = 27, which is 0-based column 27, the 28th column.
  std::size_t column = (kTextColumns - width) / 2;  // 0-based: column 1 + (68 - width) / 2
  for (const Glyph* glyph : glyphs) {
    for (std::size_t row = 0; row < kGlyphRows; ++row) {
      // The picture row is already 69 spaces long, so replace overwrites exactly the glyph's
      // characters and never changes the row's length.
      picture[top + row].replace(column, glyph->rows[row].size(), glyph->rows[row]);
    }
    // The column moves past the glyph and one dark column, which matches the gaps that WidthOf
    // counted.
    column += glyph->rows[0].size() + 1;
  }
}

}  // namespace

Result FromText(std::string_view name, std::string_view number) {
  // The name is drawn first and the number second; a refusal stops at the first line that fails.
  const TextLine lines[] = {{"name", name, true}, {"number", number, false}};
  // The picture starts as 11 rows of 69 dark dots, so every cell a glyph does not touch stays
  // dark, including all of row 6.
  std::vector<std::string> picture(kRowCount, std::string(kTextRowLength, kDarkDot));
  for (std::size_t i = 0; i < 2; ++i) {
    std::string reason;
    const auto glyphs = GlyphsOf(lines[i], reason);
    if (!glyphs) return Fail(0, reason);
    const std::size_t width = WidthOf(*glyphs);
    if (width > kTextColumns) {
      return Fail(0, Cat("the ", lines[i].what, " ", Quoted(lines[i].text), " is ", std::to_string(width),
                         " dots wide; the banner has room for ", std::to_string(kTextColumns)));
    }
    // The name starts at index 0 (rows 1..5) and the number at index kGapRow, which is 6 (rows
    // 7..11); index 5 is never drawn.
    DrawLine(*glyphs, width, picture, i == 0 ? 0 : static_cast<std::size_t>(kGapRow));
  }
  Result result;
  for (const std::string& row : picture) {
    // Each row is 69 long, so the length fits in the one-byte prefix.
    result.rows.push_back(static_cast<std::uint8_t>(row.size()));
    result.rows.insert(result.rows.end(), row.begin(), row.end());
  }
  result.ok = true;
  return result;
}

RowShape ShapeOf(int row) {
  // Any row above 6 gets the number shape, including numbers above 11; Compile refuses a twelfth
  // row before it asks.
  if (row <= kLastNameRow) return kNameRow;
  if (row == kGapRow) return kEmptyRow;
  return kNumberRow;
}

Result Compile(std::string_view source) {
  Result result;
  int rows = 0;
  int line_number = 0;
  std::size_t at = 0;
  while (at < source.size()) {
    // A last line without a newline is still read. After a final newline, at equals the size and
    // the loop ends without an extra empty line.
    std::size_t end = source.find('\n', at);
    if (end == std::string_view::npos) end = source.size();
    std::string_view line = source.substr(at, end - at);
    at = end + 1;
    ++line_number;
    // Removing the carriage return makes CRLF files give the same rows, and it must happen before
    // the bar check looks at line.back().
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    // line_number still counts skipped lines, so every message points at the real line of the
    // file.
    if (line.empty() || line.front() == ';') continue;

    // A lone "|" is refused here. "||" passes, but its empty row then fails the width check.
    if (line.size() < 2 || line.front() != '|' || line.back() != '|') {
      return Fail(line_number, "expected a row between two bars, |...|, or a comment starting with ';'");
    }
    // The counter is raised before the test, so the first row too many is the one reported.
    if (++rows > kRowCount) {
      return Fail(line_number, "row " + std::to_string(rows) + ": the banner has only " +
                                   std::to_string(kRowCount) + " rows");
    }
    const std::string_view dots = line.substr(1, line.size() - 2);
    // CheckRow gets the row's count among the rows, not its file line; the file line goes into the
    // Result separately.
    if (std::string reason = CheckRow(rows, dots); !reason.empty()) return Fail(line_number, reason);
    result.rows.push_back(static_cast<std::uint8_t>(dots.size()));
    result.rows.insert(result.rows.end(), dots.begin(), dots.end());
  }
  // Too few rows are reported at the last line read, which is 0 for an empty source.
  if (rows < kRowCount) {
    return Fail(line_number, std::to_string(rows) + " rows; the banner needs " + std::to_string(kRowCount));
  }
  result.ok = true;
  return result;
}

}  // namespace bannerc
