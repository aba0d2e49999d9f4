/*
 * Gathers OPL2 register writes as DRO 2.0 (code, value) pairs in memory and writes the header and
 * pairs only at Close. Each register gets the next code on first use, recorded in the codemap, and
 * a gap in time becomes delay pairs ahead of the next write. After the first failure Write adds
 * nothing, and Close still closes the file.
 */
#include "platform/host/dro_writer.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace vpc {
namespace {

// Marks a register without a code; codes only run up to kMaxCodes - 1.
constexpr std::uint8_t kNoCode = 0xFF;

void Put16(std::vector<std::uint8_t>& out, std::uint16_t v) {
  out.push_back(static_cast<std::uint8_t>(v));
  out.push_back(static_cast<std::uint8_t>(v >> 8));
}

void Put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

}  // namespace

bool DroWriter::Fail(const std::string& what, int err) {
  if (error_.empty()) {
    error_ = path_ + ": " + what;
    if (err != 0) error_ += std::string(": ") + std::strerror(err);
  }
  return false;
}

bool DroWriter::Open(const std::string& path) {
  file_.reset();
  path_ = path;
  error_.clear();
  last_ms_ = 0;
  code_of_reg_.fill(kNoCode);
  codemap_.clear();
  data_.clear();
  data_.reserve(1 << 16);
  file_ = host::OpenFile(path, "wb");
  if (file_ == nullptr) return Fail("cannot create", errno);
  return true;
}

void DroWriter::Delay(std::uint32_t ms) {
  // For example, 1000 ms gives one long pair with n = 2 (768 ms), then a short pair with n = 231
  // for the last 232 ms.
  while (ms >= 256) {
    const std::uint32_t blocks = std::min<std::uint32_t>(ms / 256, 256);
    data_.push_back(kLongDelayCode);
    data_.push_back(static_cast<std::uint8_t>(blocks - 1));
    ms -= blocks * 256;
  }
  if (ms > 0) {
    data_.push_back(kShortDelayCode);
    data_.push_back(static_cast<std::uint8_t>(ms - 1));
  }
}

bool DroWriter::Write(std::uint32_t ms, std::uint8_t reg, std::uint8_t value) {
  if (file_ == nullptr) return Fail("not open");
  if (!error_.empty()) return false;
  // An equal or earlier time adds no delay, so the pair lands at the latest time already reached.
  if (ms > last_ms_) {
    Delay(ms - last_ms_);
    last_ms_ = ms;
  }
  std::uint8_t& code = code_of_reg_[reg];
  if (code == kNoCode) {
    // Capping codes at kMaxCodes keeps them below both delay codes.
    if (codemap_.size() == kMaxCodes) return Fail("too many distinct registers for one capture");
    code = static_cast<std::uint8_t>(codemap_.size());
    codemap_.push_back(reg);
  }
  data_.push_back(code);
  data_.push_back(value);
  return true;
}

bool DroWriter::Close(std::uint32_t total_ms) {
  if (file_ == nullptr) return error_.empty();
  bool ok = error_.empty();
  if (ok) {
    if (total_ms > last_ms_) {
      Delay(total_ms - last_ms_);
      last_ms_ = total_ms;
    }
    std::vector<std::uint8_t> header;
    header.insert(header.end(), {'D', 'B', 'R', 'A', 'W', 'O', 'P', 'L'});
    Put16(header, 2);
    Put16(header, 0);
    // Counts every pair, delay pairs included.
    Put32(header, static_cast<std::uint32_t>(data_.size() / 2));
    Put32(header, last_ms_);
    header.push_back(0);  // OPL2
    header.push_back(0);  // interleaved
    header.push_back(0);  // uncompressed
    header.push_back(kShortDelayCode);
    header.push_back(kLongDelayCode);
    header.push_back(static_cast<std::uint8_t>(codemap_.size()));
    header.insert(header.end(), codemap_.begin(), codemap_.end());
    ok = std::fwrite(header.data(), 1, header.size(), file_.get()) == header.size() &&
         std::fwrite(data_.data(), 1, data_.size(), file_.get()) == data_.size();
    if (!ok) Fail("write failed", errno);
  }
  // The file is closed even after a failure; a close error is reported only if nothing failed
  // before.
  if (!host::CloseFile(file_) && ok) ok = Fail("write failed", errno);
  return ok;
}

}  // namespace vpc
