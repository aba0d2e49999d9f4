/*
 * Converts text-mode art between files and a page of cells, each cell holding a character in its
 * low byte and an attribute in the byte above. The importers first cut off any SAUCE record and
 * take the width and the ice flag from it or from the XBin header. They then write cells into a
 * Canvas, which records how far down the art reaches even past the page. Canvas::Finish refuses
 * art taller than kPageRows, warns about meter-bar characters and hands back the cells trimmed to
 * the rows used. AnsiPlayer carries out ESC[ sequences with a Pen that tracks colours. ExportAnsi
 * and ExportBinary go the other way, each ending its bytes with a new SAUCE record.
 */
#include "tools/common/art.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <ctime>
#include <utility>

#include "platform/file_names.h"
#include "platform/printable.h"

namespace art {
namespace {

// This byte ends ANSI playback and sits just before a SAUCE record.
constexpr std::uint8_t kEndOfFile = 0x1A;
constexpr std::uint8_t kEscape = 0x1B;
// A SAUCE record fills exactly the last 128 bytes of the file.
constexpr std::size_t kSauceSize = 128;
constexpr std::size_t kCommentLine = 64;
constexpr std::uint8_t kFirstMeterBar = 128;
constexpr std::uint8_t kLastMeterBar = 143;
// The cap keeps n * 10 + digit far inside 32 bits: 65535 * 10 + 9 still fits.
constexpr std::uint32_t kNumberLimit = 65535;   // escape sequence numbers stop growing here
constexpr std::size_t kShownSequence = 40;      // bytes of a refused sequence shown in full
// The index is an ANSI colour number and the value a PC colour; SgrChange uses the same table to
// go back from PC to ANSI.
constexpr std::array<std::uint8_t, 8> kAnsiToPc = {0, 4, 2, 6, 1, 5, 3, 7};  // its own inverse

// The byte is read as unsigned, so values from 80h up do not turn negative when shifted or
// compared.
std::uint8_t Byte(std::string_view bytes, std::size_t at) { return static_cast<std::uint8_t>(bytes[at]); }
// Little-endian: the bytes 50h 00h give 80.
std::uint16_t Le16(std::string_view bytes, std::size_t at) {
  return static_cast<std::uint16_t>(Byte(bytes, at) | Byte(bytes, at + 1) << 8);
}

// Only the low byte is shown; for example, 26 gives "1Ah".
std::string HexByte(unsigned value) {
  char text[8];
  std::snprintf(text, sizeof text, "%02Xh", value & 0xFFu);
  return text;
}

std::string Number(std::size_t n) { return std::to_string(n); }

// Canvas stops counting at kRowCountLimit + 1 rows, so beyond that limit the exact height is
// unknown and the message says "more than".
std::string TooTall(std::size_t rows) {
  std::string text;
  if (rows > kRowCountLimit) {
    text.append("more than ").append(Number(kRowCountLimit));
  } else {
    text.append(Number(rows));
  }
  return text.append(" rows; the page holds ").append(Number(kPageRows));
}

std::string TooWide(std::size_t columns) {
  return Number(columns).append(" columns wide; the page is ").append(Number(kPageColumns));
}

// The Art keeps ok false and carries only the reason and any warnings gathered so far.
Art Refused(std::string reason, std::vector<std::string> warnings = {}) {
  Art art;
  art.reason = std::move(reason);
  art.warnings = std::move(warnings);
  return art;
}

// The cells of the page as art fills them, and how far down it has reached, past the page too.
class Canvas {
 public:
  // The cell buffer always spans the full page, even when width_ is narrower; cells right of
  // width_ stay kBlankCell.
  explicit Canvas(std::size_t width) : width_(width), cells_(kPageRows * kPageColumns, kBlankCell) {}

  std::size_t width() const { return width_; }
  std::size_t rows() const { return rows_; }

  // The reach is recorded even for a cell off the page, so Finish can tell how tall the art would
  // be.
  void Put(std::size_t row, std::size_t column, Cell cell) {
    Reach(row);
    if (row < kPageRows && column < width_) cells_[row * kPageColumns + column] = cell;
  }
  // Cells [first, last) of `row`.
  void Fill(std::size_t row, std::size_t first, std::size_t last, Cell cell) {
    Reach(row);
    if (row >= kPageRows) return;
    last = std::min(last, width_);
    if (first >= last) return;
    std::fill(cells_.begin() + static_cast<std::ptrdiff_t>(row * kPageColumns + first),
              cells_.begin() + static_cast<std::ptrdiff_t>(row * kPageColumns + last), cell);
  }

