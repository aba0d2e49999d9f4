// The viewer's built-in assets and the packed page.
//
// Everything the viewer shows or plays lies in its advert block (platform/advert_block.h): the
// resource block's three parts back to back, the packed page, the music module and the character
// set, then the page's flags and the title. Only the page's length travels with the page; the
// player and the font load take their sizes from their own formats.
//
// Packed page: 16-bit little-endian words, no header, no end mark.
//
//   literal   1 word    low byte (character) not 0     the word, as one cell
//   run       2 words   first word's low byte 0        the second word, N times, where N is the
//                                                      first word's high byte (0..255)
//
// Cells go one after another from the first cell of the view buffer, row 0 columns 0..79, then
// row 1, and so on; runs take no notice of row ends. A cell with character 0 fits only in a run.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace pageview {

// One text-mode cell: character in the low byte, attribute (foreground bits 0..3, background
// bits 4..7) in the high byte.
using Cell = std::uint16_t;

constexpr std::size_t kPageRows = 304;
constexpr std::size_t kRowCells = 80;
constexpr std::size_t kViewCells = kPageRows * kRowCells;  // 24320 cells, 48640 bytes
constexpr std::size_t kRowBytes = kRowCells * sizeof(Cell);  // 160
constexpr Cell kBlankCell = 0x0F20;  // a space, white on background colour 0

static_assert(kViewCells == 24320 && kRowBytes == 160);

// Decodes the first `length` bytes of `packed` into `view_buffer` from its first cell and returns
// the number of cells written. The rest of the buffer is left as it was.
//
// A well-formed stream decodes token by token to its end. A malformed one never makes the decoder
// read past `packed` or `length` or write past the buffer (nor past 24320 cells): a zero length
// writes nothing, an odd length drops its last byte, a run header without its cell word ends the
// stream, and cells that would go past the buffer's end are dropped, decoding stopping there.
std::uint16_t UnpackPage(std::span<const std::uint8_t> packed, std::uint16_t length,
                         std::span<Cell> view_buffer);

// True when the page was drawn for bright backgrounds (attribute bit 7 a background colour, not
// blinking): the viewer then turns blinking off at start. Built in with the page.
bool PageWantsBrightBackgrounds();

// The three parts of the resource block, as views into the advert block.
std::span<const std::uint8_t> PagePart();
std::span<const std::uint8_t> ModulePart();
std::span<const std::uint8_t> FontPart();

// The group's title for the status line: a length byte, then its characters in code page 437.
std::span<const std::uint8_t> TitlePart();

}  // namespace pageview
