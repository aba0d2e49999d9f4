#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "platform/host/capture/sha1.h"

namespace vpc::host {
namespace {

std::span<const std::uint8_t> Bytes(std::string_view s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

TEST(Sha1, StandardVectors) {
  struct Case {
    std::string message;
    const char* digest;
  };
  const Case cases[] = {
      {"", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
      {"abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
      // 56 bytes: the length no longer fits in the first block, so padding takes a second one.
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq", "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
      {std::string(64, 'a'), "0098ba824b5c16427bd7a1122a5a442a25ec644d"},
  };
  for (const Case& c : cases) EXPECT_EQ(Sha1Hex(Bytes(c.message)), c.digest) << '"' << c.message << '"';
}

TEST(Sha1, MessageFedInUnevenPiecesHashesAsAWhole) {
  // One million 'a', in pieces that straddle the 64-byte blocks.
  const std::string piece(997, 'a');
  Sha1 sha;
  std::size_t left = 1'000'000;
  while (left > 0) {
    const std::size_t n = std::min(left, left % 3 == 0 ? std::size_t{1} : piece.size());
    sha.Update(Bytes(std::string_view(piece).substr(0, n)));
    left -= n;
  }
  const Sha1::Digest digest = sha.Finish();
  std::string hex;
  for (const std::uint8_t b : digest) hex += "0123456789abcdef"[b >> 4], hex += "0123456789abcdef"[b & 15];
  EXPECT_EQ(hex, "34aa973cd4c4daa4f61eeb2bdbad27316534016f");
}

}  // namespace
}  // namespace vpc::host
