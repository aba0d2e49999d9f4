// Pages drawn in text-mode art editors, in and out: ANSI art (.ans), binary text (.bin) and XBin
// (.xb) become the viewer's cells, and a page goes back out as .ans or .bin. pagec takes its pages
// from here, fontc an XBin file's own font.
//
// ANSI art (.ans): code page 437 bytes with escape sequences, played as the PC's ANSI driver
// would on a screen the art's width wide (80, or SAUCE's width) and as tall as the page:
//
//   ESC[...m       SGR 0 (also ESC[m), 1 bold, 5 blink, 7 reverse, 22 / 25 / 27 their ends,
//                  30..37 foreground, 39 foreground 7, 40..47 background, 49 background 0
//   ESC[nA B C D   cursor up / down / forward / back (n missing or 0: 1); the column stays in
//                  the row, the row stops at the top; a move down past the page's last row is
//                  refused
//   ESC[r;cH  f    cursor to row r, column c (1-based; missing or 0: 1); a column past the edge
//                  stops at the edge, a row past the page's last row is refused
//   ESC[s  ESC[u   save / restore the cursor
//   ESC[nJ         erase the page: 0 from the cursor on, 1 up to the cursor, 2 all of it and
//                  home; ESC[nK erase the row: 0 from the cursor on, 1 up to it, 2 all of it;
//                  erased cells become spaces in the current colours
//   ESC[?7h        wrap on (it always is): accepted, no effect
//   CR             column 0; LF: column 0 of the next row
//   1Ah            the end of the art
//
// Every other byte is a glyph, control bytes included. Writing the last column moves the cursor
// at once to column 0 of the next row. The colours start as light grey on black (07h). ANSI
// colour n is PC colour {0,4,2,6,1,5,3,7}[n]; a cell's attribute is foreground + 8 * bold,
// background * 16, + 80h while blink is on, with the two colours exchanged while reverse is on.
// Any other sequence (another SGR code such as 38;5;n, ESC not followed by '[', a sequence cut
// off by the end of the art) is refused, naming its byte offset and the sequence. Bytes that are
// no editor's text are refused before any is played: a NUL byte before the end mark, or, in a
// file without a SAUCE record, more bytes after the end mark than before it (a picture renamed
// .ans: PNG's signature holds a 1Ah).
//
// Binary text (.bin): character and attribute bytes in pairs, 80 columns wide unless SAUCE gives
// another width; the last row may be short.
//
// XBin (.xb): an 11-byte header ("XBIN", 1Ah, width and height as 16-bit little-endian numbers,
// font height, flags: 1 palette, 2 font, 4 compressed, 8 non-blink, 16 512 characters), the
// 48-byte palette and the font when flagged, then the image, plain pairs or, compressed, runs
// within a row: a byte whose top two bits say what repeats (00 nothing, 01 the character, 10 the
// attribute, 11 both) and whose low six bits are the count less one, followed by the bytes that
// do not repeat.
//
// SAUCE: a 128-byte "SAUCE00" record at the end of a file (after its optional "COMNT" block and
// a 1Ah) describes the art and is never shown. Character art (data type 1: ASCII, ANSi,
// ANSiMation) keeps its width in TInfo1 (0: 80), binary text (data type 5) its width / 2 in the
// file type; bit 0 of TFlags asks for bright backgrounds in place of blinking (iCE colours).
//
// The page holds 304 rows of 80 columns: taller or wider art is refused. Cells the art does not
// write are the viewer's blank (0F20h). Characters 128..143 are the viewer's channel meter bars:
// art that uses them builds, with a warning.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace art {

using Cell = std::uint16_t;  // character in the low byte, attribute in the high byte

inline constexpr std::size_t kPageRows = 304;
inline constexpr std::size_t kPageColumns = 80;
inline constexpr Cell kBlankCell = 0x0F20;
// How far down ANSI art is followed past the page's end to tell how tall it would be.
inline constexpr std::size_t kRowCountLimit = 1 << 20;

enum class Format { kPageSource, kAnsi, kBinary, kXBin };

// The format a file name says by its extension, in any case: .txt, .ans, .bin, .xb.
std::optional<Format> FormatOf(std::string_view path);

// The SAUCE record at the end of `bytes`, if there is one that fits.
struct Sauce {
  std::uint8_t data_type = 0;
  std::uint8_t file_type = 0;
  std::uint16_t tinfo1 = 0;
  std::uint16_t tinfo2 = 0;
  std::uint8_t tflags = 0;
  std::size_t art_size = 0;  // the bytes before the record, its comments and their 1Ah
};
std::optional<Sauce> ReadSauce(std::string_view bytes);

// Imported art: rows x 80 cells, row after row, or the reason it was refused.
struct Art {
  bool ok = false;
  std::string reason;                 // when !ok: one line
  std::vector<Cell> cells;            // rows * 80
  std::size_t rows = 0;
  bool ice = false;                   // drawn for bright backgrounds, not blinking
  std::vector<std::string> warnings;  // one line each, whether ok or not
};

Art ImportAnsi(std::string_view bytes);
Art ImportBinary(std::string_view bytes);
Art ImportXBin(std::string_view bytes);
// One of the three by its format; kPageSource is not art and is refused.
Art Import(Format format, std::string_view bytes);

// The font an XBin file carries, for the viewer's character set: 4096 bytes (256 glyphs of 16
// rows) when it is 8x16 with at least 256 characters (the first 256 of 512), otherwise nothing
// and a note saying why.
struct XBinFontResult {
  std::optional<std::vector<std::uint8_t>> glyphs;
  std::string note;
};
XBinFontResult XBinFont(std::string_view bytes);

// A page written out: the bytes, or the reason the format cannot hold it.
struct Exported {
  bool ok = false;
  std::string reason;
  std::vector<std::uint8_t> bytes;
};

// `cells` (80 to a row; the last row may be short) as ANSI art: every cell written in turn with
// the fewest SGR changes, no line ends (the wrap carries on), then a SAUCE record (80 columns,
// the rows, `ice`). Characters 00h, 0Ah, 0Dh, 1Ah and 1Bh cannot stand in it: refused.
Exported ExportAnsi(std::span<const Cell> cells, bool ice);
// `cells` as binary text pairs with a SAUCE record.
Exported ExportBinary(std::span<const Cell> cells, bool ice);

}  // namespace art
