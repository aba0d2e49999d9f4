// The typeface compiler and the shipped typeface.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <zlib.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <span>
#include <sstream>
#include <string>
#include <vector>

#include "platform/cp437.h"
#include "tests/e2e/run.h"
#include "tools/fontc/fontc.h"

namespace {

using fontc::Font;
using fontc::kRows;

std::string Hex(unsigned code) {
  char text[8];
  std::snprintf(text, sizeof text, "0x%02X", code);
  return text;
}

// One glyph in source form: a header and `rows` rows of `row`.
std::string Glyph(unsigned code, int rows = 16, const std::string& row = "........") {
  std::string text = Hex(code) + " label\n";
  for (int i = 0; i < rows; ++i) text += row + "\n";
  return text;
}

// Every glyph but `skip`, each blank; glyph k starts on line 17k + 1 when nothing is skipped.
std::string AllGlyphsExcept(int skip = -1) {
  std::string text;
  for (int code = 0; code < 256; ++code) {
    if (code != skip) text += Glyph(static_cast<unsigned>(code));
  }
  return text;
}

std::uint8_t Row(const Font& font, unsigned glyph, unsigned row) { return font[glyph * kRows + row]; }

// ---------------------------------------------------------------------------------------------
// The compiler

TEST(FontCompiler, PlacesRowsAndBitsWhateverTheGlyphOrder) {
  std::string source = "; glyphs in reverse order, comments and CRLF line ends allowed\r\n";
  for (int code = 255; code >= 0; --code) {
    if (code == 0xFE) {
      source += "0xfe \xE2\x96\xA0 mixed-case hex\r\n#.......\r\n";
      for (int i = 0; i < 14; ++i) source += "....#...\r\n";
      source += "......##   \r\n\r\n";
    } else {
      source += Glyph(static_cast<unsigned>(code)) + "\n";
    }
  }
  const auto result = fontc::Parse(source);
  ASSERT_TRUE(result.ok) << result.line << ": " << result.reason;
  EXPECT_EQ(Row(result.font, 0xFE, 0), 0x80);
  EXPECT_EQ(Row(result.font, 0xFE, 7), 0x08);
  EXPECT_EQ(Row(result.font, 0xFE, 15), 0x03);
  EXPECT_EQ(Row(result.font, 0xFD, 15), 0x00);
  EXPECT_EQ(Row(result.font, 0xFF, 0), 0x00);
}

struct BadSource {
  const char* name;
  std::string source;
  int line;
  std::string reason;
};

TEST(FontCompiler, RefusesBadSourcesWithLineAndReason) {
  const std::string three_rows = "........\n........\n........\n";
  const int last_line = 255 * 17;
  const std::vector<BadSource> cases = {
      {"row too narrow", "0x00\n" + three_rows + ".......\n", 5, "row is 7 marks wide, expected 8"},
      {"row too wide", "0x00\n.........\n", 2, "row is 9 marks wide, expected 8"},
      {"unknown mark", "0x00\n" + three_rows + "..#x....\n", 5, "unknown mark 'x' in column 4"},
      {"short glyph", Glyph(0, 15) + Glyph(1), 1, "glyph 0x00 has 15 rows, expected 16"},
      {"short glyph at the end", Glyph(0) + Glyph(1, 3), 18, "glyph 0x01 has 3 rows, expected 16"},
      {"long glyph", Glyph(7, 17), 18, "glyph 0x07 has more than 16 rows"},
      {"code above 255", Glyph(0) + "0x100 one too far\n", 18, "glyph code 0x100 outside 0..255"},
      {"code not hex", "0xG1 what\n", 1, "bad glyph code '0xG1'"},
      {"duplicate", Glyph(0x41) + Glyph(0x42) + Glyph(0x41), 35,
       "duplicate glyph 0x41 (first at line 1)"},
      {"row before any header", "; a comment\n........\n", 2,
       "pixel row before the first glyph header"},
      {"missing glyph", AllGlyphsExcept(0x41), last_line, "missing glyph 0x41"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto result = fontc::Parse(c.source);
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.line, c.line);
    EXPECT_EQ(result.reason, c.reason);
  }
}

TEST(FontCompiler, MeterBarsFillFromTheBottomAndTouchNothingElse) {
  Font font;
  font.fill(0xAA);
  fontc::ApplyMeterBars(font);
  for (unsigned k = 0; k < 16; ++k) {
    for (unsigned row = 0; row < kRows; ++row) {
      const std::uint8_t expected = row + k + 1 >= kRows ? 0xFF : 0x00;
      EXPECT_EQ(Row(font, 128 + k, row), expected) << "glyph " << 128 + k << " row " << row;
    }
  }
  // Glyph 128 is one row high, 143 fills the cell.
  EXPECT_EQ(Row(font, 128, 14), 0x00);
  EXPECT_EQ(Row(font, 143, 0), 0xFF);
  for (unsigned row = 0; row < kRows; ++row) {
    EXPECT_EQ(Row(font, 127, row), 0xAA);
    EXPECT_EQ(Row(font, 144, row), 0xAA);
  }
}

// The command line: errors as FILE:LINE: reason with exit code 1; a good source gives 4096 bytes.
TEST(FontCompiler, CommandLineReportsFileAndLine) {
  const std::string dir = e2e::OutputFolder("fontc_command_line") + "/";
  const std::string bad = dir + "fontc_bad.txt";
  const std::string out = dir + "fontc_out.bin";
  std::ofstream(bad) << "0x00\n........\n..o.....\n";
  const e2e::RunResult refused = e2e::RunBinary(FONTC_EXECUTABLE, {bad, out});
  EXPECT_EQ(refused.exit_code, 1);
  EXPECT_EQ(refused.out + refused.err, bad + ":3: unknown mark 'o' in column 3\n");

  const std::string good = dir + "fontc_good.txt";
  std::ofstream(good) << AllGlyphsExcept();
  ASSERT_EQ(e2e::RunBinary(FONTC_EXECUTABLE, {"--meter-bars", good, out}).exit_code, 0);
  std::ifstream in(out, std::ios::binary);
  const std::vector<char> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  ASSERT_EQ(bytes.size(), 4096u);
  EXPECT_EQ(static_cast<std::uint8_t>(bytes[143 * 16]), 0xFF);
}

// ---------------------------------------------------------------------------------------------
// Font files of other kinds

using Bytes = std::vector<std::uint8_t>;

// Glyph bytes that differ from glyph to glyph and row to row: byte i of a glyph area.
Bytes Pattern(std::size_t size) {
  Bytes bytes(size);
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(i * 37 + i / 256 + 11);
  return bytes;
}

Font PatternFont() {
  const Bytes bytes = Pattern(fontc::kFontBytes);
  Font font;
  std::copy(bytes.begin(), bytes.end(), font.begin());
  return font;
}

Bytes operator+(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

Bytes Psf1(std::uint8_t mode, std::uint8_t height, std::size_t glyph_bytes) {
  return Bytes{0x36, 0x04, mode, height} + Pattern(glyph_bytes);
}

struct Psf2Header {
  std::uint32_t version = 0, header_size = 32, flags = 0, glyphs = 256, glyph_bytes = 16, height = 16,
                width = 8;
};

// A PSF2 header (padded with 0xEE to its header size) and `glyph_bytes` of glyphs.
Bytes Psf2(const Psf2Header& h, std::size_t glyph_bytes) {
  Bytes bytes = {0x72, 0xB5, 0x4A, 0x86};
  for (const std::uint32_t field : {h.version, h.header_size, h.flags, h.glyphs, h.glyph_bytes, h.height, h.width}) {
    for (int shift = 0; shift < 32; shift += 8) bytes.push_back(static_cast<std::uint8_t>(field >> shift));
  }
  if (h.header_size > bytes.size() && h.header_size < 4096) bytes.resize(h.header_size, 0xEE);
  return bytes + Pattern(glyph_bytes);
}

Bytes Gzip(const Bytes& bytes) {
  z_stream stream{};
  EXPECT_EQ(deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY), Z_OK);
  Bytes out(deflateBound(&stream, static_cast<uLong>(bytes.size())) + 32);
  stream.next_in = const_cast<Bytef*>(bytes.data());
  stream.avail_in = static_cast<uInt>(bytes.size());
  stream.next_out = out.data();
  stream.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(deflate(&stream, Z_FINISH), Z_STREAM_END);
  out.resize(stream.total_out);
  deflateEnd(&stream);
  return out;
}

Bytes Text(const std::string& text) { return Bytes(text.begin(), text.end()); }

// A PSF1 Unicode table of `glyphs` empty entries.
Bytes Psf1Ends(std::size_t glyphs) {
  Bytes bytes;
  for (std::size_t i = 0; i < glyphs; ++i) bytes.insert(bytes.end(), {0xFF, 0xFF});
  return bytes;
}

fontc::ParseResult Load(const std::string& name, const Bytes& bytes) {
  return fontc::LoadFontFile(name, std::span(bytes.data(), bytes.size()));
}

// Every kind a name may choose, and what each refuses: an empty reason means the file loads and
// its first 256 glyphs are the pattern.
TEST(FontFile, LoadsEachKindAndRefusesBrokenFilesWithAReason) {
  const Bytes psf2 = Psf2({}, 4096);
  Bytes bad_crc = Gzip(psf2);
  bad_crc[bad_crc.size() - 6] ^= 0x01;  // the trailer's CRC-32
  Bytes bad_deflate = Gzip(psf2);
  bad_deflate[10] = 0xFF;  // the first block header: a reserved block type
  Bytes at_cap = Psf2({}, 4096);
  at_cap.resize(fontc::kMaxInflatedBytes, 0);  // a long Unicode table
  Bytes past_cap = at_cap;
  past_cap.push_back(0);
  const Bytes whole_gzip = Gzip(psf2);
  const Bytes cut_gzip(whole_gzip.begin(), whole_gzip.end() - 9);  // the trailer cut short
  const Bytes psf1 = Psf1(0x00, 16, 4096);
  const Bytes two_members = Gzip(Bytes(psf1.begin(), psf1.begin() + 2000)) + Gzip(Bytes(psf1.begin() + 2000, psf1.end()));

  struct Case {
    const char* what;
    std::string name;
    Bytes bytes;
    std::string reason;  // a part of it; empty: loads
  };
  const std::vector<Case> cases = {
      {"raw", "font.f16", Pattern(4096), ""},
      {"raw, upper case", "FONT.FNT", Pattern(4096), ""},
      {"raw, short", "font.f16", Pattern(4095), "4095 bytes; a raw 8x16 font is 4096 bytes (256 glyphs of 16 rows)"},
      {"raw, long", "font.fnt", Pattern(4097), "4097 bytes; a raw 8x16 font is 4096 bytes"},
      {"PSF1, bytes after the glyphs", "font.psf", Psf1(0x00, 16, 4096) + Bytes{0x41, 0x00, 0xFF, 0xFF}, ""},
      {"PSF1 of 512 glyphs", "Font.Psf", Psf1(0x01, 16, 8192), ""},
      {"PSF1, 8x14", "font.psf", Psf1(0x00, 14, 256 * 14), "PSF1 glyphs are 14 rows high"},
      {"PSF1, cut glyphs", "font.psf", Psf1(0x00, 16, 4095), "PSF1 glyphs cut short: 256 glyphs"},
      {"PSF1 of 512, only 256 there", "font.psf", Psf1(0x01, 16, 4096), "512 glyphs of 16 bytes need 8196 bytes"},
      {"PSF1, cut header", "font.psf", Bytes{0x36, 0x04, 0x00}, "PSF1 header cut short: 3 bytes of 4"},
      {"PSF2", "font.psf", psf2, ""},
      {"PSF2, more glyphs, larger header", "font.psf", Psf2({.header_size = 48, .glyphs = 512}, 8192), ""},
      {"PSF2, 9 wide", "font.psf", Psf2({.glyph_bytes = 32, .width = 9}, 8192), "PSF2 glyphs are 9x16"},
      {"PSF2, 8x14", "font.psf", Psf2({.glyph_bytes = 14, .height = 14}, 4096), "PSF2 glyphs are 8x14"},
      {"PSF2, glyph size", "font.psf", Psf2({.glyph_bytes = 32}, 8192), "PSF2 glyphs take 32 bytes each"},
      {"PSF2, 255 glyphs", "font.psf", Psf2({.glyphs = 255}, 4080), "PSF2 font has 255 glyphs; the character set needs 256"},
      {"PSF2, cut glyphs", "font.psf", Psf2({.glyphs = 300}, 4096), "PSF2 glyphs cut short: 300 glyphs"},
      {"PSF2, glyph count overflows", "font.psf", Psf2({.glyphs = 0xFFFFFFFF}, 4096), "PSF2 glyphs cut short"},
      {"PSF2, header past the end", "font.psf", Psf2({.header_size = 5000}, 0), "PSF2 header size 5000 runs past the end"},
      {"PSF2, header smaller than itself", "font.psf", Psf2({.header_size = 16}, 4096), "PSF2 header size 16 is less"},
      {"PSF2, version 1", "font.psf", Psf2({.version = 1}, 4096), "PSF2 version 1"},
      {"PSF2, cut header", "font.psf", Bytes(psf2.begin(), psf2.begin() + 31), "PSF2 header cut short: 31 bytes of 32"},
      {"PSF1, no table after the glyphs", "font.psf", Psf1(0x02, 16, 4096),
       "PSF1 Unicode table cut short: the entry of glyph 0 of 256 has no end"},
      {"PSF1, table of one glyph", "font.psf", Psf1(0x02, 16, 4096) + Bytes{0x41, 0x00, 0xFF, 0xFF},
       "PSF1 Unicode table cut short: the entry of glyph 1 of 256 has no end"},
      {"PSF1 of 512, table of 256", "font.psf", Psf1(0x03, 16, 8192) + Psf1Ends(256),
       "the entry of glyph 256 of 512 has no end"},
      {"PSF1, table cut in a character", "font.psf", Psf1(0x02, 16, 4096) + Psf1Ends(255) + Bytes{0x41, 0x00, 0xFF},
       "the entry of glyph 255 of 256 has no end"},
      {"PSF2, table cut short", "font.psf", Psf2({.flags = 1}, 4096) + Bytes(255, 0xFF) + Bytes{0x41},
       "PSF2 Unicode table cut short: the entry of glyph 255 of 256 has no end"},
      {"PSF2, table not UTF-8", "font.psf", Psf2({.flags = 1}, 4096) + Bytes{0xFF, 0xC3, 0xFF} + Bytes(254, 0xFF),
       "PSF2 Unicode table: the entry of glyph 1 is not UTF-8"},
      {"no magic", "font.psf", Pattern(4100), "not a PC Screen Font"},
      {"gzip named .psf", "font.psf", Gzip(psf2), "gzip-compressed; a compressed font is named .psf.gz"},
      {"PSF2, gzip", "font.psf.gz", Gzip(psf2), ""},
      {"PSF1, gzip, two members", "FONT.PSF.GZ", two_members, ""},
      {"gzip, inflated exactly to the cap", "font.psf.gz", Gzip(at_cap), ""},
      {"gzip, inflates past the cap", "font.psf.gz", Gzip(past_cap), "inflates to more than 1048576 bytes"},
      {"gzip, not compressed", "font.psf.gz", psf2, "not gzip-compressed"},
      {"gzip, cut", "font.psf.gz", cut_gzip, "the gzip stream is cut short"},
      {"gzip, bad check", "font.psf.gz", bad_crc, "broken gzip stream"},
      {"gzip, bad block", "font.psf.gz", bad_deflate, "broken gzip stream"},
      {"gzip, trailing bytes", "font.psf.gz", Gzip(psf2) + Bytes{0, 0}, "2 bytes after the end of the gzip stream"},
      {"gzip, not a font inside", "font.psf.gz", Gzip(Pattern(4096)), "inflated: not a PC Screen Font"},
      {"unknown kind", "font.bdf", Pattern(4096), "unknown kind of font"},
      {"no extension", "psf", Pattern(4096), "unknown kind of font"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const fontc::ParseResult result = Load(c.name, c.bytes);
    EXPECT_EQ(result.line, 0);
    if (c.reason.empty()) {
      ASSERT_TRUE(result.ok) << result.reason;
      EXPECT_TRUE(result.font == PatternFont());
    } else {
      EXPECT_FALSE(result.ok);
      EXPECT_NE(result.reason.find(c.reason), std::string::npos) << result.reason;
    }
  }
}

TEST(FontFile, DrawingsKeepTheirLineNumbers) {
  const fontc::ParseResult bad = Load("face.TXT", Text("; face\n0x00\n..o.....\n"));
  EXPECT_FALSE(bad.ok);
  EXPECT_EQ(bad.line, 3);
  EXPECT_EQ(bad.reason, "unknown mark 'o' in column 3");
  std::string source = AllGlyphsExcept(0x41) + "0x41 A\n";
  for (int row = 0; row < 16; ++row) source += "#.......\n";
  const fontc::ParseResult good = Load("face.txt", Text(source));
  ASSERT_TRUE(good.ok) << good.reason;
  EXPECT_EQ(Row(good.font, 0x41, 15), 0x80);
}

// The command line on a compressed PC Screen Font: the meter bars replace glyphs 128..143 and
// nothing else; a refused font is FILE: reason, with no line, and nothing is written.
TEST(FontFile, CommandLineTakesAPsfWithMeterBarsAndReportsFileAndReason) {
  const std::string dir = e2e::OutputFolder("fontc_psf_command_line") + "/";
  const std::string psf = dir + "fontc_in.psf.gz";
  const std::string out = dir + "fontc_psf_out.bin";
  const Bytes gz = Gzip(Psf2({.glyphs = 512}, 8192));
  std::ofstream(psf, std::ios::binary).write(reinterpret_cast<const char*>(gz.data()), static_cast<std::streamsize>(gz.size()));
  std::remove(out.c_str());
  ASSERT_EQ(e2e::RunBinary(FONTC_EXECUTABLE, {"--meter-bars", psf, out}).exit_code, 0);
  std::ifstream in(out, std::ios::binary);
  const Bytes bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  ASSERT_EQ(bytes.size(), 4096u);
  Font expected = PatternFont();
  fontc::ApplyMeterBars(expected);
  EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), expected.begin()));
  EXPECT_NE(Row(expected, 128, 0), PatternFont()[128 * 16]);  // the bars did change the font

  const std::string raw = dir + "fontc_short.fnt";
  std::ofstream(raw, std::ios::binary) << std::string(100, 'x');
  std::remove(out.c_str());
  const e2e::RunResult refused = e2e::RunBinary(FONTC_EXECUTABLE, {raw, out});
  EXPECT_EQ(refused.exit_code, 1);
  EXPECT_EQ(refused.out + refused.err, raw + ": 100 bytes; a raw 8x16 font is 4096 bytes (256 glyphs of 16 rows)\n");
  EXPECT_FALSE(std::ifstream(out).good());
}

