// Pages from text-mode art: ANSI sequences as the PC's ANSI driver plays them, binary text, XBin
// (plain and compressed), SAUCE records, the sizes and faults refused, the warnings, writing a page
// back out, and pagec's command line around it all.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <string>
#include <vector>

#include "tests/e2e/run.h"
#include "tools/common/art.h"
#include "tools/pagec/pagec.h"

namespace art {
namespace {

using namespace std::string_literals;

// The viewer's whole page buffer, in cells.
constexpr std::size_t kViewCells = kPageRows * kPageColumns;

// Bytes one part after another (appended: GCC 12 warns wrongly on "literal" + a temporary).
std::string Cat(std::initializer_list<std::string_view> parts) {
  // Appends each part in turn; a string_view keeps embedded NUL bytes that a C string would end
  // at.
  std::string bytes;
  for (const std::string_view part : parts) bytes.append(part);
  return bytes;
}

// Cells are stored row by row at kPageColumns per row; .at throws on a row past the art, so a
// wrong row fails the test instead of reading past the end.
Cell At(const Art& art, std::size_t row, std::size_t column) { return art.cells.at(row * kPageColumns + column); }

// What the viewer's buffer holds once the page is in: the cells, then its blank.
std::vector<Cell> View(const std::vector<Cell>& cells) {
  // Pads with kBlankCell up to the whole page, or cuts down to it. Two padded results then compare
  // equal however many blank rows each left off the end.
  std::vector<Cell> view(cells.begin(), cells.end());
  view.resize(kViewCells, kBlankCell);
  return view;
}

// A SAUCE record, with `comment_lines` lines of comment before it, and the 1Ah before them.
std::string Sauce(std::uint8_t data_type, std::uint8_t file_type, std::uint16_t tinfo1, std::uint8_t tflags,
                  std::size_t comment_lines = 0) {
  // A 128-byte record: "SAUCE00" and 121 zero bytes, with the fields below set at fixed offsets
  // and tinfo1 stored low byte first.
  std::string record = Cat({"SAUCE00", std::string(121, '\0')});
  record[94] = static_cast<char>(data_type);
  record[95] = static_cast<char>(file_type);
  record[96] = static_cast<char>(tinfo1 & 0xFF);
  record[97] = static_cast<char>(tinfo1 >> 8);
  record[104] = static_cast<char>(comment_lines);
  record[105] = static_cast<char>(tflags);
  std::string comments;
  // The comment block is "COMNT" followed by 64 bytes for each line.
  if (comment_lines > 0) comments = Cat({"COMNT", std::string(64 * comment_lines, 'c')});
  // The suffix is therefore 1 + 128 bytes with no comments, and 1 + 5 + 64n + 128 with n lines.
  return Cat({"\x1A", comments, record});
}

// Gives `count` character/attribute pairs, 2 * count bytes in all, by default 'x' on attribute
// 07h.
std::string Pairs(std::size_t count, char character = 'x', char attribute = 0x07) {
  std::string bytes;
  for (std::size_t i = 0; i < count; ++i) bytes += std::string{character, attribute};
  return bytes;
}

// --- ANSI ----------------------------------------------------------------------------------------

struct Expect {
  std::size_t row, column;
  Cell cell;
};

// `rows` is the art's expected row count; `cells` lists only the cells worth checking.
struct AnsiCase {
  std::string name;
  std::string bytes;
  std::size_t rows;
  std::vector<Expect> cells;
};

// A cell holds the attribute in its high byte and the character in its low byte, so 0x0741 is 'A'
// on 07h.
TEST(Ansi, SequencesAndControls) {
  const std::string row_of_a(80, 'a');
  // Worked: ESC[1;31m gives 0Ch, because ANSI red 1 is PC colour 4 and bold adds 8. After
  // ESC[1;33;44;7m the cell is 69h: yellow 6 becomes the background and blue 1 plus bold's 8 the
  // foreground; ESC[27m then brings back 1Eh.
  const std::vector<AnsiCase> cases = {
      {"plain text in light grey, blank after it", "AB", 1, {{0, 0, 0x0741}, {0, 1, 0x0742}, {0, 2, kBlankCell}}},
      {"bold and an ANSI colour in PC order", "\x1B[1;31mA\x1B[34mB", 1, {{0, 0, 0x0C41}, {0, 1, 0x0942}}},
      {"ESC[m resets", "\x1B[1;44mA\x1B[mB", 1, {{0, 0, 0x1F41}, {0, 1, 0x0742}}},
      {"empty parameters are 0", "\x1B[1;44mA\x1B[;32mB", 1, {{0, 0, 0x1F41}, {0, 1, 0x0242}}},
      {"blink sets bit 7, 25 ends it", "\x1B[5;42mA\x1B[25mB", 1, {{0, 0, 0xA741}, {0, 1, 0x2742}}},
      {"reverse swaps the colours, not bold", "\x1B[1;33;44;7mA\x1B[27mB", 1, {{0, 0, 0x6941}, {0, 1, 0x1E42}}},
      {"22, 39 and 49", "\x1B[1;35;46mA\x1B[22;39;49mB", 1, {{0, 0, 0x3D41}, {0, 1, 0x0742}}},
      {"CUP is 1-based", "\x1B[3;5HX", 3, {{2, 4, 0x0758}}},
      {"CUP and HVP without numbers or with 0 go home", "AB\x1B[HC\x1B[0;0fD", 1, {{0, 0, 0x0744}, {0, 1, 0x0742}}},
      {"HVP with the row only", "\x1B[2fX", 2, {{1, 0, 0x0758}}},
      {"CUP column past the edge stops there", "\x1B[1;200HX", 1, {{0, 79, 0x0758}}},
      {"up, down, forward, back", "\x1B[2BX\x1B[AY\x1B[3CZ\x1B[2DW", 3,
       {{2, 0, 0x0758}, {1, 1, 0x0759}, {1, 5, 0x075A}, {1, 4, 0x0757}}},
      {"a count of 0 is 1", "\x1B[0CX", 1, {{0, 1, 0x0758}}},
      {"forward stops at the last column, and writing it wraps", "\x1B[255CXY", 2, {{0, 79, 0x0758}, {1, 0, 0x0759}}},
      {"up and back stop at the top and the left", "\x1B[2;3H\x1B[99A\x1B[99DX", 1, {{0, 0, 0x0758}}},
      {"numbers saturate", "\x1B[99999999999999999999999CX", 1, {{0, 79, 0x0758}}},
      {"save and restore", "\x1B[2;3H\x1B[s\x1B[5;1HB\x1B[uC", 5, {{1, 2, 0x0743}, {4, 0, 0x0742}}},
      {"CR LF", "AB\r\nC", 2, {{1, 0, 0x0743}}},
      {"LF alone starts the next row", "AB\nC", 2, {{1, 0, 0x0743}, {1, 1, kBlankCell}}},
      {"CR alone", "AB\rC", 1, {{0, 0, 0x0743}}},
      {"a full row wraps at once, so CR LF after it leaves a row empty", row_of_a + "\r\nb", 3,
       {{0, 79, 0x0761}, {1, 0, kBlankCell}, {2, 0, 0x0762}}},
      {"1Ah ends the art", "AB\x1A" "C\n", 1, {{0, 0, 0x0741}, {0, 1, 0x0742}, {0, 2, kBlankCell}}},
      {"other control bytes are glyphs", "\x01\x07\x09\x7F"s, 1,
       {{0, 0, 0x0701}, {0, 1, 0x0707}, {0, 2, 0x0709}, {0, 3, 0x077F}}},
      {"wrap on is taken and changes nothing", "\x1B[?7hA", 1, {{0, 0, 0x0741}}},
      {"erase to the end of the row", "ABCDE\x1B[3D\x1B[44m\x1B[K", 1,
       {{0, 1, 0x0742}, {0, 2, 0x1720}, {0, 79, 0x1720}}},
      {"erase to the cursor", "ABCDE\x1B[3D\x1B[44m\x1B[1K", 1,
       {{0, 0, 0x1720}, {0, 2, 0x1720}, {0, 3, 0x0744}, {0, 5, kBlankCell}}},
      {"erase the row", "\r\nABC\x1B[D\x1B[2K", 2, {{0, 0, kBlankCell}, {1, 0, 0x0720}, {1, 79, 0x0720}}},
      {"erase the page from the cursor on", "\x1B[3;2H\x1B[44m\x1B[J", 304,
       {{2, 0, kBlankCell}, {2, 1, 0x1720}, {3, 0, 0x1720}, {303, 79, 0x1720}}},
      {"erase the page up to the cursor", "\x1B[2;3H\x1B[44m\x1B[1J", 2,
       {{0, 79, 0x1720}, {1, 2, 0x1720}, {1, 3, kBlankCell}}},
      {"erase the whole page and go home", "AB\r\nCD\x1B[41m\x1B[2JX", 304,
       {{0, 0, 0x4758}, {0, 1, 0x4720}, {1, 0, 0x4720}, {303, 79, 0x4720}}},
      {"the last cell of the page", "\x1B[304;80HX", 304, {{303, 79, 0x0758}}},
  };
  for (const AnsiCase& c : cases) {
    SCOPED_TRACE(c.name);
    const Art art = ImportAnsi(c.bytes);
    ASSERT_TRUE(art.ok) << art.reason;
    EXPECT_EQ(art.rows, c.rows);
    // ANSI art always fills whole rows, so the cell count is rows times 80.
    EXPECT_EQ(art.cells.size(), art.rows * kPageColumns);
    EXPECT_FALSE(art.ice);
    EXPECT_TRUE(art.warnings.empty());
    for (const Expect& e : c.cells) {
      // std::hex is switched on only after row and column are written, so just the cell that was
      // got prints in hex.
      EXPECT_EQ(At(art, e.row, e.column), e.cell) << "row " << e.row << " column " << e.column << std::hex
                                                  << " got " << At(art, e.row, e.column);
    }
  }
}

struct Refusal {
  std::string name;
  std::string bytes;
  // Only a part of the message is matched, so a case can pin the start of a reason and leave the
  // rest free.
  std::string reason;  // a part of the message
};

TEST(Ansi, Refusals) {
  // Worked offsets: in the move-down case ESC[300;1H takes bytes 0 to 7 and ESC[4B bytes 8 to 11
  // (row 304). The bare ESC[B at byte 12 would reach row 305. The PNG case has 8 + 40 = 48 bytes
  // with 1Ah at byte 6, leaving 41 after it. In the row-counting case, x lands on row 412 and the
  // jump home does not lower the count.
  const std::vector<Refusal> cases = {
      {"256 colours", "AB\x1B[38;5;1mX", "byte 2: \\x1B[38;5;1m: SGR 38 is not taken"},
      {"one bad code among good ones", "\x1B[1;4;31m", "byte 0: \\x1B[1;4;31m: SGR 4 is not taken"},
      {"too many numbers for CUP", "A\x1B[2;3;4H", "byte 1: \\x1B[2;3;4H: not an escape sequence pagec takes"},
      {"a number for save", "\x1B[1s", "\\x1B[1s: not an escape"},
      {"an unknown final byte", "\x1B[5X", "\\x1B[5X: not an escape"},
      {"cursor hiding", "\x1B[?25l", "\\x1B[?25l: not an escape"},
      {"wrap off", "\x1B[?7l", "\\x1B[?7l: not an escape"},
      {"an intermediate byte", "\x1B[1 q", "\\x1B[1 q: not an escape"},
      {"a colon", "\x1B[2:3m", "\\x1B[2:3m: not an escape"},
      {"erase display 3", "\x1B[3J", "\\x1B[3J: not an escape"},
      {"ESC without '['", "AB\x1B(B", "byte 2: \\x1B(: ESC is not followed by '['"},
      {"cut off in its numbers", "A\x1B[1;3", "byte 1: \\x1B[1;3: escape sequence cut off"},
      {"cut off at the ESC", "A\x1B", "byte 1: \\x1B: escape sequence cut off"},
      {"cut off by 1Ah", "\x1B[1\x1Am", "byte 0: \\x1B[1: escape sequence cut off"},
      {"broken by a control byte", "\x1B[1\x01m", "\\x1B[1\\x01: escape sequence broken by byte 01h"},
      {"a long one is shown by its start", Cat({"\x1B[", std::string(100, '1'), "Z"}),
       Cat({"byte 0: \\x1B[", std::string(38, '1'), "...: not an escape"})},
      {"CUP past the last row", "\x1B[305H", "byte 0: \\x1B[305H: moves to row 305, past the page's last row (304)"},
      {"a move down past the last row", "\x1B[300;1H\x1B[4B\x1B[B", "byte 12: \\x1B[B: moves to row 305,"},
      {"a character past the last row", std::string(304, '\n') + "x", "305 rows; the page holds 304"},
      {"rows counted on to the end", std::string(411, '\n') + "x\r\n\x1B[1;1Hy", "412 rows; the page holds 304"},
      {"taller than followed", [] {
         // 200 + 20 × 65535 rows is well past 1048576, which is where the importer stops counting
         // and says "more than".
         std::string s = "\x1B[200B";
         for (int i = 0; i < 20; ++i) s += "\x1B[65535B";
         return s + "x";
       }(),
       "more than 1048576 rows; the page holds 304"},
      {"nothing drawn", "\x1B[0m", "the art has no cells"},
      {"wider than the page by SAUCE", Cat({"x", Sauce(1, 1, 160, 0)}), "160 columns wide; the page is 80"},
      {"a PNG renamed .ans", Cat({"\x89PNG\r\n\x1A\n", std::string(40, '\x7F')}),
       "41 of its 48 bytes come after the end mark (1Ah at byte 6) and there is no SAUCE record: not ANSI art"},
      {"a NUL byte in the text", "AB\x1B[1mC\0D"s, "byte 7: a NUL byte (00h), which no ANSI editor writes"},
      {"a NUL byte with SAUCE", Cat({"X\0"s, Sauce(1, 1, 80, 0)}), "byte 1: a NUL byte"},
      {"more after the end mark than before, without SAUCE", "AB\x1A" "CDE", "3 of its 6 bytes come after"},
  };
  for (const Refusal& c : cases) {
    SCOPED_TRACE(c.name);
    const Art art = ImportAnsi(c.bytes);
    EXPECT_FALSE(art.ok);
    // The reason must show each escape as the text \x1B and never hold a raw ESC byte.
    EXPECT_NE(art.reason.find(c.reason), std::string::npos) << art.reason;
    EXPECT_EQ(art.reason.find('\x1B'), std::string::npos);
  }
}

TEST(Ansi, SauceWidthColoursAndComments) {
  // 40 columns: the 41st character wraps; the rest of each row is the viewer's blank.
  const Art narrow = ImportAnsi(std::string(41, 'n') + Sauce(1, 1, 40, 1));
  // A width of 40 from tinfo1 wraps the 41st character onto row 1; the rest of row 0 stays blank.
  ASSERT_TRUE(narrow.ok) << narrow.reason;
  EXPECT_EQ(At(narrow, 0, 39), 0x076E);
  EXPECT_EQ(At(narrow, 0, 40), kBlankCell);
  EXPECT_EQ(At(narrow, 1, 0), 0x076E);
  // tflags bit 0 set turns ice on.
  EXPECT_TRUE(narrow.ice);

  // Width 0 is 80; the comments, their 1Ah and the record are not art.
  const Art commented = ImportAnsi(Cat({"AB", Sauce(1, 1, 0, 0, 2)}));
  // Only "AB" is art; the 1Ah, two comment lines and the record add no row.
  ASSERT_TRUE(commented.ok) << commented.reason;
  EXPECT_EQ(commented.rows, 1u);
  EXPECT_EQ(At(commented, 0, 2), kBlankCell);
  EXPECT_FALSE(commented.ice);

  // Binary text's data type says nothing about ANSI art's width.
  const Art other = ImportAnsi(std::string(41, 'n') + Sauce(5, 20, 0, 1));
  // Data type 5 with tflags 1 changes neither the width nor ice for ANSI art: 41 characters stay
  // on one row of 80.
  ASSERT_TRUE(other.ok);
  EXPECT_EQ(other.rows, 1u);
  EXPECT_FALSE(other.ice);
}

TEST(Sauce, RecordsThatDoNotFit) {
  // Too short for a record, or no record mark at the end: no SAUCE either way.
  EXPECT_FALSE(ReadSauce(std::string(127, 'x')));
  EXPECT_FALSE(ReadSauce(std::string(200, 'x')));
  // 200 comment lines would run past the start of the file: no SAUCE at all.
  const std::string record = Sauce(5, 40, 0, 0, 0).substr(1);
  std::string runaway = record;
  // 200 lines would need 5 + 64 × 200 bytes before the record, far more than the two bytes that
  // are there.
  runaway[104] = static_cast<char>(200);
  EXPECT_FALSE(ReadSauce("AB" + runaway));
  // With no SAUCE found, all 2 + 128 = 130 bytes are pairs; cell (0,1) is 'S' on attribute 'A',
  // 0x4153.
  const Art art = ImportBinary("A\x07" + runaway);  // the record is art then: 65 pairs
  ASSERT_TRUE(art.ok) << art.reason;
  EXPECT_EQ(At(art, 0, 1), 0x4153);  // "SA"
  // A record that fits.
  const auto sauce = ReadSauce(Cat({"AB", Sauce(1, 1, 80, 1, 1)}));
  ASSERT_TRUE(sauce);
  // art_size counts only the art before the 1Ah, comments and record.
  EXPECT_EQ(sauce->art_size, 2u);
  EXPECT_EQ(sauce->tinfo1, 80);
  EXPECT_EQ(sauce->tflags, 1);
}

// --- Binary text ---------------------------------------------------------------------------------

TEST(Binary, PairsRowsAndSauce) {
  // 80 pairs fill row 0; the two pairs after them start row 1. The literal is split so the hex
  // escape stops before the next letter.
  const Art plain = ImportBinary(Pairs(80) + "A\x1E" "B\x9F");
  ASSERT_TRUE(plain.ok) << plain.reason;
  EXPECT_EQ(plain.rows, 2u);
  EXPECT_EQ(At(plain, 1, 0), 0x1E41);
  EXPECT_EQ(At(plain, 1, 1), 0x9F42);
  EXPECT_EQ(At(plain, 1, 2), kBlankCell);  // a short last row
  // Attribute 9Fh has bit 7 set, but without SAUCE ice stays off.
  EXPECT_FALSE(plain.ice);

  // For binary text the file type sets the width: 20 gives 40 columns, so 41 pairs make two rows.
  const Art narrow = ImportBinary(Pairs(41, 'n') + Sauce(5, 20, 0, 1));
  ASSERT_TRUE(narrow.ok) << narrow.reason;
  EXPECT_EQ(narrow.rows, 2u);
  EXPECT_EQ(At(narrow, 0, 40), kBlankCell);
  EXPECT_EQ(At(narrow, 1, 0), 0x076E);
  EXPECT_TRUE(narrow.ice);

  // Exactly 304 full rows fit; one pair more is refused below.
  const Art full = ImportBinary(Pairs(80 * 304));
  ASSERT_TRUE(full.ok);
  EXPECT_EQ(full.rows, 304u);
}

TEST(Binary, Refusals) {
  // Pairs(160) with file type 80 means 160 columns. A record with no 1Ah before it is still found,
  // which leaves no cells.
  const std::vector<Refusal> cases = {
      {"odd", Pairs(3) + "x", "7 bytes, an odd number"},
      {"too tall", Pairs(80 * 304 + 1), "305 rows; the page holds 304"},
      {"too wide by SAUCE", Pairs(160) + Sauce(5, 80, 0, 0), "160 columns wide; the page is 80"},
      {"SAUCE only", Sauce(5, 40, 0, 0).substr(1), "no cells"},
  };
  for (const Refusal& c : cases) {
    SCOPED_TRACE(c.name);
    const Art art = ImportBinary(c.bytes);
    EXPECT_FALSE(art.ok);
    EXPECT_NE(art.reason.find(c.reason), std::string::npos) << art.reason;
  }
}

// --- XBin ----------------------------------------------------------------------------------------

std::string XBinHeader(std::uint16_t width, std::uint16_t height, std::uint8_t font_height, std::uint8_t flags) {
  // 11 bytes: "XBIN", 1Ah, width and height each low byte first, font height, flags. The tests use
  // flag 01h for a palette, 02h for a font, 04h for compression, 08h for ice and 10h for 512
  // characters.
  std::string header = "XBIN\x1A";
  for (const std::uint16_t n : {width, height}) header += std::string{static_cast<char>(n & 0xFF), static_cast<char>(n >> 8)};
  return header + static_cast<char>(font_height) + static_cast<char>(flags);
}

TEST(XBin, PlainImage) {
  // Width 2, so column 2 is already the blank.
  const Art art = ImportXBin(XBinHeader(2, 2, 16, 0x08) + "A\x07" "B\x1F" "C\x70" "D\xCE");
  ASSERT_TRUE(art.ok) << art.reason;
  EXPECT_EQ(art.rows, 2u);
  EXPECT_EQ(At(art, 0, 0), 0x0741);
  EXPECT_EQ(At(art, 0, 1), 0x1F42);
  EXPECT_EQ(At(art, 0, 2), kBlankCell);
  EXPECT_EQ(At(art, 1, 1), 0xCE44);
  EXPECT_TRUE(art.ice);
  EXPECT_TRUE(art.warnings.empty());
}

TEST(XBin, CompressedRunsOfEachKind) {
  // A run byte's top two bits pick the kind and its low six bits hold the count less one: 01h is 2
  // plain pairs, 42h is 3, 81h is 2, C0h is 1 and C7h is 8. Row 0 takes 2 + 3 + 2 + 1 = 8 cells,
  // the width, so C7h fills row 1.
  const std::string image =
      "\x01" "A\x07" "B\x1F"      // two pairs as they are
      "\x42" "C" "\x07\x17\x2F"   // one character, three attributes
      "\x81" "\x4E" "DE"          // one attribute, two characters
      "\xC0" "F\x70"              // one pair once
      "\xC7" " \x1E";             // row 2: one pair eight times
  // No 08h flag, so ice is off; a SAUCE record after the image adds no warning.
  const Art art = ImportXBin(XBinHeader(8, 2, 16, 0x04) + image + Sauce(6, 0, 8, 0));
  ASSERT_TRUE(art.ok) << art.reason;
  const std::vector<Cell> row0 = {0x0741, 0x1F42, 0x0743, 0x1743, 0x2F43, 0x4E44, 0x4E45, 0x7046, kBlankCell};
  for (std::size_t i = 0; i < row0.size(); ++i) EXPECT_EQ(At(art, 0, i), row0[i]) << i;
  for (std::size_t i = 0; i < 8; ++i) EXPECT_EQ(At(art, 1, i), 0x1E20) << i;
  EXPECT_FALSE(art.ice);
  EXPECT_TRUE(art.warnings.empty()) << art.warnings[0];
}

TEST(XBin, PaletteFontAndFontForTheCharacterSet) {
  // 512 glyphs of 16 bytes; each byte holds its glyph's index (mod 256), so the wrong slice of the
  // font would show.
  std::string font(16 * 512, '\0');
  for (std::size_t i = 0; i < font.size(); ++i) font[i] = static_cast<char>(i / 16);
  // 16 colours of three bytes each.
  const std::string palette(48, '\x3F');

  // The header is followed by the palette, then the font, then the image, in that order.
  const std::string with_all = XBinHeader(1, 1, 16, 0x01 | 0x02 | 0x10) + palette + font + "A\x07";
  const Art art = ImportXBin(with_all);
  ASSERT_TRUE(art.ok) << art.reason;
  EXPECT_EQ(At(art, 0, 0), 0x0741);
  ASSERT_EQ(art.warnings.size(), 2u);  // the palette and the 512 characters; the font is the font converter's
  EXPECT_NE(art.warnings[0].find("palette is ignored"), std::string::npos);

  const XBinFontResult taken = XBinFont(with_all);
  ASSERT_TRUE(taken.glyphs);
  // Only the first 256 glyphs, 4096 bytes, are taken.
  EXPECT_EQ(std::string(taken.glyphs->begin(), taken.glyphs->end()), font.substr(0, 4096));
  EXPECT_NE(taken.note.find("first 256 of its 512"), std::string::npos);

  const XBinFontResult plain = XBinFont(XBinHeader(1, 1, 16, 0x02) + font.substr(0, 4096) + "A\x07");
  ASSERT_TRUE(plain.glyphs);
  EXPECT_EQ(plain.glyphs->size(), 4096u);

  const std::vector<std::pair<std::string, std::string>> refused = {
      {XBinHeader(1, 1, 8, 0x02) + font.substr(0, 2048) + "A\x07", "8x8, not 8x16"},
      {XBinHeader(1, 1, 16, 0) + "A\x07", "no font"},
      {XBinHeader(1, 1, 16, 0x02) + font.substr(0, 100), "font is cut off"},
      {"not one", "not an XBin file"},
  };
  for (const auto& [bytes, note] : refused) {
    const XBinFontResult none = XBinFont(bytes);
    EXPECT_FALSE(none.glyphs);
    EXPECT_NE(none.note.find(note), std::string::npos) << none.note;
  }
}

TEST(XBin, Refusals) {
  const std::vector<Refusal> cases = {
      {"short header", "XBIN\x1A\x01\x00", "the XBin header is cut off"},
      {"not XBin", Cat({"XBIX\x1A", std::string(20, '\0')}), "not an XBin file"},
      {"zero width", XBinHeader(0, 1, 16, 0), "XBin width 0"},
      {"no rows", XBinHeader(4, 0, 16, 0), "no cells"},
      {"too wide", XBinHeader(160, 1, 16, 0) + Pairs(160), "160 columns wide; the page is 80"},
      {"too tall", XBinHeader(80, 412, 16, 0), "412 rows; the page holds 304"},
      {"image cut off", XBinHeader(2, 2, 16, 0) + Pairs(3), "cut off in row 2 of 2"},
      {"compressed image cut off", XBinHeader(4, 1, 16, 0x04) + "\x03" "A\x07", "cut off in row 1 of 1"},
      {"compressed run past the row", XBinHeader(4, 2, 16, 0x04) + "\xC4" "A\x07", "byte 11: a run of 5 cells goes past the end of row 1"},
      {"run past the image", XBinHeader(4, 1, 16, 0x04) + "\xC1" "A\x07" "\xC2" "B\x07", "goes past the end of row 1"},
      {"palette cut off", XBinHeader(1, 1, 16, 0x01) + std::string(20, '\0'), "palette is cut off"},
      {"font height 0", XBinHeader(1, 1, 0, 0x02) + "A\x07", "font height 0"},
  };
  for (const Refusal& c : cases) {
    SCOPED_TRACE(c.name);
    const Art art = ImportXBin(c.bytes);
    EXPECT_FALSE(art.ok);
    EXPECT_NE(art.reason.find(c.reason), std::string::npos) << art.reason;
  }
}

// --- Warnings ------------------------------------------------------------------------------------

TEST(Warnings, MeterBarsAreOneLine) {
  // 165 pairs fill rows 0 and 1 and five cells of row 2, so the next cell is row 3, column 6
  // counted from 1.
  std::string cells = Pairs(80 * 2 + 5);
  // 80h, 8Fh and 85h are bars, and the 'x' between them does not split them: one warning covers
  // the first bar and the 2 after it.
  cells += "\x80\x07" "\x8F\x07" "x\x07" "\x85\x1F";
  const Art art = ImportBinary(cells);
  ASSERT_TRUE(art.ok) << art.reason;
  ASSERT_EQ(art.warnings.size(), 1u);
  EXPECT_NE(art.warnings[0].find("row 3, column 6 holds character 80h (and 2 more cells)"), std::string::npos)
      << art.warnings[0];
  EXPECT_EQ(At(art, 2, 5), 0x0780);  // it builds as drawn

  const Art one = ImportAnsi("\x8F");
  ASSERT_EQ(one.warnings.size(), 1u);
  // A lone bar's warning has no "more" part.
  EXPECT_EQ(one.warnings[0].find("more"), std::string::npos);
}

// --- Export --------------------------------------------------------------------------------------

// Every attribute, and characters of every kind an .ans file can hold.
std::vector<Cell> EveryAttribute() {
  // 256 attributes × 6 characters = 1536 cells, and NUL, tab, 80h, DBh and FFh are among the
  // characters.
  std::vector<Cell> cells;
  for (unsigned a = 0; a < 256; ++a) {
    for (const unsigned character : {0x00u, 0x41u, 0x09u, 0x80u, 0xDBu, 0xFFu}) {
      cells.push_back(static_cast<Cell>(a << 8 | character));
    }
  }
  // 1539 cells: 19 full rows and 19 cells on row 20.
  cells.resize(cells.size() + 3, 0x0741);  // a short last row
  return cells;
}

TEST(Export, AnsiRoundTrip) {
  std::vector<Cell> cells = EveryAttribute();
  for (Cell& cell : cells) {
    if ((cell & 0xFF) == 0) cell |= 0x01;  // NUL cannot stand in .ans
  }
  for (const bool ice : {false, true}) {
    // Both ice settings must survive export and import.
    const Exported out = ExportAnsi(cells, ice);
    ASSERT_TRUE(out.ok) << out.reason;
    const std::string bytes(out.bytes.begin(), out.bytes.end());
    // No CR or LF anywhere, so rows end only by wrapping at column 80.
    EXPECT_EQ(bytes.find_first_of("\r\n"), std::string::npos);
    const auto sauce = ReadSauce(bytes);
    ASSERT_TRUE(sauce);
    EXPECT_EQ(sauce->data_type, 1);
    EXPECT_EQ(sauce->file_type, 1);
    EXPECT_EQ(sauce->tinfo1, 80);
    // Rows rounded up: (1539 + 79) / 80 = 20.
    EXPECT_EQ(sauce->tinfo2, (cells.size() + 79) / 80);
    const Art back = ImportAnsi(bytes);
    ASSERT_TRUE(back.ok) << back.reason;
    EXPECT_EQ(View(back.cells), View(cells));
    EXPECT_EQ(back.ice, ice);
  }
}

TEST(Export, AnsiChangesOnlyWhatChanges) {
  // Worked: C (0Fh) needs ESC[1m and D ESC[0m. E (1Fh) takes ESC[1;44m. G (87h) is just ESC[5m,
  // and H (97h) adds only ESC[44m because blink carries over.
  const std::vector<Cell> cells = {0x0741, 0x0742, 0x0F43, 0x0744, 0x1F45, 0x0746, 0x8747, 0x9748};
  const Exported out = ExportAnsi(cells, false);
  ASSERT_TRUE(out.ok);
  const std::string bytes(out.bytes.begin(), out.bytes.end());
  EXPECT_EQ(bytes.substr(0, bytes.find('\x1A')), "AB\x1B[1mC\x1B[0mD\x1B[1;44mE\x1B[0mF\x1B[5mG\x1B[44mH");
}

TEST(Export, AnsiRefusesWhatItCannotHold) {
  for (const Cell character : {Cell{0x00}, Cell{0x0A}, Cell{0x0D}, Cell{0x1A}, Cell{0x1B}}) {
    std::vector<Cell> cells(200, 0x0720);
    // Cell 82 is row 2, column 3 when counted from 1. NUL, LF, CR, 1Ah and ESC are all bytes the
    // ANSI importer would take as controls or refuse.
    cells[80 + 2] = static_cast<Cell>(0x0700 | character);
    const Exported out = ExportAnsi(cells, false);
    EXPECT_FALSE(out.ok);
    EXPECT_NE(out.reason.find("row 2, column 3"), std::string::npos) << out.reason;
    // The reason points to .bin, which can hold them.
    EXPECT_NE(out.reason.find(".bin"), std::string::npos) << out.reason;
    // Binary text holds them.
    const Exported bin = ExportBinary(cells, false);
    const Art back = ImportBinary(std::string(bin.bytes.begin(), bin.bytes.end()));
    ASSERT_TRUE(back.ok) << back.reason;
    EXPECT_EQ(View(back.cells), View(cells));
  }
}

TEST(Export, BinaryRoundTrip) {
  const std::vector<Cell> cells = EveryAttribute();
  const Exported out = ExportBinary(cells, true);
  ASSERT_TRUE(out.ok);
  // Two bytes per cell, the 1Ah, and a 128-byte record.
  EXPECT_EQ(out.bytes.size(), 2 * cells.size() + 1 + 128);
  const Art back = ImportBinary(std::string(out.bytes.begin(), out.bytes.end()));
  ASSERT_TRUE(back.ok) << back.reason;
  EXPECT_EQ(View(back.cells), View(cells));
  // Ice comes back from the record's flags.
  EXPECT_TRUE(back.ice);
}

using e2e::ReadFile;

TEST(Export, OurPageRoundTrips) {
  // Parses this project's own page source, whose path is fixed at build time.
  const pagec::ParseResult page = pagec::Parse(ReadFile(KORVENTA_PAGE_SOURCE));
  ASSERT_TRUE(page.ok) << page.line << ": " << page.reason;
  const Exported ans = ExportAnsi(page.cells, false);
  ASSERT_TRUE(ans.ok) << ans.reason;
  const Art from_ans = ImportAnsi(std::string(ans.bytes.begin(), ans.bytes.end()));
  ASSERT_TRUE(from_ans.ok) << from_ans.reason;
  EXPECT_EQ(View(from_ans.cells), View(page.cells));
  const Exported bin = ExportBinary(page.cells, false);
  const Art from_bin = ImportBinary(std::string(bin.bytes.begin(), bin.bytes.end()));
  ASSERT_TRUE(from_bin.ok) << from_bin.reason;
  EXPECT_EQ(View(from_bin.cells), View(page.cells));
}

TEST(Format, ByExtensionInAnyCase) {
  EXPECT_EQ(FormatOf("a/page.TXT"), Format::kPageSource);
  EXPECT_EQ(FormatOf("x.Ans"), Format::kAnsi);
  EXPECT_EQ(FormatOf("x.bin"), Format::kBinary);
  EXPECT_EQ(FormatOf("x.XB"), Format::kXBin);
  // Only .xb counts for XBin. The extension must be on the last path part, and a bare name has
  // none.
  EXPECT_EQ(FormatOf("x.xbin"), std::nullopt);
  EXPECT_EQ(FormatOf("dir.ans/file"), std::nullopt);
  EXPECT_EQ(FormatOf("ans"), std::nullopt);
}

// --- The command line ----------------------------------------------------------------------------

class CommandLine : public testing::Test {
 protected:
  // Each test gets its own folder named for it, so files from one test cannot satisfy another.
  void SetUp() override { dir_ = e2e::OutputFolder(testing::UnitTest::GetInstance()->current_test_info()->name()) + "/"; }
  std::string Write(const std::string& name, const std::string& bytes) {
    std::ofstream(dir_ + name, std::ios::binary) << bytes;
    return dir_ + name;
  }
  // Runs the built pagec and returns its exit code and stderr.
  e2e::RunResult Pagec(const std::vector<std::string>& args) { return e2e::RunBinary(PAGEC_PATH, args); }
  std::string dir_;
};

TEST_F(CommandLine, CompilesArtWithItsFlags) {
  // 8Fh is a bar (one warning), and tflags bit 0 makes the flags file hold 01h.
  const std::string in = Write("art.ANS", Cat({"\x1B[1;44mHi\x8F", Sauce(1, 1, 80, 1)}));
  const e2e::RunResult r = Pagec({in, dir_ + "page.bin", "--flags=" + dir_ + "flags.bin"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.err, in + ": warning: row 1, column 3 holds character 8Fh: codes 80h..8Fh show as the viewer's "
                        "channel meter bars\n");
  const Art art = ImportAnsi(ReadFile(in));
  const std::vector<std::uint8_t> packed = pagec::Pack(art.cells);
  // The page must be exactly what Pack makes of the imported cells.
  EXPECT_EQ(ReadFile(dir_ + "page.bin"), std::string(packed.begin(), packed.end()));
  EXPECT_EQ(ReadFile(dir_ + "flags.bin"), "\x01");

  const std::string source = Write("page.txt", "|x]\n");
  EXPECT_EQ(Pagec({source, dir_ + "source.bin", "--flags=" + dir_ + "source_flags.bin"}).exit_code, 0);
  // A page source with no ice gives a flags byte of 00h.
  EXPECT_EQ(ReadFile(dir_ + "source_flags.bin"), std::string(1, '\0'));
}

TEST_F(CommandLine, RefusedArtLeavesNoFile) {
  const std::string in = Write("bad.ans", "ok\x1B[38;5;1m\n");
  const e2e::RunResult r = Pagec({in, dir_ + "page.bin", "--flags=" + dir_ + "flags.bin"});
  // Refused art exits with 1; usage errors below exit with 2.
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.err, in + ": byte 2: \\x1B[38;5;1m: SGR 38 is not taken (only 0, 1, 5, 7, 22, 25, 27, 30-37, 39, "
                        "40-47, 49)\n");
  EXPECT_FALSE(std::filesystem::exists(dir_ + "page.bin"));
  EXPECT_FALSE(std::filesystem::exists(dir_ + "flags.bin"));

  // ESC on 07h is valid binary text but cannot go into .ans.
  const std::string escape = Write("escape.bin", "\x1B\x07");
  const e2e::RunResult e = Pagec({"--export=" + dir_ + "out.ans", escape});
  EXPECT_EQ(e.exit_code, 1);
  EXPECT_NE(e.err.find("row 1, column 1 holds character 1Bh"), std::string::npos) << e.err;
  EXPECT_FALSE(std::filesystem::exists(dir_ + "out.ans"));
}

TEST_F(CommandLine, ExportsAndCompilesBack) {
  // Flag 08h makes the page ice. Export to .ans and .BIN (in any case) must both compile back to
  // the same page with flags 01h.
  const std::string in = Write("page.xb", XBinHeader(3, 1, 16, 0x08) + "A\x9F" "B\x9F" "C\x07");
  for (const std::string name : {"out.ans", "out.BIN"}) {
    SCOPED_TRACE(name);
    const e2e::RunResult r = Pagec({"--export=" + dir_ + name, in});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const e2e::RunResult back = Pagec({dir_ + name, dir_ + "back.bin", "--flags=" + dir_ + "flags.bin"});
    ASSERT_EQ(back.exit_code, 0) << back.err;
    const std::vector<std::uint8_t> packed = pagec::Pack(ImportXBin(ReadFile(in)).cells);
    EXPECT_EQ(ReadFile(dir_ + "back.bin"), std::string(packed.begin(), packed.end()));
    EXPECT_EQ(ReadFile(dir_ + "flags.bin"), "\x01");
  }
}

TEST_F(CommandLine, WrongUsage) {
  const std::string in = Write("page.txt", "|x]\n");
  // Missing or extra outputs, an export type not known, an export with an output or --flags, an
  // empty or repeated --flags, an unknown option, and an input type not known.
  const std::vector<std::vector<std::string>> cases = {
      {in},
      {in, dir_ + "a.bin", dir_ + "b.bin"},
      {"--export=" + dir_ + "out.png", in},
      {"--export=" + dir_ + "out.ans", in, dir_ + "a.bin"},
      {"--export=" + dir_ + "out.ans", "--flags=" + dir_ + "f.bin", in},
      {in, dir_ + "a.bin", "--flags="},
      {in, dir_ + "a.bin", "--flags=" + dir_ + "f", "--flags=" + dir_ + "g"},
      {in, dir_ + "a.bin", "--colour"},
      {Write("page.gif", "GIF89a"), dir_ + "a.bin"},
  };
  for (const auto& args : cases) {
    SCOPED_TRACE(args.back());
    const e2e::RunResult r = Pagec(args);
    EXPECT_EQ(r.exit_code, 2) << r.err;
    EXPECT_NE(r.err.find("usage: pagec"), std::string::npos) << r.err;
  }
  // No wrong call may create an output.
  EXPECT_FALSE(std::filesystem::exists(dir_ + "a.bin"));
}

}  // namespace
}  // namespace art
