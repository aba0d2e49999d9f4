/*
 * Computes SHA-1 incrementally. Update hands whole 64-byte blocks to Block and keeps any tail in
 * buffer_. Finish pads that tail with the message's bit length and returns the big-endian digest,
 * then calls Reset so the object can hash again. Sha1Hex hashes one span in a single pass and
 * writes it as lower-case hex.
 */
#include "platform/host/capture/sha1.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace vpc::host {

void Sha1::Reset() {
  // The standard's initial hash values; the buffer and byte count restart with them.
  h_ = {0x67452301u, 0xEFCDAB89u, 0x98BADCFEu, 0x10325476u, 0xC3D2E1F0u};
  buffered_ = 0;
  length_ = 0;
}

// Loads 16 big-endian words and expands them to 80 with a one-bit left rotation. It then runs 80
// rounds in four groups of 20, each with its own function and constant, and adds the result into
// h_.
void Sha1::Block(const std::uint8_t* block) {
  std::array<std::uint32_t, 80> w;
  for (std::size_t i = 0; i < 16; ++i) {
    w[i] = static_cast<std::uint32_t>(block[4 * i]) << 24 |
           static_cast<std::uint32_t>(block[4 * i + 1]) << 16 |
           static_cast<std::uint32_t>(block[4 * i + 2]) << 8 | block[4 * i + 3];
  }
  for (std::size_t i = 16; i < 80; ++i) w[i] = std::rotl(w[i - 3] ^ w[i - 8] ^ w[i - 14] ^ w[i - 16], 1);

  std::uint32_t a = h_[0], b = h_[1], c = h_[2], d = h_[3], e = h_[4];
  for (std::size_t i = 0; i < 80; ++i) {
    std::uint32_t f, k;
    if (i < 20) {
      f = (b & c) | (~b & d);
      k = 0x5A827999u;
    } else if (i < 40) {
      f = b ^ c ^ d;
      k = 0x6ED9EBA1u;
    } else if (i < 60) {
      f = (b & c) | (b & d) | (c & d);
      k = 0x8F1BBCDCu;
    } else {
      f = b ^ c ^ d;
      k = 0xCA62C1D6u;
    }
    const std::uint32_t t = std::rotl(a, 5) + f + e + k + w[i];
    e = d;
    d = c;
    c = std::rotl(b, 30);
    b = a;
    a = t;
  }
  h_[0] += a;
  h_[1] += b;
  h_[2] += c;
  h_[3] += d;
  h_[4] += e;
}

void Sha1::Update(std::span<const std::uint8_t> bytes) {
  length_ += bytes.size();
  std::size_t i = 0;
  // With 60 bytes buffered and 10 arriving, 4 complete the buffer, which is hashed, and the
  // remaining 6 are buffered again below.
  if (buffered_ > 0) {
    const std::size_t n = std::min(bytes.size(), buffer_.size() - buffered_);
    std::memcpy(buffer_.data() + buffered_, bytes.data(), n);
    buffered_ += n;
    i = n;
    if (buffered_ < buffer_.size()) return;
    Block(buffer_.data());
    buffered_ = 0;
  }
  for (; i + 64 <= bytes.size(); i += 64) Block(bytes.data() + i);
  buffered_ = bytes.size() - i;
  if (buffered_ > 0) std::memcpy(buffer_.data(), bytes.data() + i, buffered_);
}

Sha1::Digest Sha1::Finish() {
  // The length is taken before padding. After the 0x80 byte, more than 56 buffered bytes leave no
  // room for the 8-byte length, so that block is zero-filled and hashed first: 60 buffered bytes
  // take two blocks, 55 take one.
  const std::uint64_t bits = length_ * 8;
  buffer_[buffered_++] = 0x80;
  if (buffered_ > 56) {
    std::memset(buffer_.data() + buffered_, 0, 64 - buffered_);
    Block(buffer_.data());
    buffered_ = 0;
  }
  std::memset(buffer_.data() + buffered_, 0, 56 - buffered_);
  for (std::size_t i = 0; i < 8; ++i) buffer_[56 + i] = static_cast<std::uint8_t>(bits >> (56 - 8 * i));
  Block(buffer_.data());

  Digest digest;
  for (std::size_t i = 0; i < 5; ++i) {
    for (std::size_t j = 0; j < 4; ++j) digest[4 * i + j] = static_cast<std::uint8_t>(h_[i] >> (24 - 8 * j));
  }
  Reset();
  return digest;
}

void Sha1Hex(std::span<const std::uint8_t> bytes, std::span<char, 40> out) {
  static constexpr char kHex[] = "0123456789abcdef";
  Sha1 sha;
  sha.Update(bytes);
  const Sha1::Digest digest = sha.Finish();
  for (std::size_t i = 0; i < digest.size(); ++i) {
    out[2 * i] = kHex[digest[i] >> 4];
    out[2 * i + 1] = kHex[digest[i] & 15];
  }
}

std::string Sha1Hex(std::span<const std::uint8_t> bytes) {
  std::string text(40, '0');
  Sha1Hex(bytes, std::span<char, 40>(text.data(), 40));
  return text;
}

}  // namespace vpc::host