// ---------------------------------------------------------------------------------------------
// PC Screen Fonts with a Unicode table

// A table's entry for one glyph: the characters it shows, and sequences (a character with
// combining marks).
struct Entry {
  std::u32string characters;
  std::vector<std::u32string> sequences;
};

// Glyph g of a table font: its number in rows 0 and 1 (never a blank glyph), then rows of its own.
Bytes TableGlyphs(std::size_t glyphs) {
  Bytes bytes;
  for (std::size_t g = 0; g < glyphs; ++g) {
    bytes.push_back(static_cast<std::uint8_t>(g));
    bytes.push_back(static_cast<std::uint8_t>(0x80 | g >> 8));
    for (std::size_t row = 2; row < kRows; ++row) bytes.push_back(static_cast<std::uint8_t>(g * 3 + row));
  }
  return bytes;
}

Bytes Psf1WithTable(std::uint8_t mode, const std::vector<Entry>& table) {
  Bytes bytes = Bytes{0x36, 0x04, mode, 16} + TableGlyphs(table.size());
  const auto put = [&bytes](char32_t c) {
    bytes.push_back(static_cast<std::uint8_t>(c));
    bytes.push_back(static_cast<std::uint8_t>(c >> 8));
  };
  for (const Entry& entry : table) {
    for (const char32_t c : entry.characters) put(c);
    for (const std::u32string& sequence : entry.sequences) {
      put(0xFFFE);
      for (const char32_t c : sequence) put(c);
    }
    put(0xFFFF);
  }
  return bytes;
}

