/*
 * Builds and reads the fixed-size advert block. Make lays out the mark, the size, a part count, a
 * 12-byte entry per part and the parts' bytes, then keys the body. Block::Read checks the mark and
 * the size, unkeys a copy of the body into plain_, and checks every entry against it before the
 * read succeeds. Get and Text then return views into plain_, found by a linear search on the tag.
 * Keying undoes itself because each Key call XORs with a stream started from the same seed.
 */
#include "platform/advert_block.h"

#include <algorithm>
#include <cstring>

#include "platform/little_endian.h"

namespace advert {

namespace {

std::uint32_t GetLe32(const std::uint8_t* at) {
  // Little-endian; the top byte is widened to 32 bits before its shift so the shift is done
  // unsigned rather than on int.
  return static_cast<std::uint32_t>(at[0] | at[1] << 8 | at[2] << 16) | static_cast<std::uint32_t>(at[3]) << 24;
}

// xorshift32 from a fixed seed, one state for each byte of the block.
class KeyStream {
 public:
  std::uint8_t Next() {
    state_ ^= state_ << 13;
    state_ ^= state_ >> 17;
    state_ ^= state_ << 5;
    // 1 + state % 255 always lies in 1..255, so XOR never leaves a body byte unchanged and zero
    // padding is stored as nonzero bytes.
    return static_cast<std::uint8_t>(1 + state_ % 255);
  }

 private:
  // Every KeyStream starts from this same state, so Make and Read produce the same sequence.
  std::uint32_t state_ = 0x4B4F5256;
};

// Keys (or unkeys: XOR both ways) `body`, which starts at the block's byte kHeaderBytes.
void Key(std::span<std::uint8_t> body) {
  // A fresh stream on each call: body byte i is always XORed with the stream's i-th byte.
  KeyStream key;
  for (std::uint8_t& byte : body) byte ^= key.Next();
}

}  // namespace

std::optional<std::vector<std::uint8_t>> Make(std::size_t size, const std::vector<Part>& parts, std::string& reason) {
  if (parts.size() > kMaxParts) {
    reason = "more than " + std::to_string(kMaxParts) + " parts";
    return std::nullopt;
  }
  for (std::size_t i = 0; i < parts.size(); ++i) {
    for (std::size_t j = 0; j < i; ++j) {
      if (parts[i].tag == parts[j].tag) {
        reason = "the part " + std::string(parts[i].tag.begin(), parts[i].tag.end()) + " twice";
        return std::nullopt;
      }
    }
  }
  // Part data start after the count and the entry table: with 3 parts, 4 + 3 * 12 = 40 bytes into
  // the body.
  std::size_t offset = 4 + parts.size() * kEntryBytes;
  std::size_t needed = kHeaderBytes + offset;
  for (const Part& part : parts) needed += part.bytes.size();
  // Three parts of 1000 bytes in all need 20 + 40 + 1000 = 1060 bytes.
  if (size < kHeaderBytes + 4 || needed > size) {
    reason = "the parts take " + std::to_string(needed) + " bytes; the block holds " + std::to_string(size);
    return std::nullopt;
  }
  // Zero-filled, so the space after the last part is zeros before keying.
  std::vector<std::uint8_t> block(size, 0);
  std::copy(kMark.begin(), kMark.end(), block.begin());
  vpc::PutLe32(&block[16], static_cast<std::uint32_t>(size));
  std::uint8_t* body = &block[kHeaderBytes];
  vpc::PutLe32(body, static_cast<std::uint32_t>(parts.size()));
  for (std::size_t i = 0; i < parts.size(); ++i) {
    std::uint8_t* entry = body + 4 + i * kEntryBytes;
    std::memcpy(entry, parts[i].tag.data(), 4);
    vpc::PutLe32(entry + 4, static_cast<std::uint32_t>(offset));
    vpc::PutLe32(entry + 8, static_cast<std::uint32_t>(parts[i].bytes.size()));
    // An empty part still gets an entry, with its offset and length 0.
    if (!parts[i].bytes.empty()) std::memcpy(body + offset, parts[i].bytes.data(), parts[i].bytes.size());
    offset += parts[i].bytes.size();
  }
  // Only the body is keyed; the mark and the size stay readable, so the block can be found by its
  // mark.
  Key(std::span<std::uint8_t>(block).subspan(kHeaderBytes));
  return block;
}

bool Block::Read(std::span<const std::uint8_t> stored, std::string& reason) {
  // Cleared first, so every failed read leaves a block in which Get finds nothing.
  plain_.clear();
  entries_.clear();
  if (stored.size() < kHeaderBytes + 4 || !std::equal(kMark.begin(), kMark.end(), stored.begin())) {
    reason = "no advert block mark";
    return false;
  }
  if (GetLe32(&stored[16]) != stored.size()) {
    reason = "the block's size says " + std::to_string(GetLe32(&stored[16])) + " bytes, not " +
             std::to_string(stored.size());
    return false;
  }
  plain_.assign(stored.begin() + kHeaderBytes, stored.end());
  Key(plain_);
  const std::uint32_t count = GetLe32(plain_.data());
  // The part-count test comes first, so the product is only formed for at most 8 parts.
  if (count > kMaxParts || 4 + count * kEntryBytes > plain_.size()) {
    reason = "a block of " + std::to_string(count) + " parts";
    plain_.clear();
    return false;
  }
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::uint8_t* entry = &plain_[4 + i * kEntryBytes];
    Entry e{{static_cast<char>(entry[0]), static_cast<char>(entry[1]), static_cast<char>(entry[2]),
             static_cast<char>(entry[3])},
            GetLe32(entry + 4), GetLe32(entry + 8)};
    // Comparing length with size minus offset never forms offset + length, so a huge pair cannot
    // wrap around and pass.
    if (e.offset > plain_.size() || e.length > plain_.size() - e.offset) {
      reason = "the part " + std::string(e.tag.begin(), e.tag.end()) + " lies outside the block";
      plain_.clear();
      entries_.clear();
      return false;
    }
    entries_.push_back(e);
  }
  return true;
}

std::span<const std::uint8_t> Block::Get(const Tag& tag) const {
  for (const Entry& e : entries_) {
    // The first entry with the tag wins; Make refuses a tag that comes twice.
    if (e.tag == tag) return std::span<const std::uint8_t>(plain_).subspan(e.offset, e.length);
  }
  return {};
}

std::string_view Block::Text(const Tag& tag) const {
  const auto bytes = Get(tag);
  // The part's bytes are viewed in place as characters, with no terminator added.
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

}  // namespace advert
