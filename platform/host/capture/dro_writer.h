// Capture of OPL2 register writes as a DRO 2.0 file.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "platform/host/capture/output_file.h"

namespace vpc {

// File layout (little-endian):
//   0   "DBRAWOPL"
//   8   version major 2, minor 0 (two 16-bit words)
//   12  length in pairs (32 bits)
//   16  length in milliseconds (32 bits)
//   20  hardware type 0 (OPL2), format 0 (interleaved), compression 0
//   23  short delay code, long delay code, codemap length
//   26  codemap: the register of each code
//   then (code, value) pairs: a register code and its value, or the short
//   delay code with n = 0..255 for n + 1 ms, or the long delay code with n
//   for (n + 1) x 256 ms.
//
// The codemap holds every register an OPL2 has, in the chip's order, so the
// header is known from the start and the pairs go to the file as they come:
// a capture of any length costs no memory. A write to an address the chip
// does not have changes nothing on it and is left out. The two lengths are
// all ones until Finish() puts in the true ones, which it does where the
// file can be rewritten; a reader of a pipe reads pairs to the end.
// Failures are reported through results and error(); nothing throws.
class DroWriter {
 public:
  static constexpr std::uint8_t kShortDelayCode = 0x7E;
  static constexpr std::uint8_t kLongDelayCode = 0x7F;
  static constexpr std::size_t kHeaderBytes = 26;

  // The registers of the codemap, in code order.
  static const std::array<std::uint8_t, 123>& Codemap();

  DroWriter() = default;
  DroWriter(const DroWriter&) = delete;
  DroWriter& operator=(const DroWriter&) = delete;

  // Writes the header to `file`, which stays open until Finish() and is
  // closed by its owner.
  bool Open(host::OutputFile& file);
  // A register write at `ms` milliseconds from the start; times never go
  // back (an earlier time counts as the latest one).
  bool Write(std::uint32_t ms, std::uint8_t reg, std::uint8_t value);
  // Ends the capture `total_ms` long, completes the header where it can and
  // flushes; true when all went well. The writer is done with the file.
  bool Finish(std::uint32_t total_ms);

  bool is_open() const { return file_ != nullptr; }
  std::uint32_t pairs() const { return pairs_; }
  const std::string& error() const { return error_; }

 private:
  bool Put(std::uint8_t code, std::uint8_t value);
  bool Delay(std::uint32_t ms);
  bool Fail(const std::string& what, int err = 0);

  host::OutputFile* file_ = nullptr;
  std::string path_;
  std::string error_;
  std::uint32_t last_ms_ = 0;
  std::uint32_t pairs_ = 0;
};

}  // namespace vpc