Bytes Psf2WithTable(const std::vector<Entry>& table) {
  Psf2Header header{.flags = 1, .glyphs = static_cast<std::uint32_t>(table.size())};
  Bytes bytes = Psf2(header, 0) + TableGlyphs(table.size());
  std::string utf8;
  for (const Entry& entry : table) {
    for (const char32_t c : entry.characters) cp437::AppendUtf8(utf8, c);
    for (const std::u32string& sequence : entry.sequences) {
      utf8 += '\xFE';
      for (const char32_t c : sequence) cp437::AppendUtf8(utf8, c);
    }
    utf8 += '\xFF';
  }
  return bytes + Text(utf8);
}

// A font whose table puts code page 437 in another order, and the glyph each code should get
// (-1: missing). Glyphs 14..255 hold codes 0Eh..FFh backwards (code c in glyph 269 - c), each
// named by its look-alike; the glyphs before them and the codes they take over show the cases
// that matter. Where a code is taken over, its glyph in the backward run names a character
// outside the code page.
struct TableFont {
  std::vector<Entry> table;
  std::array<int, 256> glyph_of;
};

TableFont MakeTableFont(std::size_t glyphs) {
  TableFont font;
  font.table.resize(glyphs);
  font.glyph_of.fill(-1);
  const auto name = [&font](int glyph, std::u32string characters, std::vector<std::u32string> sequences = {}) {
    font.table[static_cast<std::size_t>(glyph)] = {std::move(characters), std::move(sequences)};
  };
  name(0, U"A\u0391");                // 'A' and a Greek Alpha, which the code page lacks
  name(1, U"\u2219\u00B7");           // one dot for both F9h and FAh
  name(2, U"\u263A");                 // 01h by its picture
  name(3, U"\u0002");                 // 02h as a control character...
  name(4, U"\u263B");                 // ...and by its picture, which it takes
  name(5, U"\u0003");                 // 03h only as a control character
  name(6, std::u32string(1, U'\0'));  // 00h
  name(7, U" ");                      // the space
  name(8, U"e", {U"e\u0301"});        // 'e'; its sequence with an acute is no 82h
  name(9, U"", {U"a\u0300"});         // 85h only as a sequence: missing
  name(10, U"\u2302");                // the house, 7Fh
  name(11, U"\u2591");                // light shade, B0h
  name(12, U"\u00C7");                // Ç, 80h, where the first meter bar goes
  name(13, U"\U0001F600A");           // 'A' again: the first glyph named keeps it
  const int taken_over[][2] = {{0x41, 0}, {0xF9, 1}, {0xFA, 1},  {0x01, 2},  {0x02, 4},  {0x03, 5}, {0x00, 6},
                               {0x20, 7}, {0x65, 8}, {0x7F, 10}, {0xB0, 11}, {0x80, 12}, {0x85, -1}};
  for (int code = 0x0E; code <= 0xFF; ++code) font.glyph_of[static_cast<std::size_t>(code)] = 269 - code;
  for (const auto& [code, glyph] : taken_over) font.glyph_of[static_cast<std::size_t>(code)] = glyph;
  font.glyph_of[0x82] = -1;  // é is named by no glyph
  for (int code = 0x0E; code <= 0xFF; ++code) {
    const bool own = font.glyph_of[static_cast<std::size_t>(code)] == 269 - code;
    const char32_t c =
        own ? cp437::ToUnicode(static_cast<std::uint8_t>(code)) : U'\u0400' + static_cast<char32_t>(code);
    name(269 - code, std::u32string(1, c));
  }
  return font;
}

