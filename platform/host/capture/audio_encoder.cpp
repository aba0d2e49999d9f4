/*
 * Turns the card's interleaved 16-bit stereo samples into encoded sound frames for the recording's
 * container. Open picks the encoder and its rate, then builds three things: a libswresample
 * converter from S16 stereo at the card's rate to the encoder's format and rate, a FIFO, and one
 * reusable frame. Samples converts each batch into the FIFO, then sends every whole frame waiting.
 * Finish flushes the resampler, sends the remainder, then drains the encoder with a null frame.
 * Failures are recorded in the shared status, and once it has failed Send encodes nothing more.
 */
#include "platform/host/capture/audio_encoder.h"

#include <algorithm>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/samplefmt.h>
}

namespace vpc::host {

// converted_[0] is the one buffer av_samples_alloc made for both planes, so freeing it frees the
// second plane's memory too.
AudioEncoder::~AudioEncoder() {
  swr_free(&resampler_);
  if (fifo_ != nullptr) av_audio_fifo_free(fifo_);
  if (!converted_.empty()) av_freep(&converted_[0]);
  av_frame_free(&sound_);
  avcodec_free_context(&codec_);
}

bool AudioEncoder::Open(int sample_rate) {
  const AVCodec* codec = avcodec_find_encoder_by_name(CodecsOf(format_).audio);
  if (codec == nullptr) return status_.Failed("no audio encoder", AVERROR_ENCODER_NOT_FOUND);
  codec_ = avcodec_alloc_context3(codec);
  // The card's rate where the encoder takes it, else the encoder's first.
  int rate = sample_rate;
  // Say the encoder lists 44100 and 48000: a card at 48000 keeps its rate, while one at 49716 gets
  // 44100, the first listed, and the resampler bridges the gap.
  if (codec->supported_samplerates != nullptr) {
    rate = codec->supported_samplerates[0];
    for (const int* r = codec->supported_samplerates; *r != 0; ++r) {
      if (*r == sample_rate) rate = sample_rate;
    }
  }
  codec_->sample_fmt = codec->sample_fmts != nullptr ? codec->sample_fmts[0] : AV_SAMPLE_FMT_FLTP;
  codec_->sample_rate = rate;
  codec_->time_base = AVRational{1, rate};
  av_channel_layout_default(&codec_->ch_layout, 2);
  codec_->bit_rate = format_ == RecordFormat::kWebm ? 128'000 : 160'000;
  // Containers that keep codec setup in their header need it as extradata rather than inside the
  // stream.
  if (container_.global_header()) codec_->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  if (int code = avcodec_open2(codec_, codec, nullptr); code < 0) {
    return status_.Failed("cannot start the audio encoder", code);
  }
  stream_ = container_.AddStream(codec_);
  if (stream_ == nullptr) return false;

  AVChannelLayout stereo{};
  av_channel_layout_default(&stereo, 2);
  // Output side first: the encoder's layout, format and rate; input: S16 stereo at the card's
  // rate. When the allocation succeeds but swr_init fails, `code` is not negative, so EINVAL
  // stands in as the error.
  if (int code = swr_alloc_set_opts2(&resampler_, &codec_->ch_layout, codec_->sample_fmt, rate, &stereo,
                                     AV_SAMPLE_FMT_S16, sample_rate, 0, nullptr);
      code < 0 || swr_init(resampler_) < 0) {
    return status_.Failed("cannot set up the sound conversion", code < 0 ? code : AVERROR(EINVAL));
  }
  fifo_ = av_audio_fifo_alloc(codec_->sample_fmt, 2, 4096);
  sound_ = av_frame_alloc();
  sound_->format = codec_->sample_fmt;
  sound_->sample_rate = rate;
  av_channel_layout_copy(&sound_->ch_layout, &codec_->ch_layout);
  // Set before av_frame_get_buffer, so the buffer holds one full encoder frame.
  sound_->nb_samples = FrameSize();
  if (fifo_ == nullptr || av_frame_get_buffer(sound_, 0) < 0) return status_.Failed("out of memory", AVERROR(ENOMEM));
  return true;
}

void AudioEncoder::Samples(std::span<const std::int16_t> interleaved_stereo) {
  const int count = static_cast<int>(interleaved_stereo.size() / 2);
  const auto* in = reinterpret_cast<const std::uint8_t*>(interleaved_stereo.data());
  Convert(&in, count);
  Send(false);
}

void AudioEncoder::Finish() {
  Convert(nullptr, 0);
  Send(true);
  if (!status_.failed) container_.Encode(codec_, stream_, nullptr);
}

void AudioEncoder::Convert(const std::uint8_t** in, int count) {
  // An upper bound on what comes out for `count` new samples plus what the resampler still holds;
  // the planes grow only when it exceeds what is already allocated.
  const int room = swr_get_out_samples(resampler_, count);
  if (room > converted_capacity_) {
    if (!converted_.empty()) av_freep(&converted_[0]);
    converted_.assign(2, nullptr);
    if (av_samples_alloc(converted_.data(), nullptr, 2, room, codec_->sample_fmt, 0) < 0) {
      converted_.clear();
      converted_capacity_ = 0;
      status_.Fail("out of memory");
      return;
    }
    converted_capacity_ = room;
  }
  if (room <= 0) return;
  const int out = swr_convert(resampler_, converted_.data(), room, in, count);
  if (out < 0) {
    status_.Failed("cannot convert the sound", out);
    return;
  }
  if (out > 0 && av_audio_fifo_write(fifo_, reinterpret_cast<void**>(converted_.data()), out) < out) {
    status_.Fail("out of memory");
  }
}

void AudioEncoder::Send(bool end) {
  const int size = FrameSize();
  // Whole frames only, except at the end, when a part frame is sent as well.
  while (!status_.failed && (av_audio_fifo_size(fifo_) >= size || (end && av_audio_fifo_size(fifo_) > 0))) {
    if (av_frame_make_writable(sound_) < 0) {
      status_.Fail("out of memory");
      return;
    }
    const int n = std::min(size, av_audio_fifo_size(fifo_));
    av_audio_fifo_read(fifo_, reinterpret_cast<void**>(sound_->data), n);
    const bool short_allowed =
        (codec_->codec->capabilities & (AV_CODEC_CAP_SMALL_LAST_FRAME | AV_CODEC_CAP_VARIABLE_FRAME_SIZE)) != 0;
    // The encoder needs a full frame, so the rest is filled with silence and is heard as such.
    if (n < size && !short_allowed) av_samples_set_silence(sound_->data, n, size - n, 2, codec_->sample_fmt);
    sound_->nb_samples = n < size && short_allowed ? n : size;
    // With a time base of one over the rate, the pts is the count of samples sent so far.
    sound_->pts = samples_sent_;
    samples_sent_ += sound_->nb_samples;
    container_.Encode(codec_, stream_, sound_);
    // Restored so that the next pass reads and pads against the full frame size.
    sound_->nb_samples = size;
  }
}

}  // namespace vpc::host
