/*
 * Writes one JSON line per frame: frame number, time, mode, first DAC entry, and either a SHA-1 of
 * the graphics pixels or the text cells in hex. Write formats into line_, which Open sizes once,
 * and stops after the first failed write. Finish flushes and reports the first error.
 */
#include "platform/host/capture/trace.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <span>

#include "platform/host/capture/sha1.h"
#include "platform/printable.h"

namespace vpc::host {

void TraceWriter::Open(OutputFile& file) {
  file_ = &file;
  path_ = Printable(file.path());
  error_.clear();
  line_.resize(kMaxLine);
}

std::size_t TraceWriter::Format(const Vga& vga, std::uint64_t frame, Nanos t, char* out) {
  static constexpr char kHex[] = "0123456789abcdef";
  const Rgb6& dac0 = vga.dac()[0];
  // Time is printed as seconds and microseconds: t = 1,234,567,890 ns prints 1.234567.
  const int head = std::snprintf(out, kMaxLine, "{\"frame\":%llu,\"t\":%lld.%06lld,\"mode\":%u,\"dac0\":[%u,%u,%u],",
                                 static_cast<unsigned long long>(frame), static_cast<long long>(t / 1'000'000'000),
                                 static_cast<long long>(t % 1'000'000'000 / 1000), static_cast<unsigned>(vga.mode),
                                 static_cast<unsigned>(dac0.r), static_cast<unsigned>(dac0.g),
                                 static_cast<unsigned>(dac0.b));
  char* p = out + head;
  if (vga.graphics_mode()) {
    static constexpr char kKey[] = "\"pixels_sha1\":\"";
    p = std::copy(kKey, kKey + sizeof kKey - 1, p);
    Sha1Hex(vga.graphics().first(kPixelBytes), std::span<char, 40>(p, 40));
    p += 40;
  } else {
    static constexpr char kKey[] = "\"cells\":\"";
    p = std::copy(kKey, kKey + sizeof kKey - 1, p);
    // Each byte becomes two hex digits, high nibble first, so 0x4f gives 4f.
    for (const std::uint8_t byte : vga.text().first(kTextBytes)) {
      *p++ = kHex[byte >> 4];
      *p++ = kHex[byte & 15];
    }
  }
  *p++ = '"';
  *p++ = '}';
  *p++ = '\n';
  return static_cast<std::size_t>(p - out);
}

std::string TraceWriter::Line(const Vga& vga, std::uint64_t frame, Nanos t) {
  std::string line(kMaxLine, '\0');
  line.resize(Format(vga, frame, t, line.data()));
  return line;
}

void TraceWriter::Write(const Vga& vga, std::uint64_t frame, Nanos t) {
  // Once error_ holds a message nothing more is written, so it names the first failure.
  if (file_ == nullptr || !error_.empty()) return;
  const std::size_t n = Format(vga, frame, t, line_.data());
  if (std::fwrite(line_.data(), 1, n, file_->get()) != n) error_ = path_ + ": " + std::strerror(errno);
}

bool TraceWriter::Finish() {
  if (file_ == nullptr) return error_.empty();
  // A flush failure is recorded only when no write failed before. file_ is cleared, so a later
  // Finish returns the same verdict without touching the file.
  if (std::fflush(file_->get()) != 0 && error_.empty()) error_ = path_ + ": " + std::strerror(errno);
  file_ = nullptr;
  return error_.empty();
}

}  // namespace vpc::host