Font Expected(const TableFont& font) {
  const Bytes glyphs = TableGlyphs(font.table.size());
  Font expected{};
  for (std::size_t code = 0; code < 256; ++code) {
    if (font.glyph_of[code] < 0) continue;
    std::copy_n(glyphs.begin() + font.glyph_of[code] * 16, 16,
                expected.begin() + static_cast<std::ptrdiff_t>(code * 16));
  }
  return expected;
}

std::vector<std::uint8_t> Missing(const TableFont& font) {
  std::vector<std::uint8_t> missing;
  for (std::size_t code = 0; code < 256; ++code) {
    if (font.glyph_of[code] < 0) missing.push_back(static_cast<std::uint8_t>(code));
  }
  return missing;
}

// Checks `result` glyph by glyph against the font's intended arrangement.
void ExpectArranged(const fontc::ParseResult& result, const TableFont& font) {
  ASSERT_TRUE(result.ok) << result.reason;
  const Font expected = Expected(font);
  for (unsigned code = 0; code < 256; ++code) {
    const auto at = expected.begin() + code * 16;
    EXPECT_TRUE(std::equal(at, at + 16, result.font.begin() + code * 16))
        << "code " << Hex(code) << " should have glyph " << font.glyph_of[code] << ", has the one numbered "
        << (Row(result.font, code, 0) | (Row(result.font, code, 1) & 0x7F) << 8);
  }
  EXPECT_EQ(result.missing, Missing(font));
}

