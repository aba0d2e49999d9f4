/*
 * Writes 16-bit stereo PCM as a WAV stream. Open puts out the 44-byte header with all-ones size
 * fields, and Write appends samples little-endian through a 4096-byte buffer. Finish patches both
 * size fields where the file can be rewritten, then flushes. Fail keeps only the first error, and
 * Write refuses to go on once one is set.
 */
#include "platform/host/capture/wav_writer.h"

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/little_endian.h"
#include "platform/printable.h"

namespace vpc {
namespace {

constexpr std::uint16_t kChannels = 2;
constexpr std::uint16_t kBitsPerSample = 16;
constexpr std::size_t kHeaderBytes = 44;
// A RIFF size field is 32 bits; the data chunk stops growing below that.
constexpr std::uint64_t kMaxDataBytes = 0xFFFFFFFFull - kHeaderBytes;
// The sizes of a stream whose length is not known.
constexpr std::uint32_t kUnknownSize = 0xFFFFFFFF;

std::array<std::uint8_t, kHeaderBytes> Header(std::uint32_t sample_rate,
                                              std::uint32_t data_bytes) {
  std::array<std::uint8_t, kHeaderBytes> h{};
  std::memcpy(&h[0], "RIFF", 4);
  // The RIFF size counts the 36 header bytes after this field plus the data, e.g. 36 + 4000 for
  // 1000 stereo frames.
  PutLe32(&h[4], data_bytes == kUnknownSize ? kUnknownSize : 36 + data_bytes);
  std::memcpy(&h[8], "WAVE", 4);
  std::memcpy(&h[12], "fmt ", 4);
  PutLe32(&h[16], 16);
  PutLe16(&h[20], 1);  // PCM
  PutLe16(&h[22], kChannels);
  PutLe32(&h[24], sample_rate);
  // At 48000 Hz the byte rate is 48000 × 2 × 16 / 8 = 192000, and each frame is 4 bytes.
  PutLe32(&h[28], sample_rate * kChannels * kBitsPerSample / 8);
  PutLe16(&h[32], kChannels * kBitsPerSample / 8);
  PutLe16(&h[34], kBitsPerSample);
  std::memcpy(&h[36], "data", 4);
  PutLe32(&h[40], data_bytes);
  return h;
}

}  // namespace

bool WavWriter::Fail(const char* what, int err) {
  // Only the first failure is recorded, so later errors don't hide its cause.
  if (error_.empty()) {
    error_ = Printable(path_) + ": " + what;
    if (err != 0) error_ += std::string(": ") + std::strerror(err);
  }
  return false;
}

bool WavWriter::Open(host::OutputFile& file, std::uint32_t sample_rate) {
  file_ = &file;
  path_ = file.path();
  error_.clear();
  data_bytes_ = 0;
  const auto h = Header(sample_rate, kUnknownSize);
  if (std::fwrite(h.data(), 1, h.size(), file_->get()) != h.size()) return Fail("write failed", errno);
  return true;
}

bool WavWriter::Write(std::span<const std::int16_t> stereo_interleaved) {
  if (file_ == nullptr) return Fail("not open");
  if (!error_.empty()) return false;
  std::array<std::uint8_t, 4096> buffer;
  std::size_t i = 0;
  while (i < stereo_interleaved.size()) {
    std::size_t n = 0;
    // Each sample takes two bytes, so 4096 bytes hold 2048 samples and a larger span takes several
    // passes.
    for (; n + 2 <= buffer.size() && i < stereo_interleaved.size(); n += 2, ++i) {
      PutLe16(&buffer[n], static_cast<std::uint16_t>(stereo_interleaved[i]));
    }
    // This is checked before writing, so data_bytes_ stays within kMaxDataBytes and 36 +
    // data_bytes_ in Finish fits in 32 bits.
    if (data_bytes_ + n > kMaxDataBytes) return Fail("too long for a WAV file");
    if (std::fwrite(buffer.data(), 1, n, file_->get()) != n) return Fail("write failed", errno);
    data_bytes_ += n;
  }
  return true;
}

bool WavWriter::Finish() {
  // A writer that was never opened, or is already finished, reports whether any failure was
  // recorded.
  if (file_ == nullptr) return error_.empty();
  bool ok = error_.empty();
  if (ok && file_->rewritable()) {
    // Only the two size fields change; the rate stays as Open() wrote it.
    std::array<std::uint8_t, 4> size{};
    PutLe32(size.data(), static_cast<std::uint32_t>(36 + data_bytes_));
    ok = std::fseek(file_->get(), 4, SEEK_SET) == 0 && std::fwrite(size.data(), 1, 4, file_->get()) == 4;
    PutLe32(size.data(), static_cast<std::uint32_t>(data_bytes_));
    ok = ok && std::fseek(file_->get(), 40, SEEK_SET) == 0 && std::fwrite(size.data(), 1, 4, file_->get()) == 4;
    if (!ok) Fail("write failed", errno);
  }
  // Buffered data meets the disk here, so a full disk shows up now.
  if (std::fflush(file_->get()) != 0 && ok) ok = Fail("write failed", errno);
  file_ = nullptr;
  return ok;
}

}  // namespace vpc
