// The sound of a recording (recorder.h): the sound card's 16-bit stereo samples resampled to
// what the encoder takes (libswresample) and encoded (AAC in .mp4 and .mkv, Opus in .webm) in
// whole frames of the encoder's size; at the end, the rest, padded with silence where the
// encoder takes no shorter frame. Timestamps count samples, so the sound stays in step with the
// picture over any length.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libswresample/swresample.h>
}

#include "platform/host/capture/record_container.h"
#include "platform/host/capture/record_format.h"
#include "platform/host/capture/record_status.h"

namespace vpc::host {

class AudioEncoder {
 public:
  AudioEncoder(RecordFormat format, RecordContainer& container, RecordStatus& status)
      : format_(format), container_(container), status_(status) {}
  ~AudioEncoder();
  AudioEncoder(const AudioEncoder&) = delete;
  AudioEncoder& operator=(const AudioEncoder&) = delete;

  // Starts the encoder for samples at `sample_rate` (the card's; the encoder's own where it
  // takes no other) and adds its stream to the container. False after a failure (status).
  bool Open(int sample_rate);
  // The card's samples, as they come.
  void Samples(std::span<const std::int16_t> interleaved_stereo);
  // Encodes what is left and drains the encoder.
  void Finish();

 private:
  int FrameSize() const { return codec_->frame_size > 0 ? codec_->frame_size : 1024; }
  // Converts `count` samples (none: what the resampler still holds) into the encoder's format.
  void Convert(const std::uint8_t** in, int count);
  // Encodes every whole frame of sound waiting; at the end the rest too.
  void Send(bool end);

  RecordFormat format_;
  RecordContainer& container_;
  RecordStatus& status_;
  AVCodecContext* codec_ = nullptr;
  AVStream* stream_ = nullptr;
  SwrContext* resampler_ = nullptr;
  AVAudioFifo* fifo_ = nullptr;
  AVFrame* sound_ = nullptr;
  std::vector<std::uint8_t*> converted_;  // the resampler's output planes
  int converted_capacity_ = 0;
  std::int64_t samples_sent_ = 0;
};

}  // namespace vpc::host