TEST(FontFile, AUnicodeTableArrangesTheGlyphsInCodePage437Order) {
  const TableFont base = MakeTableFont(256);
  ASSERT_EQ(Missing(base), (std::vector<std::uint8_t>{4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 0x82, 0x85}));

  // Of 512 glyphs, the light shade in one past the first 256.
  TableFont psf1_512 = MakeTableFont(512);
  psf1_512.table[11] = {};
  psf1_512.table[400] = {U"\u2591", {}};
  psf1_512.glyph_of[0xB0] = 400;
  // Without U+0000, code 0 takes the space; a glyph count of PSF2's own.
  TableFont psf2_300 = MakeTableFont(300);
  psf2_300.table[6] = {};
  psf2_300.glyph_of[0] = 7;

  struct Case {
    const char* what;
    std::string name;
    Bytes bytes;
    const TableFont& font;
  };
  const std::vector<Case> cases = {
      {"PSF1", "font.psf", Psf1WithTable(0x02, base.table), base},
      {"PSF1, table with sequences (mode 04h)", "font.psf", Psf1WithTable(0x04, base.table), base},
      {"PSF1 of 512", "font.psf", Psf1WithTable(0x03, psf1_512.table), psf1_512},
      {"PSF2", "font.psf", Psf2WithTable(base.table), base},
      {"PSF2 of 300, no U+0000", "font.psf", Psf2WithTable(psf2_300.table), psf2_300},
      {"PSF2, gzip", "font.psf.gz", Gzip(Psf2WithTable(base.table)), base},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ExpectArranged(Load(c.name, c.bytes), c.font);
  }
}