  // The art, or why the page cannot hold it.
  Art Finish(bool ice, std::vector<std::string> warnings) && {
    if (rows_ > kPageRows) return Refused(TooTall(rows_), std::move(warnings));
    if (rows_ == 0) return Refused("the art has no cells", std::move(warnings));
    // The cells are row-major with kPageColumns per row, so trimming keeps exactly the rows the
    // art reached.
    cells_.resize(rows_ * kPageColumns);
    std::size_t bars = 0, first = 0;
    // One pass counts every cell whose character is 80h..8Fh and remembers the first, so a single
    // warning names the first cell and how many more there are.
    for (std::size_t i = 0; i < cells_.size(); ++i) {
      const auto code = static_cast<std::uint8_t>(cells_[i] & 0xFF);
      if (code < kFirstMeterBar || code > kLastMeterBar) continue;
      if (bars++ == 0) first = i;
    }
    if (bars > 0) {
      std::string line = "row ";
      // The cell index is turned into a 1-based row (index / kPageColumns + 1) and column (index %
      // kPageColumns + 1).
      line.append(Number(first / kPageColumns + 1)).append(", column ").append(Number(first % kPageColumns + 1));
      line.append(" holds character ").append(HexByte(cells_[first] & 0xFF));
      if (bars > 1) line.append(" (and ").append(Number(bars - 1)).append(bars == 2 ? " more cell" : " more cells").append(")");
      line.append(": codes 80h..8Fh show as the viewer's channel meter bars");
      warnings.push_back(std::move(line));
    }
    Art art;
    art.ok = true;
    art.cells = std::move(cells_);
    art.rows = rows_;
    art.ice = ice;
    art.warnings = std::move(warnings);
    return art;
  }

 private:
  // Clamping at kRowCountLimit keeps rows_ at most one past the limit, however far down the art
  // moves.
  void Reach(std::size_t row) { rows_ = std::max(rows_, std::min(row, kRowCountLimit) + 1); }

  std::size_t width_;
  std::vector<Cell> cells_;
  std::size_t rows_ = 0;
};

// --- ANSI --------------------------------------------------------------------------------------

struct Pen {
  std::uint8_t fg = 7, bg = 0;  // PC colours 0..7
  bool bold = false, blink = false, reverse = false;

  // Bits 0..2 hold the foreground, bit 3 bold, bits 4..6 the background and bit 7 blink. Reverse
  // swaps the colours before bold is added, so bold brightens whichever colour is in front. For
  // example, fg 1, bg 4 with bold and reverse gives 12 | 1 << 4, which is 1Ch.
  std::uint8_t Attribute() const {
    const std::uint8_t f = reverse ? bg : fg;
    const std::uint8_t b = reverse ? fg : bg;
    return static_cast<std::uint8_t>((f + (bold ? 8 : 0)) | b << 4 | (blink ? 0x80 : 0));
  }

  // Applies one SGR code; false when it is not one of ours.
  bool Apply(std::uint32_t code) {
    if (code >= 30 && code <= 37) {
      fg = kAnsiToPc[code - 30];
    } else if (code >= 40 && code <= 47) {
      bg = kAnsiToPc[code - 40];
    } else {
      switch (code) {
        case 0: *this = Pen{}; break;
        case 1: bold = true; break;
        case 5: blink = true; break;
        case 7: reverse = true; break;
        case 22: bold = false; break;
        case 25: blink = false; break;
        case 27: reverse = false; break;
        case 39: fg = 7; break;
        case 49: bg = 0; break;
        default: return false;
      }
    }
    return true;
  }
};

// A sequence for a message: as it stands, made printable, its start only when it is long.
std::string Shown(std::string_view sequence) {
  if (sequence.size() <= kShownSequence) return vpc::Printable(sequence);
  return vpc::Printable(sequence.substr(0, kShownSequence)).append("...");
}

// Messages take the form "byte N: sequence: what", where N is the offset of the ESC byte.
std::string Fault(std::size_t offset, std::string_view sequence, std::string_view what) {
  std::string text = "byte ";
  text.append(Number(offset)).append(": ").append(Shown(sequence)).append(": ").append(what);
  return text;
}

class AnsiPlayer {
 public:
  // bytes_ is only a view, so the bytes must outlive the player.
  AnsiPlayer(std::string_view bytes, std::size_t width) : bytes_(bytes), canvas_(width) {}

  // Plays the art to its end; the reason it was refused, or nothing.
  std::optional<std::string> Play() {
    std::size_t at = 0;
    while (at < bytes_.size()) {
      const std::uint8_t byte = Byte(bytes_, at);
      // Anything after the end mark is never played, even when bytes remain.
      if (byte == kEndOfFile) break;
      if (byte == kEscape) {
        // Sequence moves at past the sequence itself, hence no ++at here.
        if (auto refused = Sequence(at)) return refused;
        continue;
      }
      ++at;
      // A carriage return only returns the column. A line feed also sets the column to 0, so a
      // bare LF behaves like CR LF.
      if (byte == '\r') {
        column_ = 0;
      } else if (byte == '\n') {
        column_ = 0;
        row_ = Down(row_, 1);
      } else {
        // Every other byte, control bytes included, is drawn as a character in the current pen's
        // colours.
        canvas_.Put(row_, column_, static_cast<Cell>(pen_.Attribute() << 8 | byte));
        // Writing the last column wraps to the start of the next row.
        if (++column_ == canvas_.width()) {
          column_ = 0;
          row_ = Down(row_, 1);
        }
      }
    }
    return std::nullopt;
  }

