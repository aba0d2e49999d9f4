// --wav=PATH: the sound card's samples as a 16-bit stereo WAV file (wav_writer.h).
#pragma once

#include <string>

#include "platform/host/capture/output.h"
#include "platform/host/capture/wav_writer.h"

namespace vpc::host {

// Hands each batch of interleaved stereo samples to a WavWriter unchanged; its failures reach the
// base class through FinishWriter and writer_error().
class WavOutput final : public FileOutput {
 public:
  explicit WavOutput(std::string path) : FileOutput("--wav", std::move(path)) {}

  bool hears_samples() const override { return true; }
  void Samples(std::span<const std::int16_t> interleaved_stereo) override { wav_.Write(interleaved_stereo); }

 private:
  // The rate given at start goes into the WAV header as an unsigned 32-bit value.
  bool StartWriter(int sample_rate) override { return wav_.Open(file(), static_cast<std::uint32_t>(sample_rate)); }
  bool FinishWriter(Nanos) override { return wav_.Finish(); }
  const std::string& writer_error() const override { return wav_.error(); }

  WavWriter wav_;
};

}  // namespace vpc::host
