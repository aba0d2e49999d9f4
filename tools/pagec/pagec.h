// pagec: the page compiler. Turns the readable page source (assets/page.txt) into the packed page
// the viewer decodes at start-up.
//
// Source format, line by line (a trailing carriage return is ignored):
//
//   ; a comment            ignored, as are empty lines
//   |...80 cells...|       a page row: exactly 80 characters between the bars, each one the
//                          Unicode look-alike of a code page 437 character
//   |...up to 80...]       the last row of the page, which may be short; nothing but comments
//                          and empty lines may follow it, and every page must end with one
//   :   B     7            a colour row, right below its page row and aligned with it: a hex
//                          digit sets the foreground colour (bits 0..3 of the attribute) from that
//                          column on, a space changes nothing
//   =   1     9            a background row, below its page row and its colour row if there is
//                          one, aligned the same way: a hex digit sets the high four bits of the
//                          attribute from that column on, 0..7 the background colour, 8..F the
//                          same colours with bit 7, which blinks in the viewer; a space changes
//                          nothing
//
// Foreground and background each carry on from cell to cell and row to row until their next
// mark; the page starts in light grey on black (07h). At most 304 rows (24320 cells). Codes
// 128..143 are refused: the viewer's character set draws its channel meter bars there.
//
// Packed format: 16-bit little-endian words. A word whose low byte is not 0 is a literal cell
// (character low, attribute high). A word with low byte 0 is a run header: its high byte N
// (1..255) says how often the following word, a cell, is written.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace pagec {

using Cell = std::uint16_t;  // character in the low byte, attribute in the high byte

inline constexpr std::size_t kRowCells = 80;
inline constexpr std::size_t kMaxRows = 304;
inline constexpr std::size_t kMaxCells = kRowCells * kMaxRows;  // 24320
inline constexpr std::uint8_t kStartAttribute = 0x07;           // light grey on black
inline constexpr std::size_t kMaxRun = 255;
inline constexpr std::size_t kMaxPackedBytes = 65535;  // the viewer takes the page's length as 16 bits
inline constexpr std::uint8_t kFirstMeterBar = 128;
inline constexpr std::uint8_t kLastMeterBar = 143;

struct ParseResult {
  std::vector<Cell> cells;  // the page, row after row; the last row may be short
  bool ok = false;
  int line = 0;        // where the source is wrong (1-based), when !ok
  std::string reason;  // what is wrong, when !ok
};

// Compiles a page source held in memory.
ParseResult Parse(std::string_view source);

// Packs cells: every stretch of two or more equal cells becomes runs of at most 255 (a longer
// stretch is split into runs of 255 and one run of the rest), every other cell a literal, except
// a lone cell with character 0, which only a run can hold. Runs take no notice of row ends.
std::vector<std::uint8_t> Pack(std::span<const Cell> cells);

// The pagec command itself: its command line, messages, files and exit code, as the program's
// entry (main.cpp) and the browser's converters module call it. Returns the exit code.
int Main(int argc, char** argv);

}  // namespace pagec