  Canvas& canvas() { return canvas_; }
  // Play does not return the move fault, so ImportAnsi can choose between reporting it and
  // reporting the art's height.
  const std::optional<std::string>& move_fault() const { return move_fault_; }

 private:
  // The clamp keeps the row from growing without bound while Canvas still learns that the art went
  // past the page.
  static std::size_t Down(std::size_t row, std::size_t n) { return std::min(row + n, kRowCountLimit); }

  // The escape sequence at `at`: carried out and `at` moved past it, or the reason it is refused.
  std::optional<std::string> Sequence(std::size_t& at) {
    const std::size_t start = at;
    const auto cut_off = [&] {
      return Fault(start, bytes_.substr(start, at - start), "escape sequence cut off by the end of the art");
    };
    ++at;
    // An ESC as the last byte, or right before the end mark, has no sequence to read.
    if (at >= bytes_.size() || Byte(bytes_, at) == kEndOfFile) return cut_off();
    if (bytes_[at] != '[') {
      return Fault(start, bytes_.substr(start, 2), "ESC is not followed by '['; only ESC[ sequences are taken");
    }
    ++at;
    const std::size_t params_start = at;
    while (at < bytes_.size() && Byte(bytes_, at) >= 0x30 && Byte(bytes_, at) <= 0x3F) ++at;
    const std::string_view params = bytes_.substr(params_start, at - params_start);
    const std::size_t intermediates = at;
    while (at < bytes_.size() && Byte(bytes_, at) >= 0x20 && Byte(bytes_, at) <= 0x2F) ++at;
    if (at >= bytes_.size() || Byte(bytes_, at) == kEndOfFile) return cut_off();
    const std::uint8_t final_byte = Byte(bytes_, at);
    ++at;
    const std::string_view sequence = bytes_.substr(start, at - start);
    if (final_byte < 0x40 || final_byte > 0x7E) {
      std::string what = "escape sequence broken by byte ";
      return Fault(start, sequence, what.append(HexByte(final_byte)));
    }
    const auto unsupported = [&] { return Fault(start, sequence, "not an escape sequence pagec takes"); };
    // Any intermediate byte between the parameters and the final byte makes the sequence
    // unsupported.
    if (intermediates != at - 1) return unsupported();
    if (!params.empty() && params[0] == '?') {
      // "?7h" is taken and ignored, because the player always wraps at the width.
      if (params == "?7" && final_byte == 'h') return std::nullopt;  // wrap on: it always is
      return unsupported();
    }

    // Numbers separated by ';'; a missing one is 0.
    std::vector<std::uint32_t> numbers(1, 0);
    for (const char c : params) {
      if (c == ';') {
        numbers.push_back(0);
      } else if (c >= '0' && c <= '9') {
        std::uint32_t& n = numbers.back();
        n = std::min<std::uint32_t>(n * 10 + static_cast<std::uint32_t>(c - '0'), kNumberLimit);
      } else {
        return unsupported();
      }
    }
    // A missing or zero count counts as 1, so "ESC[C" and "ESC[0C" both move one column.
    const auto count = [&](std::size_t i) -> std::size_t { return i < numbers.size() && numbers[i] > 0 ? numbers[i] : 1; };
    const std::size_t width = canvas_.width();
    switch (final_byte) {
      case 'm':
        for (const std::uint32_t code : numbers) {
          if (!pen_.Apply(code)) {
            std::string what = "SGR ";
            what.append(Number(code)).append(" is not taken (only 0, 1, 5, 7, 22, 25, 27, 30-37, 39, 40-47, 49)");
            return Fault(start, sequence, what);
          }
        }
        return std::nullopt;
      case 'A':
      case 'B':
      case 'C':
      case 'D':
        if (numbers.size() > 1) return unsupported();
        // Moving up stops at row 0, and moving right and left stops at the row's ends; none of
        // these wraps. Moving down goes through MoveTo so that leaving the page is noted.
        if (final_byte == 'A') row_ -= std::min(row_, count(0));
        if (final_byte == 'B') MoveTo(Down(row_, count(0)), column_, start, sequence);
        if (final_byte == 'C') column_ = std::min(column_ + count(0), width - 1);
        if (final_byte == 'D') column_ -= std::min(column_, count(0));
        return std::nullopt;
      case 'H':
      case 'f':
        if (numbers.size() > 2) return unsupported();
        // Positions are 1-based: "ESC[5;10H" goes to 0-based row 4, column 9, and "ESC[H" goes to
        // 0, 0.
        MoveTo(std::min(count(0) - 1, kRowCountLimit), std::min(count(1) - 1, width - 1), start, sequence);
        return std::nullopt;
      case 's':
      case 'u':
        // There is one saved position, so a restore before any save goes to 0, 0.
        if (!params.empty()) return unsupported();
        if (final_byte == 's') {
          saved_row_ = row_;
          saved_column_ = column_;
        } else {
          row_ = saved_row_;
          column_ = saved_column_;
        }
        return std::nullopt;
      case 'J':
      case 'K':
        // Parts 0, 1 and 2 are taken, and only one number.
        if (numbers.size() > 1 || numbers[0] > 2) return unsupported();
        Erase(final_byte, numbers[0]);
        return std::nullopt;
      default:
        return unsupported();
    }
  }