Bytes ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteBytes(const std::string& path, const Bytes& bytes) {
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// The command line on a font with a table: one warning line with how many characters are
// missing and the first; they are blank, or the fallback's with --fallback; the meter bars'
// codes do not count when the bars replace them.
TEST(FontFile, CommandLineWarnsOfMissingCharactersAndTakesThemFromTheFallback) {
  const std::string dir = e2e::OutputFolder("fontc_psf_table") + "/";
  const std::string psf = dir + "table.psf";
  const std::string fallback = dir + "fallback.f16";
  const std::string out = dir + "out.bin";
  const TableFont font = MakeTableFont(256);
  WriteBytes(psf, Psf1WithTable(0x02, font.table));
  WriteBytes(fallback, Pattern(4096));

  const e2e::RunResult blank = e2e::RunBinary(FONTC_EXECUTABLE, {psf, out});
  EXPECT_EQ(blank.exit_code, 0);
  EXPECT_EQ(blank.out + blank.err, psf +
                                       ": warning: 12 characters of code page 437 are not in the font's table, "
                                       "the first U+2666 at 04h; they are left blank\n");
  const Font arranged = Expected(font);
  const Bytes left_blank = ReadBytes(out);
  EXPECT_TRUE(std::equal(left_blank.begin(), left_blank.end(), arranged.begin(), arranged.end()));

  const e2e::RunResult filled = e2e::RunBinary(FONTC_EXECUTABLE, {"--meter-bars", "--fallback=" + fallback, psf, out});
  EXPECT_EQ(filled.exit_code, 0);
  EXPECT_EQ(filled.out + filled.err, psf +
                                         ": warning: 10 characters of code page 437 are not in the font's table, "
                                         "the first U+2666 at 04h; using " +
                                         fallback + " for them\n");
  Font expected = arranged;
  const Font ours = PatternFont();
  for (const std::uint8_t code : Missing(font)) std::copy_n(ours.begin() + code * 16, 16, expected.begin() + code * 16);
  fontc::ApplyMeterBars(expected);
  const Bytes bytes = ReadBytes(out);
  EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), expected.begin(), expected.end()));

  // One character missing, the house: said in the singular; a table with all of them: no word.
  TableFont all_but_one = font;
  all_but_one.table[4] = {U"\u0004\u0005\u0006\u0007\u0008\u0009\u000A\u000B\u000C\u000D\u00E9\u00E0", {}};
  all_but_one.table[10] = {};
  WriteBytes(psf, Psf1WithTable(0x02, all_but_one.table));
  const e2e::RunResult one = e2e::RunBinary(FONTC_EXECUTABLE, {"--fallback=" + fallback, psf, out});
  EXPECT_EQ(one.exit_code, 0);
  EXPECT_EQ(one.out + one.err, psf +
                                   ": warning: 1 character of code page 437 is not in the font's table, "
                                   "the first U+2302 at 7Fh; using " +
                                   fallback + " for it\n");
  all_but_one.table[10] = {U"\u2302", {}};
  WriteBytes(psf, Psf1WithTable(0x02, all_but_one.table));
  const e2e::RunResult none = e2e::RunBinary(FONTC_EXECUTABLE, {"--fallback=" + fallback, psf, out});
  EXPECT_EQ(none.exit_code, 0);
  EXPECT_EQ(none.out + none.err, "");
}

