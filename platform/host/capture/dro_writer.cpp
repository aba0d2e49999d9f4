/*
 * Records FM register writes as a DRO 2.0 file: a header carrying a codemap of the 123 registers
 * kept, then two-byte (code, value) pairs, with delay pairs in between. Registers are turned into
 * codes through a 256-entry inverse of the codemap, and writes to registers outside it are
 * dropped. Write keeps the last millisecond reached and inserts a delay when a write falls later.
 * Finish pads to the total length and, where the file can be rewritten, patches the pair count and
 * length into the header. Only the first error message is kept.
 */
#include "platform/host/capture/dro_writer.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/little_endian.h"
#include "platform/printable.h"

namespace vpc {
namespace {

constexpr std::uint8_t kNoCode = 0xFF;
constexpr std::uint32_t kUnknownLength = 0xFFFFFFFF;

// 5 global registers, 5 bases × 3 groups × 6 operators = 90, 3 bases × 9 channels = 27, and 0xBD:
// 123 in all, filling the array exactly.
std::array<std::uint8_t, 123> MakeCodemap() {
  std::array<std::uint8_t, 123> map{};
  std::size_t n = 0;
  for (const int reg : {0x01, 0x02, 0x03, 0x04, 0x08}) map[n++] = static_cast<std::uint8_t>(reg);
  // The operator registers: three groups of six in each block of 32, the last group of three
  // addresses left unused.
  for (const int base : {0x20, 0x40, 0x60, 0x80, 0xE0}) {
    for (const int group : {0x00, 0x08, 0x10}) {
      for (int op = 0; op < 6; ++op) map[n++] = static_cast<std::uint8_t>(base + group + op);
    }
  }
  for (const int base : {0xA0, 0xB0, 0xC0}) {
    for (int channel = 0; channel < 9; ++channel) map[n++] = static_cast<std::uint8_t>(base + channel);
  }
  map[n++] = 0xBD;
  return map;
}

const std::array<std::uint8_t, 256>& CodeOfRegister() {
  // Every address in the map is distinct, so each maps back to its own index; all others get
  // kNoCode.
  static const std::array<std::uint8_t, 256> codes = [] {
    std::array<std::uint8_t, 256> c{};
    c.fill(kNoCode);
    const auto& map = DroWriter::Codemap();
    for (std::size_t i = 0; i < map.size(); ++i) c[map[i]] = static_cast<std::uint8_t>(i);
    return c;
  }();
  return codes;
}

}  // namespace

const std::array<std::uint8_t, 123>& DroWriter::Codemap() {
  static const std::array<std::uint8_t, 123> map = MakeCodemap();
  return map;
}

// Returns false, so callers can write `return Fail(...)`.
bool DroWriter::Fail(const std::string& what, int err) {
  if (error_.empty()) {
    error_ = Printable(path_) + ": " + what;
    if (err != 0) error_ += std::string(": ") + std::strerror(err);
  }
  return false;
}

bool DroWriter::Open(host::OutputFile& file) {
  file_ = &file;
  path_ = file.path();
  error_.clear();
  last_ms_ = 0;
  pairs_ = 0;
  std::array<std::uint8_t, kHeaderBytes + 123> header{};
  std::memcpy(header.data(), "DBRAWOPL", 8);
  PutLe16(&header[8], 2);
  PutLe16(&header[10], 0);
  // Both lengths stay unknown until Finish overwrites them at offset 12, where the file allows it.
  PutLe32(&header[12], kUnknownLength);
  PutLe32(&header[16], kUnknownLength);
  header[20] = 0;  // OPL2
  header[21] = 0;  // interleaved
  header[22] = 0;  // uncompressed
  header[23] = kShortDelayCode;
  header[24] = kLongDelayCode;
  header[25] = static_cast<std::uint8_t>(Codemap().size());
  std::copy(Codemap().begin(), Codemap().end(), header.begin() + kHeaderBytes);
  if (std::fwrite(header.data(), 1, header.size(), file_->get()) != header.size()) return Fail("write failed", errno);
  return true;
}

bool DroWriter::Put(std::uint8_t code, std::uint8_t value) {
  const std::uint8_t pair[2] = {code, value};
  if (std::fwrite(pair, 1, 2, file_->get()) != 2) return Fail("write failed", errno);
  ++pairs_;
  return true;
}

// A long-delay pair with value v waits (v + 1) × 256 ms, a short one v + 1 ms. 70000 ms becomes
// long 255 (65536), then long 16 (4352), then short 111 (112).
bool DroWriter::Delay(std::uint32_t ms) {
  while (ms >= 256) {
    const std::uint32_t blocks = std::min<std::uint32_t>(ms / 256, 256);
    if (!Put(kLongDelayCode, static_cast<std::uint8_t>(blocks - 1))) return false;
    ms -= blocks * 256;
  }
  return ms == 0 || Put(kShortDelayCode, static_cast<std::uint8_t>(ms - 1));
}

bool DroWriter::Write(std::uint32_t ms, std::uint8_t reg, std::uint8_t value) {
  if (file_ == nullptr) return Fail("not open");
  if (!error_.empty()) return false;
  const std::uint8_t code = CodeOfRegister()[reg];
  // Registers with no code are left out without error.
  if (code == kNoCode) return true;
  // A write timed before the last one gets no delay; time in the file never runs backwards.
  if (ms > last_ms_) {
    if (!Delay(ms - last_ms_)) return false;
    last_ms_ = ms;
  }
  return Put(code, value);
}

bool DroWriter::Finish(std::uint32_t total_ms) {
  // Never opened: succeeds unless Write already recorded "not open".
  if (file_ == nullptr) return error_.empty();
  bool ok = error_.empty();
  if (ok && total_ms > last_ms_) {
    ok = Delay(total_ms - last_ms_);
    last_ms_ = total_ms;
  }
  if (ok && file_->rewritable()) {
    std::uint8_t lengths[8];
    // The pair count includes the delay pairs.
    PutLe32(lengths, pairs_);
    PutLe32(lengths + 4, last_ms_);
    ok = std::fseek(file_->get(), 12, SEEK_SET) == 0 && std::fwrite(lengths, 1, 8, file_->get()) == 8;
    if (!ok) Fail("write failed", errno);
  }
  if (std::fflush(file_->get()) != 0 && ok) ok = Fail("write failed", errno);
  // Later Writes then fail as not open.
  file_ = nullptr;
  return ok;
}

}  // namespace vpc