  // A move down or to a place: past the page's last row it is refused (the first such move is
  // kept), though the art is followed on to tell how tall it is.
  void MoveTo(std::size_t row, std::size_t column, std::size_t start, std::string_view sequence) {
    // Only the first fault is kept, but the cursor still moves, so the rest of the art is played
    // and its reach is counted.
    if (row >= kPageRows && !move_fault_) {
      std::string what = "moves to row ";
      // A row at the limit was clamped by Down or by the 'H' handling, so its real value is
      // unknown and the message says "beyond".
      if (row >= kRowCountLimit) what.append("beyond ");
      what.append(Number(std::min(row + 1, kRowCountLimit)));
      what.append(", past the page's last row (").append(Number(kPageRows)).append(")");
      move_fault_ = Fault(start, sequence, what);
    }
    row_ = row;
    column_ = column;
  }

  // Erased cells become spaces in the current pen's attribute, so a background colour fills them.
  // For K, part 0 erases from the cursor to the row's end, part 1 from the row's start through the
  // cursor, and part 2 the whole row.
  void Erase(std::uint8_t what, std::uint32_t part) {
    const Cell space = static_cast<Cell>(pen_.Attribute() << 8 | ' ');
    const std::size_t width = canvas_.width();
    if (what == 'K') {
      if (part == 0) canvas_.Fill(row_, column_, width, space);
      if (part == 1) canvas_.Fill(row_, 0, column_ + 1, space);
      if (part == 2) canvas_.Fill(row_, 0, width, space);
      return;
    }
    // J parts 0 and 2 fill every row down to the last page row, so Canvas counts the art as a full
    // page tall; part 2 also sends the cursor home.
    if (part == 0) {
      canvas_.Fill(row_, column_, width, space);
      for (std::size_t r = row_ + 1; r < kPageRows; ++r) canvas_.Fill(r, 0, width, space);
    } else if (part == 1) {
      for (std::size_t r = 0; r < row_ && r < kPageRows; ++r) canvas_.Fill(r, 0, width, space);
      canvas_.Fill(row_, 0, column_ + 1, space);
    } else {
      for (std::size_t r = 0; r < kPageRows; ++r) canvas_.Fill(r, 0, width, space);
      row_ = column_ = 0;
    }
  }

