// bannerc: the banner compiler. Turns the readable banner drawing (assets/banner.txt) into the
// advert's banner rows: 11 rows, each one length byte followed by that many characters, back to
// back. The advert plots a dot for every "1" and skips every other character.
//
// Source format, line by line (a trailing carriage return is ignored):
//
//   ; a comment            ignored, as are empty lines
//   |  11  1111  |         one row: exactly the characters between the two bars, where "1" is
//                          a lit dot and a space a dark one; nothing else may stand there
//
// The picture has a fixed shape, and a row that does not fit it is refused:
//
//   rows 1..5    53 wide   the board's name, lit dots only in columns 13..53
//   row 6        53 wide   spaces only, the gap between the two lines
//   rows 7..11   69 wide   the telephone number, lit dots only in columns 1..68
//
// Columns count from 1, as the advert counts them when it plots the picture.
//
// FromText builds the same picture from a name and a number in a block alphabet of our own: A-Z,
// 0-9 and the dash, five dots tall, one dark column between glyphs (the glyphs the shipped
// drawing shows are drawn exactly as there). The name fills rows 1..5 and the number rows 7..11,
// each line centred in columns 1..68: it starts in column 1 + (68 - width) / 2. Every row it
// writes is 69 wide, column 69 dark, and row 6 all spaces.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace bannerc {

inline constexpr int kRowCount = 11;
inline constexpr char kLitDot = '1';
inline constexpr char kDarkDot = ' ';

// What one row of the picture must look like.
struct RowShape {
  std::size_t length;     // characters in the row
  std::size_t first_dot;  // columns (from 1) where lit dots may stand; 0..0 for none
  std::size_t last_dot;
};

// The shape of row `row`, 1..11.
RowShape ShapeOf(int row);

struct Result {
  std::vector<std::uint8_t> rows;  // the 11 length-prefixed rows, when ok
  bool ok = false;
  int line = 0;        // where the source is wrong (1-based), when !ok
  std::string reason;  // what is wrong, when !ok
};

// Compiles a banner drawing held in memory.
Result Compile(std::string_view source);

// The columns a line of text may fill (1..kTextColumns), and the length of every row FromText
// writes.
inline constexpr std::size_t kTextColumns = 68;
inline constexpr std::size_t kTextRowLength = 69;

// The banner of a board: its name (letters, digits and dashes; lower case is drawn as capitals)
// above its telephone number (digits and dashes). Refused, with line 0, when either is empty,
// holds another character or is wider than kTextColumns dots.
Result FromText(std::string_view name, std::string_view number);

// The bannerc command itself: its command line, messages, files and exit code, as the program's
// entry (main.cpp) and the browser's converters module call it. Returns the exit code.
int Main(int argc, char** argv);

}  // namespace bannerc
