// Streaming 16-bit stereo PCM WAV file.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "platform/host/file.h"

namespace vpc {

// The RIFF header goes out at Open() with zero sizes and is completed at
// Close(). Every operation reports failure through its result and error();
// after the first failure further writes are refused.
class WavWriter {
 public:
  WavWriter() = default;
  ~WavWriter();
  WavWriter(const WavWriter&) = delete;
  WavWriter& operator=(const WavWriter&) = delete;

  bool Open(const std::string& path, std::uint32_t sample_rate = 48000);
  // Left/right sample pairs.
  bool Write(std::span<const std::int16_t> stereo_interleaved);
  // Patches the header sizes and closes the file; true when all went well.
  bool Close();

  bool is_open() const { return file_ != nullptr; }
  std::uint64_t frames_written() const { return data_bytes_ / 4; }
  const std::string& error() const { return error_; }

 private:
  bool Fail(const char* what, int err = 0);

  host::File file_;
  std::string path_;
  std::uint64_t data_bytes_ = 0;
  std::string error_;
};

}  // namespace vpc
