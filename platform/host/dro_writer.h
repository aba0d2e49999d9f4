// Capture of OPL2 register writes as a DRO 2.0 file.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/host/file.h"

namespace vpc {

// File layout (little-endian):
//   0   "DBRAWOPL"
//   8   version major 2, minor 0 (two 16-bit words)
//   12  length in pairs (32 bits)
//   16  length in milliseconds (32 bits)
//   20  hardware type 0 (OPL2), format 0 (interleaved), compression 0
//   23  short delay code, long delay code, codemap length
//   26  codemap: the register of each code, in order of first use
//   then (code, value) pairs: a register code and its value, or the short
//   delay code with n = 0..255 for n + 1 ms, or the long delay code with n
//   for (n + 1) x 256 ms.
//
// The pairs are gathered in memory and written at Close(), when the codemap
// is complete. Failures are reported through results and error(); nothing
// throws.
class DroWriter {
 public:
  static constexpr std::uint8_t kShortDelayCode = 0x7E;
  static constexpr std::uint8_t kLongDelayCode = 0x7F;
  static constexpr std::size_t kMaxCodes = 0x7E;

  DroWriter() = default;
  DroWriter(const DroWriter&) = delete;
  DroWriter& operator=(const DroWriter&) = delete;

  // Creates the file at once, so an unwritable path is reported up front.
  bool Open(const std::string& path);
  // A register write at `ms` milliseconds from the start; times never go
  // back (an earlier time counts as the latest one).
  bool Write(std::uint32_t ms, std::uint8_t reg, std::uint8_t value);
  // Writes the capture, `total_ms` long, and closes the file.
  bool Close(std::uint32_t total_ms);

  bool is_open() const { return file_ != nullptr; }
  std::size_t pairs() const { return data_.size() / 2; }
  const std::string& error() const { return error_; }

 private:
  void Delay(std::uint32_t ms);
  bool Fail(const std::string& what, int err = 0);

  host::File file_;
  std::string path_;
  std::string error_;
  std::uint32_t last_ms_ = 0;
  std::array<std::uint8_t, 256> code_of_reg_{};
  std::vector<std::uint8_t> codemap_;
  std::vector<std::uint8_t> data_;
};

}  // namespace vpc