  std::string_view bytes_;
  Canvas canvas_;
  Pen pen_;
  std::size_t row_ = 0, column_ = 0, saved_row_ = 0, saved_column_ = 0;
  std::optional<std::string> move_fault_;
};

// --- XBin --------------------------------------------------------------------------------------

constexpr std::size_t kXBinHeader = 11;
constexpr std::size_t kXBinPalette = 48;
// These are bits of the flags byte at offset 10 of the header.
constexpr std::uint8_t kXBinHasPalette = 0x01, kXBinHasFont = 0x02, kXBinCompressed = 0x04,
                       kXBinNonBlink = 0x08, kXBin512 = 0x10;

struct XBinHeader {
  std::size_t width = 0, height = 0, font_height = 0, font_characters = 0;
  std::uint8_t flags = 0;
  std::size_t font_at = 0;  // where the font starts, when there is one
  std::size_t image_at = 0;
};

// The header and where the parts after it lie, or the reason the file is no XBin.
std::optional<std::string> ReadXBinHeader(std::string_view bytes, XBinHeader& header) {
  // On a short file only as many bytes as exist are compared, so a file that starts like XBin is
  // called cut off rather than not XBin.
  if (bytes.size() < kXBinHeader) {
    if (bytes.substr(0, 5) != std::string_view("XBIN\x1A", std::min<std::size_t>(bytes.size(), 5))) {
      return "not an XBin file: it does not start with XBIN and 1Ah";
    }
    return Number(bytes.size()).append(" bytes: the XBin header is cut off (11 bytes)");
  }
  if (bytes.substr(0, 5) != std::string_view("XBIN\x1A", 5)) return "not an XBin file: it does not start with XBIN and 1Ah";
  // The width sits at offset 5, the height at 7 (both little-endian), the font height at 9 and the
  // flags at 10.
  header.width = Le16(bytes, 5);
  header.height = Le16(bytes, 7);
  header.font_height = Byte(bytes, 9);
  header.flags = Byte(bytes, 10);
  std::size_t at = kXBinHeader;
  if (header.flags & kXBinHasPalette) {
    // at never exceeds the size here, so the subtraction cannot wrap.
    if (bytes.size() - at < kXBinPalette) return "the XBin palette is cut off";
    at += kXBinPalette;
  }
  if (header.flags & kXBinHasFont) {
    if (header.font_height < 1 || header.font_height > 32) {
      std::string reason = "XBin font height ";
      return reason.append(Number(header.font_height)).append(": fonts are 1 to 32 rows");
    }
    header.font_characters = (header.flags & kXBin512) ? 512 : 256;
    const std::size_t font_size = header.font_height * header.font_characters;
    // For example, a font 16 rows tall with 256 characters takes 4096 bytes.
    if (bytes.size() - at < font_size) return "the XBin font is cut off";
    header.font_at = at;
    at += font_size;
  }
  // The image follows the header, palette and font, in that order, leaving out whichever parts are
  // absent.
  header.image_at = at;
  return std::nullopt;
}

// Why `art` (the bytes before any SAUCE record) is no text an ANSI editor wrote, or nothing: a NUL
// byte before the end mark, or, without a SAUCE record, more bytes after the end mark than before
// it (a picture or program whose header happens to hold a 1Ah, given the name of ANSI art).
std::optional<std::string> NotText(std::string_view art, bool has_sauce) {
  // end is the position of the first 1Ah, or the size when there is none.
  const std::size_t end = std::min(art.find(static_cast<char>(kEndOfFile)), art.size());
  if (const std::size_t nul = art.substr(0, end).find('\0'); nul != std::string_view::npos) {
    std::string reason = "byte ";
    return reason.append(Number(nul)).append(": a NUL byte (00h), which no ANSI editor writes: not ANSI art");
  }
  // For example, 100 bytes with 1Ah at byte 10 leave 89 bytes after the mark, more than the 10
  // before it, so the file is refused.
  if (!has_sauce && end < art.size() && art.size() - end - 1 > end) {
    std::string reason = Number(art.size() - end - 1);
    return reason.append(" of its ")
        .append(Number(art.size()))
        .append(" bytes come after the end mark (1Ah at byte ")
        .append(Number(end))
        .append(") and there is no SAUCE record: not ANSI art (a picture renamed .ans?)");
  }
  return std::nullopt;
}

// The art of a file with a SAUCE record: the bytes before it.
std::string_view WithoutSauce(std::string_view bytes, std::optional<Sauce>& sauce) {
  // art_size leaves out the comment block and the 1Ah as well as the record.
  sauce = ReadSauce(bytes);
  return sauce ? bytes.substr(0, sauce->art_size) : bytes;
}

// --- Export ------------------------------------------------------------------------------------

void PutLe16(std::vector<std::uint8_t>& out, std::size_t at, std::uint16_t value) {
  out[at] = static_cast<std::uint8_t>(value & 0xFF);
  out[at + 1] = static_cast<std::uint8_t>(value >> 8);
}

// A 1Ah and a SAUCE record after `data_size` bytes of art, dated today.
void AppendSauce(std::vector<std::uint8_t>& out, std::uint8_t data_type, std::uint8_t file_type,
                 std::uint16_t tinfo1, std::uint16_t tinfo2, bool ice) {
  // The size counts only the art bytes already in out, before the 1Ah is appended.
  const std::size_t data_size = out.size();
  out.push_back(kEndOfFile);
  const std::size_t at = out.size();
  // The record is zero-filled, so every field not written below is 0.
  out.resize(at + kSauceSize, 0);
  const std::string_view id = "SAUCE00";
  std::copy(id.begin(), id.end(), out.begin() + static_cast<std::ptrdiff_t>(at));
  // From offset 7, 75 spaces fill the title (35), author (20) and group (20) fields.
  std::fill_n(out.begin() + static_cast<std::ptrdiff_t>(at + 7), 35 + 20 + 20, ' ');  // title, author, group
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  char date[16] = "00000000";
  // The date is written as YYYYMMDD at offset 82; if local time cannot be read, it stays
  // "00000000".
  if (localtime_r(&now, &local) != nullptr) std::strftime(date, sizeof date, "%Y%m%d", &local);
  std::copy_n(date, 8, out.begin() + static_cast<std::ptrdiff_t>(at + 82));
  // The file size goes into 4 little-endian bytes at offset 90.
  for (int i = 0; i < 4; ++i) out[at + 90 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(data_size >> (8 * i));
  out[at + 94] = data_type;
  out[at + 95] = file_type;
  PutLe16(out, at + 96, tinfo1);
  PutLe16(out, at + 98, tinfo2);
  // Bit 0 of the flags is the ice flag that the importers read back.
  out[at + 105] = ice ? 1 : 0;
}

std::uint16_t RowsOf(std::size_t cells) {
  // The division rounds up, so a partly filled last row still counts.
  return static_cast<std::uint16_t>((cells + kPageColumns - 1) / kPageColumns);
}

// SGR codes that take the pen from attribute `from` to `to` (never using reverse).
std::string SgrChange(std::uint8_t from, std::uint8_t to) {
  const auto fg = [](std::uint8_t a) -> std::size_t { return a & 7u; };
  const auto bold = [](std::uint8_t a) { return (a & 8) != 0; };
  const auto bg = [](std::uint8_t a) -> std::size_t { return (a >> 4) & 7u; };
  const auto blink = [](std::uint8_t a) { return (a & 0x80) != 0; };
  const auto codes = [](const std::vector<int>& list) {
    std::string text = "\x1B[";
    for (std::size_t i = 0; i < list.size(); ++i) text.append(i ? ";" : "").append(std::to_string(list[i]));
    return text.append("m");
  };
  std::vector<int> change;
  if (bold(from) != bold(to)) change.push_back(bold(to) ? 1 : 22);
  if (blink(from) != blink(to)) change.push_back(blink(to) ? 5 : 25);
  if (fg(from) != fg(to)) change.push_back(30 + kAnsiToPc[fg(to)]);
  if (bg(from) != bg(to)) change.push_back(40 + kAnsiToPc[bg(to)]);
  std::vector<int> reset = {0};
  if (bold(to)) reset.push_back(1);
  if (blink(to)) reset.push_back(5);
  if (fg(to) != 7) reset.push_back(30 + kAnsiToPc[fg(to)]);
  if (bg(to) != 0) reset.push_back(40 + kAnsiToPc[bg(to)]);
  std::string a = codes(change), b = codes(reset);
  return b.size() < a.size() ? b : a;
}

}  // namespace

std::optional<Format> FormatOf(std::string_view path) {
  // Only the extension decides the format; the file's contents are not looked at.
  if (vpc::HasExtension(path, ".txt")) return Format::kPageSource;
  if (vpc::HasExtension(path, ".ans")) return Format::kAnsi;
  if (vpc::HasExtension(path, ".bin")) return Format::kBinary;
  if (vpc::HasExtension(path, ".xb")) return Format::kXBin;
  return std::nullopt;
}

std::optional<Sauce> ReadSauce(std::string_view bytes) {
  if (bytes.size() < kSauceSize) return std::nullopt;
  const std::size_t record = bytes.size() - kSauceSize;
  // The record is recognised by "SAUCE00" at the start of the last 128 bytes.
  if (bytes.substr(record, 7) != "SAUCE00") return std::nullopt;
  Sauce sauce;
  sauce.data_type = Byte(bytes, record + 94);
  sauce.file_type = Byte(bytes, record + 95);
  sauce.tinfo1 = Le16(bytes, record + 96);
  sauce.tinfo2 = Le16(bytes, record + 98);
  sauce.tflags = Byte(bytes, record + 105);
  std::size_t end = record;
  // The comment count is the byte at offset 104. For example, 2 lines make a block of 5 + 128 =
  // 133 bytes just before the record.
  if (const std::size_t lines = Byte(bytes, record + 104); lines > 0) {
    const std::size_t block = 5 + kCommentLine * lines;
    // A block larger than everything before the record means the file is taken as having no SAUCE
    // record at all.
    if (block > end) return std::nullopt;  // comments running past the start of the file
    // Without its "COMNT" the block is not there: the art ends at the record.
    if (bytes.substr(end - block, 5) == "COMNT") end -= block;
  }
  // One 1Ah before the record or comments is dropped, so art_size ends where the art ends.
  if (end > 0 && Byte(bytes, end - 1) == kEndOfFile) --end;
  sauce.art_size = end;
  return sauce;
}

Art ImportAnsi(std::string_view bytes) {
  std::optional<Sauce> sauce;
  bytes = WithoutSauce(bytes, sauce);
  std::size_t width = kPageColumns;
  bool ice = false;
  // The width is taken only for character data (type 1) of file types 0..2; a tinfo1 of 0 keeps
  // the page width.
  if (sauce && sauce->data_type == 1 && sauce->file_type <= 2) {
    width = sauce->tinfo1 != 0 ? sauce->tinfo1 : kPageColumns;
    ice = (sauce->tflags & 1) != 0;
  }
  if (width > kPageColumns) return Refused(TooWide(width));
  // This check runs on the bytes without the record, and has_sauce relaxes the test on bytes after
  // the end mark.
  if (auto refused = NotText(bytes, sauce.has_value())) return Refused(std::move(*refused));
  AnsiPlayer player(bytes, width);
  if (auto refused = player.Play()) return Refused(std::move(*refused));
  // Art taller than the page is told by its size, whatever moved it there.
  if (player.canvas().rows() <= kPageRows && player.move_fault()) return Refused(*player.move_fault());
  return std::move(player.canvas()).Finish(ice, {});
}

Art ImportBinary(std::string_view bytes) {
  std::optional<Sauce> sauce;
  bytes = WithoutSauce(bytes, sauce);
  std::size_t width = kPageColumns;
  bool ice = false;
  if (sauce && sauce->data_type == 5) {
    // The file type stores half the width: for example, 40 means 80 columns, and 0 keeps the page
    // width.
    if (sauce->file_type != 0) width = std::size_t{sauce->file_type} * 2;
    ice = (sauce->tflags & 1) != 0;
  }
  if (bytes.size() % 2 != 0) {
    return Refused(Number(bytes.size()).append(" bytes, an odd number: binary text is character and attribute pairs"));
  }
  if (width > kPageColumns) return Refused(TooWide(width));
  const std::size_t cells = bytes.size() / 2;
  // The rows are rounded up and checked before any cell is written.
  const std::size_t rows = (cells + width - 1) / width;
  if (rows > kPageRows) return Refused(TooTall(rows));
  Canvas canvas(width);
  for (std::size_t i = 0; i < cells; ++i) {
    // Each pair is a character byte followed by an attribute byte, filled row by row at the file's
    // width.
    canvas.Put(i / width, i % width, static_cast<Cell>(Byte(bytes, 2 * i) | Byte(bytes, 2 * i + 1) << 8));
  }
  return std::move(canvas).Finish(ice, {});
}

Art ImportXBin(std::string_view bytes) {
  std::optional<Sauce> sauce;
  bytes = WithoutSauce(bytes, sauce);
  XBinHeader header;
  if (auto broken = ReadXBinHeader(bytes, header)) return Refused(std::move(*broken));
  // A width of 0 is refused here, before anything divides by it or loops over it.
  if (header.width == 0) return Refused("XBin width 0");
  if (header.width > kPageColumns) return Refused(TooWide(header.width));
  // The height is checked against the page before the image is read.
  if (header.height > kPageRows) return Refused(TooTall(header.height));

  std::vector<std::string> warnings;
  if (header.flags & kXBinHasPalette) {
    warnings.push_back("its own palette is ignored: the viewer shows the PC's standard 16 colours");
  }
  // An embedded font is the font converter's business (XBinFont): the build uses it when no other
  // font is given, and says so when it cannot.
  if (header.flags & kXBin512) {
    warnings.push_back("a 512-character image: the viewer has 256 characters and shows foreground bit 3 as a bright colour");
  }

  Canvas canvas(header.width);
  std::size_t at = header.image_at;
  const auto cut_off = [&](std::size_t row) {
    std::string reason = "the XBin image is cut off in row ";
    return Refused(reason.append(Number(row + 1)).append(" of ").append(Number(header.height)), warnings);
  };
  for (std::size_t row = 0; row < header.height; ++row) {
    std::size_t column = 0;
    while (column < header.width) {
      // An uncompressed image is plain character and attribute pairs, header.width of them per
      // row.
      if (!(header.flags & kXBinCompressed)) {
        if (bytes.size() - at < 2) return cut_off(row);
        canvas.Put(row, column++, static_cast<Cell>(Byte(bytes, at) | Byte(bytes, at + 1) << 8));
        at += 2;
        continue;
      }
      if (at >= bytes.size()) return cut_off(row);
      const std::size_t run_at = at;
      // The top two bits give the run's kind and the low six give count - 1, so a run holds 1 to
      // 64 cells.
      const std::uint8_t kind = Byte(bytes, at) >> 6;
      const std::size_t count = (Byte(bytes, at) & 0x3F) + 1u;
      ++at;
      // A run must end inside its row, since each row's loop stops at the width.
      if (count > header.width - column) {
        std::string reason = "byte ";
        reason.append(Number(run_at)).append(": a run of ").append(Number(count)).append(" cells goes past the end of row ");
        return Refused(reason.append(Number(row + 1)).append(" (XBin runs stay within their row)"), warnings);
      }
      // Kind 0 holds count pairs, kind 3 a single pair that is repeated, and kinds 1 and 2 one
      // shared byte plus count others. For example, 43h is kind 1 with count 4 and needs 5 bytes.
      const std::size_t need = kind == 0 ? 2 * count : kind == 3 ? 2 : 1 + count;
      if (bytes.size() - at < need) return cut_off(row);
      for (std::size_t i = 0; i < count; ++i) {
        std::uint8_t character = 0, attribute = 0;
        switch (kind) {
          case 0: character = Byte(bytes, at + 2 * i), attribute = Byte(bytes, at + 2 * i + 1); break;
          // Kind 1 repeats the character with a new attribute for each cell; kind 2 repeats the
          // attribute with a new character for each cell.
          case 1: character = Byte(bytes, at), attribute = Byte(bytes, at + 1 + i); break;
          case 2: attribute = Byte(bytes, at), character = Byte(bytes, at + 1 + i); break;
          default: character = Byte(bytes, at), attribute = Byte(bytes, at + 1); break;
        }
        canvas.Put(row, column++, static_cast<Cell>(character | attribute << 8));
      }
      at += need;
    }
  }
  // Leftover bytes only produce a warning, not a refusal.
  if (at < bytes.size()) {
    warnings.push_back(Number(bytes.size() - at).append(" bytes after the XBin image are ignored"));
  }
  // The XBin non-blink flag becomes the ice flag.
  return std::move(canvas).Finish((header.flags & kXBinNonBlink) != 0, std::move(warnings));
}

Art Import(Format format, std::string_view bytes) {
  switch (format) {
    case Format::kAnsi: return ImportAnsi(bytes);
    case Format::kBinary: return ImportBinary(bytes);
    case Format::kXBin: return ImportXBin(bytes);
    case Format::kPageSource: break;
  }
  return Refused("a page source is not art");
}

XBinFontResult XBinFont(std::string_view bytes) {
  std::optional<Sauce> sauce;
  bytes = WithoutSauce(bytes, sauce);
  XBinFontResult result;
  XBinHeader header;
  if (auto broken = ReadXBinHeader(bytes, header)) {
    result.note = std::move(*broken);
    return result;
  }
  // ReadXBinHeader has already checked that the font's bytes are present, so the copy below stays
  // within the file.
  if (!(header.flags & kXBinHasFont)) {
    result.note = "no font of its own";
    return result;
  }
  // Only 8x16 fonts are taken, and 256 glyphs of 16 bytes each are copied; a 512-character font
  // gives its first half.
  if (header.font_height != 16) {
    result.note = "its font is 8x";
    result.note.append(Number(header.font_height)).append(", not 8x16");
    return result;
  }
  const auto* first = reinterpret_cast<const std::uint8_t*>(bytes.data() + header.font_at);
  result.glyphs.emplace(first, first + 256 * 16);
  result.note = header.font_characters == 512 ? "8x16, the first 256 of its 512 characters" : "8x16, 256 characters";
  return result;
}

Exported ExportAnsi(std::span<const Cell> cells, bool ice) {
  Exported result;
  std::string text;
  // Starting from 07h, the Pen's default, means a first cell in default colours needs no SGR code.
  std::uint8_t attribute = 0x07;
  for (std::size_t i = 0; i < cells.size(); ++i) {
    const auto character = static_cast<std::uint8_t>(cells[i] & 0xFF);
    // ImportAnsi would read CR, LF, 1Ah or ESC as control and refuses art containing NUL, so such
    // cells cannot go into an .ans file and be read back.
    if (character == 0 || character == '\n' || character == '\r' || character == kEndOfFile ||
        character == kEscape) {
      result.reason = "row ";
      result.reason.append(Number(i / kPageColumns + 1)).append(", column ").append(Number(i % kPageColumns + 1));
      result.reason.append(" holds character ").append(HexByte(character));
      result.reason.append(", which cannot stand in an .ans file; write a .bin instead");
      return result;
    }
    const auto wanted = static_cast<std::uint8_t>(cells[i] >> 8);
    // An SGR sequence is written only where the attribute changes. No line breaks are written: the
    // rows rely on wrapping at kPageColumns, the width recorded in tinfo1.
    if (wanted != attribute) text.append(SgrChange(attribute, wanted));
    attribute = wanted;
    text.push_back(static_cast<char>(character));
  }
  result.bytes.assign(text.begin(), text.end());
  // The record gives data type 1 and file type 1, kPageColumns as the width and the row count
  // rounded up.
  AppendSauce(result.bytes, 1, 1, kPageColumns, RowsOf(cells.size()), ice);
  result.ok = true;
  return result;
}

Exported ExportBinary(std::span<const Cell> cells, bool ice) {
  Exported result;
  for (const Cell cell : cells) {
    result.bytes.push_back(static_cast<std::uint8_t>(cell & 0xFF));
    result.bytes.push_back(static_cast<std::uint8_t>(cell >> 8));
  }
  // The file type is half the width, matching ImportBinary, which doubles it back.
  AppendSauce(result.bytes, 5, kPageColumns / 2, 0, 0, ice);
  result.ok = true;
  return result;
}

}  // namespace art
