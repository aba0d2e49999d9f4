// Streaming 16-bit stereo PCM WAV file.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "platform/host/capture/output_file.h"

namespace vpc {

// The RIFF header goes out at Open() with the sizes of a stream of unknown length (all ones), as
// a reader of a pipe gets it; Finish() puts in the true sizes where the file can be rewritten.
// Every operation reports failure through its result and error(); after the first failure
// further writes are refused.
class WavWriter {
 public:
  WavWriter() = default;
  WavWriter(const WavWriter&) = delete;
  WavWriter& operator=(const WavWriter&) = delete;

  // Writes to `file`, which stays open until Finish() and is closed by its owner.
  bool Open(host::OutputFile& file, std::uint32_t sample_rate = 48000);
  // Left/right sample pairs.
  bool Write(std::span<const std::int16_t> stereo_interleaved);
  // Completes the header and flushes; true when all went well. The writer is done with the file.
  bool Finish();

  bool is_open() const { return file_ != nullptr; }
  std::uint64_t frames_written() const { return data_bytes_ / 4; }
  const std::string& error() const { return error_; }

 private:
  bool Fail(const char* what, int err = 0);

  host::OutputFile* file_ = nullptr;
  std::string path_;
  std::uint64_t data_bytes_ = 0;
  std::string error_;
};

}  // namespace vpc
