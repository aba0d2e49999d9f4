// Font files of other kinds than our drawing: raw character sets and PC Screen Fonts, plain or
// gzip-compressed, arranged by their Unicode table when they have one.
#include <zlib.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/cp437.h"
#include "platform/file_names.h"
#include "tools/fontc/fontc.h"

namespace fontc {
namespace {

using Bytes = std::span<const std::uint8_t>;

constexpr std::size_t kPsf1HeaderBytes = 4;
constexpr std::uint8_t kPsf1Magic[] = {0x36, 0x04};
constexpr std::uint8_t kPsf1Mode512 = 0x01;
constexpr std::uint8_t kPsf1ModeHasTable = 0x02;
constexpr std::uint8_t kPsf1ModeHasSequences = 0x04;  // a table with sequences in it
constexpr unsigned kPsf1EndOfEntry = 0xFFFF;
constexpr unsigned kPsf1StartOfSequences = 0xFFFE;

constexpr std::size_t kPsf2HeaderBytes = 32;
constexpr std::uint8_t kPsf2Magic[] = {0x72, 0xB5, 0x4A, 0x86};
constexpr std::uint32_t kPsf2HasTable = 0x01;
constexpr std::uint8_t kPsf2EndOfEntry = 0xFF;
constexpr std::uint8_t kPsf2StartOfSequences = 0xFE;

constexpr std::uint8_t kGzipMagic[] = {0x1F, 0x8B};

enum class Kind { kDrawing, kRaw, kPsf, kPsfGz };

std::optional<Kind> KindOf(std::string_view name) {
  if (vpc::HasExtension(name, ".psf.gz")) return Kind::kPsfGz;
  if (vpc::HasExtension(name, ".psf")) return Kind::kPsf;
  if (vpc::HasExtension(name, ".f16") || vpc::HasExtension(name, ".fnt")) return Kind::kRaw;
  if (vpc::HasExtension(name, ".txt")) return Kind::kDrawing;
  return std::nullopt;
}

ParseResult Fail(std::string reason) {
  ParseResult result;
  result.reason = std::move(reason);
  return result;
}

// The first 256 glyphs of 16 bytes from `glyphs`, which holds at least that many.
ParseResult Take(Bytes glyphs) {
  ParseResult result;
  std::copy_n(glyphs.begin(), kFontBytes, result.font.begin());
  result.ok = true;
  return result;
}

template <std::size_t N>
bool StartsWith(Bytes bytes, const std::uint8_t (&magic)[N]) {
  return bytes.size() >= N && std::equal(magic, magic + N, bytes.begin());
}

std::uint32_t Le32(Bytes bytes, std::size_t at) {
  return static_cast<std::uint32_t>(bytes[at]) | static_cast<std::uint32_t>(bytes[at + 1]) << 8 |
         static_cast<std::uint32_t>(bytes[at + 2]) << 16 | static_cast<std::uint32_t>(bytes[at + 3]) << 24;
}

// Text made of its parts by appending (no temporaries of literal + string).
template <typename... Parts>
std::string Cat(const Parts&... parts) {
  std::string text;
  (text += ... += parts);
  return text;
}

std::string Count(std::uint64_t n, const char* unit) { return Cat(std::to_string(n), " ", unit); }
std::string Number(std::uint64_t n) { return std::to_string(n); }

// One character a Unicode table names for a glyph.
struct Named {
  std::size_t glyph;
  char32_t character;
};

// The entries of a PSF1 Unicode table, one for each of `glyphs` glyphs in order: 16-bit
// little-endian code points ending in FFFFh, where FFFEh starts the sequences (a character with
// combining marks) that close an entry. Sequences are left out: a cell holds one character.
std::optional<std::vector<Named>> ReadPsf1Table(Bytes table, std::size_t glyphs, std::string& reason) {
  std::vector<Named> names;
  std::size_t at = 0;
  for (std::size_t glyph = 0; glyph < glyphs; ++glyph) {
    bool in_sequences = false;
    for (;;) {
      if (table.size() - at < 2) {
        reason = Cat("PSF1 Unicode table cut short: the entry of glyph ", Number(glyph), " of ", Number(glyphs),
                     " has no end");
        return std::nullopt;
      }
      const unsigned value = table[at] | static_cast<unsigned>(table[at + 1]) << 8;
      at += 2;
      if (value == kPsf1EndOfEntry) break;
      if (value == kPsf1StartOfSequences) {
        in_sequences = true;
      } else if (!in_sequences) {
        names.push_back({glyph, static_cast<char32_t>(value)});
      }
    }
  }
  return names;
}

// The entries of a PSF2 Unicode table, as in PSF1 but in UTF-8, each ending in byte FFh, with
// byte FEh starting its sequences (neither byte occurs in UTF-8).
std::optional<std::vector<Named>> ReadPsf2Table(Bytes table, std::size_t glyphs, std::string& reason) {
  std::vector<Named> names;
  std::size_t at = 0;
  for (std::size_t glyph = 0; glyph < glyphs; ++glyph) {
    const auto entry_end = std::find(table.begin() + static_cast<std::ptrdiff_t>(at), table.end(), kPsf2EndOfEntry);
    if (entry_end == table.end()) {
      reason = Cat("PSF2 Unicode table cut short: the entry of glyph ", Number(glyph), " of ", Number(glyphs),
                   " has no end");
      return std::nullopt;
    }
    const auto entry = table.begin() + static_cast<std::ptrdiff_t>(at);
    const auto singles_end = std::find(entry, entry_end, kPsf2StartOfSequences);
    const auto characters = cp437::DecodeUtf8(
        std::string_view(reinterpret_cast<const char*>(&*entry), static_cast<std::size_t>(singles_end - entry)));
    if (!characters) {
      reason = Cat("PSF2 Unicode table: the entry of glyph ", Number(glyph), " is not UTF-8");
      return std::nullopt;
    }
    for (const char32_t c : *characters) names.push_back({glyph, c});
    at = static_cast<std::size_t>(entry_end - table.begin()) + 1;
  }
  return names;
}

constexpr std::size_t kNoGlyph = SIZE_MAX;

bool IsControl(char32_t c) { return c < 0x20 || c == 0x7F; }

// The character set from `glyphs` (16 bytes each) as `names` places them: each code gets the
// glyph of its TableCharacter, the first glyph named for it; a code without one is blank and
// missing.
ParseResult Arrange(Bytes glyphs, const std::vector<Named>& names) {
  std::array<std::size_t, kGlyphs> picture;  // by code: the first glyph named for its look-alike
  std::array<std::size_t, kGlyphs> control;  // by code 00h..1Fh, 7Fh: the first for U+0000..U+001F, U+007F
  picture.fill(kNoGlyph);
  control.fill(kNoGlyph);
  for (const Named& name : names) {
    if (const auto code = cp437::FromUnicode(name.character); code && picture[*code] == kNoGlyph) {
      picture[*code] = name.glyph;
    }
    if (IsControl(name.character) && control[name.character] == kNoGlyph) control[name.character] = name.glyph;
  }
  ParseResult result;
  for (std::size_t code = 0; code < kGlyphs; ++code) {
    std::size_t glyph = kNoGlyph;
    if (code == 0) {
      glyph = control[0] != kNoGlyph ? control[0] : picture[' '];
    } else {
      glyph = picture[code];
      if (glyph == kNoGlyph && IsControl(static_cast<char32_t>(code))) glyph = control[code];
    }
    if (glyph == kNoGlyph) {
      result.missing.push_back(static_cast<std::uint8_t>(code));
      continue;
    }
    std::copy_n(glyphs.begin() + static_cast<std::ptrdiff_t>(glyph * kRows), kRows,
                result.font.begin() + static_cast<std::ptrdiff_t>(code * kRows));
  }
  result.ok = true;
  return result;
}

ParseResult LoadRaw(Bytes bytes) {
  if (bytes.size() != kFontBytes) {
    return Fail(Cat(Count(bytes.size(), "bytes"), "; a raw 8x16 font is ", Number(kFontBytes),
                    " bytes (256 glyphs of 16 rows)"));
  }
  return Take(bytes);
}

ParseResult LoadPsf1(Bytes bytes) {
  if (bytes.size() < kPsf1HeaderBytes) {
    return Fail(Cat("PSF1 header cut short: ", Count(bytes.size(), "bytes"), " of ", Number(kPsf1HeaderBytes)));
  }
  const std::size_t glyphs = (bytes[2] & kPsf1Mode512) ? 512 : 256;
  const std::size_t height = bytes[3];
  if (height != kRows) {
    return Fail(Cat("PSF1 glyphs are ", Count(height, "rows"), " high; only 8x16 glyphs fit the character set"));
  }
  const std::size_t needed = kPsf1HeaderBytes + glyphs * kRows;
  if (bytes.size() < needed) {
    return Fail(Cat("PSF1 glyphs cut short: ", Count(glyphs, "glyphs"), " of 16 bytes need ", Count(needed, "bytes"),
                    ", the file has ", Number(bytes.size())));
  }
  const Bytes glyph_area = bytes.subspan(kPsf1HeaderBytes, glyphs * kRows);
  if ((bytes[2] & (kPsf1ModeHasTable | kPsf1ModeHasSequences)) == 0) return Take(glyph_area);
  std::string reason;
  const auto names = ReadPsf1Table(bytes.subspan(needed), glyphs, reason);
  if (!names) return Fail(std::move(reason));
  return Arrange(glyph_area, *names);
}

ParseResult LoadPsf2(Bytes bytes) {
  if (bytes.size() < kPsf2HeaderBytes) {
    return Fail(Cat("PSF2 header cut short: ", Count(bytes.size(), "bytes"), " of ", Number(kPsf2HeaderBytes)));
  }
  const std::uint32_t version = Le32(bytes, 4);
  const std::uint64_t header_size = Le32(bytes, 8);
  const std::uint32_t flags = Le32(bytes, 12);
  const std::uint64_t glyphs = Le32(bytes, 16);
  const std::uint64_t glyph_bytes = Le32(bytes, 20);
  const std::uint32_t height = Le32(bytes, 24);
  const std::uint32_t width = Le32(bytes, 28);
  if (version != 0) return Fail(Cat("PSF2 version ", Number(version), "; only version 0 is known"));
  if (header_size < kPsf2HeaderBytes) {
    return Fail(Cat("PSF2 header size ", Number(header_size), " is less than the header's own ",
                    Count(kPsf2HeaderBytes, "bytes")));
  }
  if (header_size > bytes.size()) {
    return Fail(Cat("PSF2 header size ", Number(header_size), " runs past the end of the file (",
                    Count(bytes.size(), "bytes"), ")"));
  }
  if (width != kColumns || height != kRows) {
    return Fail(Cat("PSF2 glyphs are ", Number(width), "x", Number(height),
                    "; only 8x16 glyphs fit the character set"));
  }
  if (glyph_bytes != kRows) {
    return Fail(Cat("PSF2 glyphs take ", Count(glyph_bytes, "bytes"), " each; an 8x16 glyph takes 16"));
  }
  if (glyphs < kGlyphs) {
    return Fail(Cat("PSF2 font has ", Count(glyphs, "glyphs"), "; the character set needs 256 or more"));
  }
  const std::uint64_t needed = header_size + glyphs * glyph_bytes;  // at most 2^32 + 2^36
  if (needed > bytes.size()) {
    return Fail(Cat("PSF2 glyphs cut short: ", Count(glyphs, "glyphs"), " of 16 bytes from byte ",
                    Number(header_size), " need ", Count(needed, "bytes"), ", the file has ",
                    Number(bytes.size())));
  }
  const Bytes glyph_area =
      bytes.subspan(static_cast<std::size_t>(header_size), static_cast<std::size_t>(glyphs * glyph_bytes));
  if ((flags & kPsf2HasTable) == 0) return Take(glyph_area);
  std::string reason;
  const auto names = ReadPsf2Table(bytes.subspan(static_cast<std::size_t>(needed)), glyphs, reason);
  if (!names) return Fail(std::move(reason));
  return Arrange(glyph_area, *names);
}

ParseResult LoadPsf(Bytes bytes) {
  if (StartsWith(bytes, kPsf1Magic)) return LoadPsf1(bytes);
  if (StartsWith(bytes, kPsf2Magic)) return LoadPsf2(bytes);
  if (StartsWith(bytes, kGzipMagic)) return Fail("gzip-compressed; a compressed font is named .psf.gz");
  return Fail("not a PC Screen Font: no PSF1 (36 04) or PSF2 (72 B5 4A 86) magic at the start");
}

// The gzip stream in `bytes` inflated, members back to back taken as one; nothing, with `reason`
// set, for a broken or cut-off stream or one that inflates past kMaxInflatedBytes.
std::optional<std::vector<std::uint8_t>> Gunzip(Bytes bytes, std::string& reason) {
  if (!StartsWith(bytes, kGzipMagic)) {
    reason = "not gzip-compressed (no 1F 8B at the start)";
    return std::nullopt;
  }
  z_stream stream{};
  if (inflateInit2(&stream, 16 + MAX_WBITS) != Z_OK) {
    reason = "cannot start inflating";
    return std::nullopt;
  }
  constexpr std::size_t kChunk = 64 * 1024;
  std::vector<std::uint8_t> out;
  std::size_t fed = 0;  // input bytes handed to zlib before the current call's
  const auto produced = [&] { return out.size() - stream.avail_out; };
  std::optional<std::vector<std::uint8_t>> done;
  for (;;) {
    if (stream.avail_in == 0 && fed < bytes.size()) {
      const std::size_t n = std::min<std::size_t>(bytes.size() - fed, UINT_MAX);
      stream.next_in = const_cast<Bytef*>(bytes.data() + fed);  // zlib only reads it
      stream.avail_in = static_cast<uInt>(n);
      fed += n;
    }
    if (stream.avail_out == 0) {
      // One byte past the cap is room enough to tell that a stream goes past it.
      const std::size_t size = out.size();
      out.resize(std::min(size + kChunk, kMaxInflatedBytes + 1));
      stream.next_out = out.data() + size;
      stream.avail_out = static_cast<uInt>(out.size() - size);
    }
    const int status = inflate(&stream, Z_NO_FLUSH);
    if (produced() > kMaxInflatedBytes) {
      reason = Cat("inflates to more than ", Count(kMaxInflatedBytes, "bytes"), "; no 8x16 font is that large");
      break;
    }
    const bool input_left = stream.avail_in > 0 || fed < bytes.size();
    if (status == Z_STREAM_END) {
      if (!input_left) {
        out.resize(produced());
        done = std::move(out);
        break;
      }
      const std::size_t at = fed - stream.avail_in;
      if (!StartsWith(bytes.subspan(at), kGzipMagic)) {
        reason = Cat(Count(bytes.size() - at, "bytes"), " after the end of the gzip stream");
        break;
      }
      inflateReset(&stream);
      continue;
    }
    if (status == Z_OK) continue;
    if (status == Z_BUF_ERROR && stream.avail_out == 0) continue;  // needs more room
    if (status == Z_BUF_ERROR && !input_left) {
      reason = "the gzip stream is cut short";
      break;
    }
    reason = "broken gzip stream";
    if (stream.msg != nullptr) {
      reason += ": ";
      reason += stream.msg;
    }
    break;
  }
  inflateEnd(&stream);
  return done;
}

}  // namespace

char32_t TableCharacter(std::uint8_t code) { return code == 0 ? U'\0' : cp437::ToUnicode(code); }

ParseResult LoadFontFile(std::string_view name, std::span<const std::uint8_t> bytes) {
  const std::optional<Kind> kind = KindOf(name);
  if (!kind) {
    return Fail("unknown kind of font: the name ends in none of .txt (our drawing), .f16 or .fnt (raw), "
                ".psf or .psf.gz (PC Screen Font)");
  }
  switch (*kind) {
    case Kind::kDrawing:
      return Parse(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    case Kind::kRaw:
      return LoadRaw(bytes);
    case Kind::kPsf:
      return LoadPsf(bytes);
    case Kind::kPsfGz: {
      std::string reason;
      const auto inflated = Gunzip(bytes, reason);
      if (!inflated) return Fail(std::move(reason));
      ParseResult result = LoadPsf(*inflated);
      if (!result.ok) result.reason.insert(0, "inflated: ");
      return result;
    }
  }
  return Fail("unknown kind of font");
}

}  // namespace fontc