// ---------------------------------------------------------------------------------------------
// The shipped typeface

class ShippedTypeface : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    std::ifstream in(KORVENTA_TYPEFACE_SOURCE, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    result_ = new fontc::ParseResult(fontc::Parse(text.str()));
  }
  static void TearDownTestSuite() { delete result_; }

  static const Font& font() { return result_->font; }
  static bool Blank(unsigned glyph) {
    for (unsigned row = 0; row < kRows; ++row) {
      if (Row(font(), glyph, row) != 0) return false;
    }
    return true;
  }
  // The rows of `glyph` that hold ink, as a bit mask (bit r = row r).
  static unsigned InkRows(unsigned glyph) {
    unsigned rows = 0;
    for (unsigned row = 0; row < kRows; ++row) {
      if (Row(font(), glyph, row) != 0) rows |= 1u << row;
    }
    return rows;
  }
  // Column `column` (0 = left) of `glyph` as a bit mask of rows.
  static unsigned Column(unsigned glyph, unsigned column) {
    unsigned rows = 0;
    for (unsigned row = 0; row < kRows; ++row) {
      if (Row(font(), glyph, row) & (0x80u >> column)) rows |= 1u << row;
    }
    return rows;
  }

  static fontc::ParseResult* result_;
};
fontc::ParseResult* ShippedTypeface::result_ = nullptr;

TEST_F(ShippedTypeface, CompilesAndOnlyNullSpaceAndNoBreakSpaceAreBlank) {
  ASSERT_TRUE(result_->ok) << KORVENTA_TYPEFACE_SOURCE << ":" << result_->line << ": "
                           << result_->reason;
  for (unsigned glyph = 0; glyph < 256; ++glyph) {
    const bool should_be_blank = glyph == 0 || glyph == 32 || glyph == 255;
    EXPECT_EQ(Blank(glyph), should_be_blank) << "glyph " << Hex(glyph);
  }
}

TEST_F(ShippedTypeface, LettersAndDigitsShareBaselineAndDescendersReachBelowIt) {
  constexpr unsigned kBaseline = 12;
  constexpr unsigned kBelowBaseline = 0xFFFFu << (kBaseline + 1) & 0xFFFFu;
  const std::string descending = "gjpqy";
  std::string on_baseline = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  for (char c = 'a'; c <= 'z'; ++c) {
    if (descending.find(c) == std::string::npos) on_baseline += c;
  }
  for (const char c : on_baseline) {
    const unsigned rows = InkRows(static_cast<unsigned char>(c));
    EXPECT_TRUE(rows & (1u << kBaseline)) << c << " does not reach the baseline";
    EXPECT_EQ(rows & kBelowBaseline, 0u) << c << " goes below the baseline";
  }
  for (const char c : descending) {
    EXPECT_TRUE(InkRows(static_cast<unsigned char>(c)) & (1u << 15)) << c << " has no descender";
  }
  // The x-height: short lower-case letters start on one row, below the capitals.
  const auto top_row = [](char c) { return std::countr_zero(InkRows(static_cast<unsigned char>(c))); };
  for (const char c : std::string("acemnorsuvwxz")) EXPECT_EQ(top_row(c), top_row('x')) << c;
  EXPECT_LT(top_row('H'), top_row('x'));
}

