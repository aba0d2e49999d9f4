// SHA-1 (FIPS 180-4), for fingerprints of the picture in traces.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace vpc::host {

class Sha1 {
 public:
  using Digest = std::array<std::uint8_t, 20>;

  Sha1() { Reset(); }
  void Reset();
  void Update(std::span<const std::uint8_t> bytes);
  // Pads the message and gives its digest; the object then starts over.
  Digest Finish();

 private:
  void Block(const std::uint8_t* block);

  std::array<std::uint32_t, 5> h_{};
  std::array<std::uint8_t, 64> buffer_{};
  std::size_t buffered_ = 0;
  std::uint64_t length_ = 0;  // bytes
};

// The digest of `bytes` as 40 lower-case hex digits written to `out`.
void Sha1Hex(std::span<const std::uint8_t> bytes, std::span<char, 40> out);
std::string Sha1Hex(std::span<const std::uint8_t> bytes);

}  // namespace vpc::host
