// The advert block: everything a program shows or plays that makes it one group's advert (the
// page, tune and font of the viewer, the banner of burstad, the group's title), in one block of a
// fixed size in the program's data.
//
// The block's size is fixed for each program (kPageviewBlockBytes, kBurstadBlockBytes), whatever
// it holds, so that one program can take another advert's block in place of its own without
// being built again: the browser's pages are made that way, from one build of each program and
// the block of the advert (web/advert-pages.js finds the block by its mark and writes the new one
// over it). The code never depends on what the block holds.
//
// Layout (numbers little-endian):
//
//   0   16 bytes   the mark, "KORVENTA ADVERT\x1A"
//   16  4 bytes    the block's size in bytes, header included
//   20  ...        the body, each byte stored XOR the next byte of a key stream (xorshift32
//                  from a fixed seed, 1 + state % 255 a byte):
//                    4 bytes     the number of parts, N (at most kMaxParts)
//                    N x 12      each part's tag (4 ASCII letters), offset from the body's start,
//                                length
//                    ...         the parts' bytes, back to back in the order given, then zeros up
//                                to the block's size
//
// The key stream has no zero byte, so a block with room to spare holds no run of zeros: a linker
// or optimizer that drops zero runs from a program's data keeps the block whole, with the same
// layout for every advert.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace advert {

inline constexpr std::array<std::uint8_t, 16> kMark = {'K', 'O', 'R', 'V', 'E', 'N', 'T', 'A',
                                                       ' ', 'A', 'D', 'V', 'E', 'R', 'T', 0x1A};
inline constexpr std::size_t kHeaderBytes = 20;
inline constexpr std::size_t kMaxParts = 8;
inline constexpr std::size_t kEntryBytes = 12;

// A part's tag: four letters.
using Tag = std::array<char, 4>;
inline constexpr Tag kPage{'P', 'A', 'G', 'E'};      // the packed page
inline constexpr Tag kModule{'T', 'U', 'N', 'E'};    // the HSC module
inline constexpr Tag kFont{'F', 'O', 'N', 'T'};      // the viewer's 4096-byte character set
inline constexpr Tag kFlags{'F', 'L', 'A', 'G'};     // the page's flags byte (bit 0: iCE colours)
inline constexpr Tag kStatus{'S', 'T', 'A', 'T'};    // the title for the status line (titlec)
inline constexpr Tag kWindow{'W', 'I', 'N', 'D'};    // the title as text, UTF-8
inline constexpr Tag kBanner{'B', 'A', 'N', 'R'};    // burstad's banner rows (bannerc)

// The most each part may hold: the page's length travels as 16 bits, a module file is at most
// 64 KiB, the title at most 60 characters (240 bytes of UTF-8).
inline constexpr std::size_t kMaxPageBytes = 65535;
inline constexpr std::size_t kMaxModuleBytes = 64 * 1024;
inline constexpr std::size_t kFontBytes = 4096;
inline constexpr std::size_t kMaxStatusBytes = 61;
inline constexpr std::size_t kMaxWindowBytes = 240;
inline constexpr std::size_t kMaxBannerBytes = 11 * 256;

// Each program's block size: room for the largest parts it takes.
inline constexpr std::size_t kPageviewBlockBytes = 136 * 1024;
inline constexpr std::size_t kBurstadBlockBytes = 4 * 1024;
static_assert(kPageviewBlockBytes >= kHeaderBytes + 4 + kMaxParts * kEntryBytes + kMaxPageBytes + kMaxModuleBytes +
                                         kFontBytes + 1 + kMaxStatusBytes + kMaxWindowBytes);
static_assert(kBurstadBlockBytes >= kHeaderBytes + 4 + kMaxParts * kEntryBytes + kMaxBannerBytes + kMaxWindowBytes);

struct Part {
  Tag tag;
  std::vector<std::uint8_t> bytes;
};

// A block of `size` bytes holding `parts`, or nothing with `reason` set when they do not fit, or
// there are more than kMaxParts, or a tag comes twice.
std::optional<std::vector<std::uint8_t>> Make(std::size_t size, const std::vector<Part>& parts, std::string& reason);

// A block read back: the parts as views into `plain` (the body unkeyed).
class Block {
 public:
  // Reads `stored`; false with `reason` set when it is no whole block: no mark, a size that is
  // not `stored`'s, too many parts, or a part outside the body.
  bool Read(std::span<const std::uint8_t> stored, std::string& reason);
  // The part with `tag`; empty when the block has none.
  std::span<const std::uint8_t> Get(const Tag& tag) const;
  std::string_view Text(const Tag& tag) const;
  std::size_t parts() const { return entries_.size(); }

 private:
  struct Entry {
    Tag tag;
    std::size_t offset, length;
  };
  std::vector<std::uint8_t> plain_;  // the body
  std::vector<Entry> entries_;
};

// The block built into this program, read once on first use (advert_block_data.cpp, compiled
// into each program with the block the build made with advertc). A block that does not read is a
// broken build: the program says so on stderr and ends with exit code 70.
const Block& BuiltIn();

}  // namespace advert