// Line and frame characters: each arm (up, down, left, right; 1 single, 2 double) reaches its
// cell edge with the same pixels as every other arm of its kind, so neighbours join seamlessly;
// a side without an arm stays clear at that edge.
TEST_F(ShippedTypeface, FrameGlyphsMeetTheCellEdgesAndJoinEachOther) {
  struct Arms {
    unsigned glyph;
    std::size_t up, down, left, right;
  };
  const Arms kFrames[] = {
      {179, 1, 1, 0, 0}, {180, 1, 1, 1, 0}, {181, 1, 1, 2, 0}, {182, 2, 2, 1, 0}, {183, 0, 2, 1, 0},
      {184, 0, 1, 2, 0}, {185, 2, 2, 2, 0}, {186, 2, 2, 0, 0}, {187, 0, 2, 2, 0}, {188, 2, 0, 2, 0},
      {189, 2, 0, 1, 0}, {190, 1, 0, 2, 0}, {191, 0, 1, 1, 0}, {192, 1, 0, 0, 1}, {193, 1, 0, 1, 1},
      {194, 0, 1, 1, 1}, {195, 1, 1, 0, 1}, {196, 0, 0, 1, 1}, {197, 1, 1, 1, 1}, {198, 1, 1, 0, 2},
      {199, 2, 2, 0, 1}, {200, 2, 0, 0, 2}, {201, 0, 2, 0, 2}, {202, 2, 0, 2, 2}, {203, 0, 2, 2, 2},
      {204, 2, 2, 0, 2}, {205, 0, 0, 2, 2}, {206, 2, 2, 2, 2}, {207, 1, 0, 2, 2}, {208, 2, 0, 1, 1},
      {209, 0, 1, 2, 2}, {210, 0, 2, 1, 1}, {211, 2, 0, 0, 1}, {212, 1, 0, 0, 2}, {213, 0, 1, 0, 2},
      {214, 0, 2, 0, 1}, {215, 2, 2, 1, 1}, {216, 1, 1, 2, 2}, {217, 1, 0, 1, 0}, {218, 0, 1, 0, 1},
  };
  // Reference edges: the plain single and double lines.
  const std::array<std::uint8_t, 3> vertical_edge = {0, Row(font(), 179, 0), Row(font(), 186, 0)};
  const std::array<unsigned, 3> horizontal_edge = {0, Column(196, 0), Column(205, 0)};
  EXPECT_EQ(std::popcount(vertical_edge[1]), 1);
  EXPECT_EQ(std::popcount(vertical_edge[2]), 2);
  EXPECT_EQ(std::popcount(horizontal_edge[1]), 1);
  EXPECT_EQ(std::popcount(horizontal_edge[2]), 2);
  for (const auto& f : kFrames) {
    SCOPED_TRACE("glyph " + std::to_string(f.glyph));
    EXPECT_EQ(Row(font(), f.glyph, 0), vertical_edge[f.up]);
    EXPECT_EQ(Row(font(), f.glyph, 15), vertical_edge[f.down]);
    EXPECT_EQ(Column(f.glyph, 0), horizontal_edge[f.left]);
    EXPECT_EQ(Column(f.glyph, 7), horizontal_edge[f.right]);
  }
}

TEST_F(ShippedTypeface, BlocksAndShades) {
  for (unsigned row = 0; row < kRows; ++row) {
    EXPECT_EQ(Row(font(), 219, row), 0xFF);                    // full block
    EXPECT_EQ(Row(font(), 220, row), row >= 8 ? 0xFF : 0x00);  // lower half
    EXPECT_EQ(Row(font(), 221, row), 0xF0);                    // left half
    EXPECT_EQ(Row(font(), 222, row), 0x0F);                    // right half
    EXPECT_EQ(Row(font(), 223, row), row < 8 ? 0xFF : 0x00);   // upper half
  }
  const auto ink = [](unsigned glyph) {
    int pixels = 0;
    for (unsigned row = 0; row < kRows; ++row) pixels += std::popcount(Row(font(), glyph, row));
    return pixels;
  };
  EXPECT_LT(0, ink(176));
  EXPECT_LT(ink(176), ink(177));
  EXPECT_LT(ink(177), ink(178));
  EXPECT_LT(ink(178), ink(219));
}

}  // namespace
