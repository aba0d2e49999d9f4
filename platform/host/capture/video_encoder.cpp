#include "platform/host/capture/video_encoder.h"

#include <algorithm>
#include <array>

extern "C" {
#include <libavutil/opt.h>
}

#include "platform/host/picture/sharp_scaler.h"
#include "platform/host/picture/sharp_yuv.h"

namespace vpc::host {

VideoEncoder::~VideoEncoder() {
  av_frame_free(&picture_);
  avcodec_free_context(&codec_);
}

bool VideoEncoder::Open(RecordSize size) {
  const AVCodec* codec = avcodec_find_encoder_by_name(CodecsOf(format_).video);
  if (codec == nullptr) return status_.Failed("no video encoder", AVERROR_ENCODER_NOT_FOUND);
  codec_ = avcodec_alloc_context3(codec);
  codec_->width = size.width;
  codec_->height = size.height;
  codec_->framerate = kFrameRate;
  codec_->sample_aspect_ratio = AVRational{1, 1};
  if (format_ == RecordFormat::kGif) {
    codec_->pix_fmt = AV_PIX_FMT_PAL8;
    codec_->time_base = kHundredths;
  } else {
    codec_->pix_fmt = AV_PIX_FMT_YUV420P;
    codec_->time_base = kVideoTimeBase;
    codec_->color_range = AVCOL_RANGE_MPEG;
    codec_->colorspace = AVCOL_SPC_BT709;
    codec_->color_primaries = AVCOL_PRI_BT709;
    codec_->color_trc = AVCOL_TRC_BT709;
    // A keyframe every few seconds, and no frames out of order: a frame's packet is out as soon
    // as the encoder's look-ahead lets it go, in the order of the picture.
    codec_->gop_size = 300;
    codec_->max_b_frames = 0;
  }
  if (format_ == RecordFormat::kMp4 || format_ == RecordFormat::kMkv) {
    // Most frames differ from the one before in a few cells, and most of the picture is flat: a
    // fast preset loses little on such pictures.
    av_opt_set(codec_->priv_data, "preset", "superfast", 0);
    av_opt_set(codec_->priv_data, "crf", "20", 0);
    // The stream's timing information carries the machine's frame rate (the timestamps stay the
    // frames' own): without it a player would read one frame per tick of the time base.
    av_opt_set(codec_->priv_data, "x264-params", "force-cfr=1", 0);
  } else if (format_ == RecordFormat::kWebm) {
    av_opt_set(codec_->priv_data, "deadline", "realtime", 0);
    av_opt_set_int(codec_->priv_data, "cpu-used", 8, 0);
    av_opt_set_int(codec_->priv_data, "row-mt", 1, 0);
    av_opt_set_int(codec_->priv_data, "crf", 30, 0);
    av_opt_set_int(codec_->priv_data, "lag-in-frames", 0, 0);
    codec_->bit_rate = 0;
    codec_->thread_count = 2;
  }
  if (container_.global_header()) codec_->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  if (int code = avcodec_open2(codec_, codec, nullptr); code < 0) {
    return status_.Failed("cannot start the video encoder", code);
  }
  stream_ = container_.AddStream(codec_);
  if (stream_ == nullptr) return false;
  stream_->avg_frame_rate = kFrameRate;
  stream_->r_frame_rate = kFrameRate;
  picture_ = av_frame_alloc();
  picture_->format = codec_->pix_fmt;
  picture_->width = codec_->width;
  picture_->height = codec_->height;
  if (int code = av_frame_get_buffer(picture_, 0); code < 0) return status_.Failed("out of memory", code);
  return true;
}

bool VideoEncoder::Draw(const RecordFrame& frame, const std::vector<std::uint8_t>* rows_changed) {
  if (int code = av_frame_make_writable(picture_); code < 0) return status_.Failed("out of memory", code);
  if (format_ == RecordFormat::kGif) {
    DrawIndexed(frame);
    return true;
  }
  // The planes keep the picture drawn last, unless the encoder still held them and a fresh
  // buffer came: then every row is drawn.
  const bool whole = picture_->data[0] != drawn_into_;
  const SharpYuv::Planes planes{picture_->data[0], picture_->data[1], picture_->data[2],
                                picture_->linesize[0], picture_->linesize[1], picture_->linesize[2]};
  yuv_.Draw(frame.picture(), picture_->width, picture_->height, planes, whole,
            rows_changed != nullptr ? rows_changed->data() : nullptr);
  drawn_into_ = picture_->data[0];
  return true;
}

// The machine's palette and each pixel's index in it.
void VideoEncoder::DrawIndexed(const RecordFrame& frame) {
  const Image& native = frame.picture();
  auto* palette = reinterpret_cast<std::uint32_t*>(picture_->data[1]);
  std::fill(palette, palette + 256, 0xFF000000u);
  std::size_t colours = 0;
  auto argb = [](Rgb8 c) { return 0xFF000000u | (std::uint32_t{c.r} << 16) | (std::uint32_t{c.g} << 8) | c.b; };
  for (const Rgb8 c : frame.palette().first(std::min<std::size_t>(frame.palette().size(), 256))) {
    palette[colours++] = argb(c);
  }
  // Every colour drawn is one of the palette's: the first entry with it stands for it.
  constexpr std::size_t kSlots = 1024;
  std::array<std::uint32_t, kSlots> keys{};
  std::array<std::uint8_t, kSlots> values{};
  for (std::size_t i = colours; i-- > 0;) {
    const std::uint32_t key = palette[i] & 0xFFFFFFu;
    std::size_t slot = (key * 2654435761u) % kSlots;
    while (keys[slot] != 0 && keys[slot] != (key | 0x1000000u)) slot = (slot + 1) % kSlots;
    keys[slot] = key | 0x1000000u;
    values[slot] = static_cast<std::uint8_t>(i);
  }
  std::vector<std::uint8_t>& indices = enlarged_;
  indices.resize(static_cast<std::size_t>(native.width) * static_cast<std::size_t>(native.height));
  std::uint32_t last_key = 0xFFFFFFFFu;
  std::uint8_t last_index = 0;
  for (std::size_t i = 0; i < indices.size(); ++i) {
    const std::uint8_t* p = &native.rgb[i * 3];
    const std::uint32_t key = (std::uint32_t{p[0]} << 16) | (std::uint32_t{p[1]} << 8) | p[2];
    if (key != last_key) {
      std::size_t slot = (key * 2654435761u) % kSlots;
      while (keys[slot] != 0 && keys[slot] != (key | 0x1000000u)) slot = (slot + 1) % kSlots;
      last_key = key;
      last_index = keys[slot] != 0 ? values[slot] : 0;
    }
    indices[i] = last_index;
  }
  EnlargeNearest<1>(indices.data(), native.width, native.height, native.width, picture_->data[0], picture_->width,
                    picture_->height, picture_->linesize[0]);
}

void VideoEncoder::Stamp(std::int64_t pts) {
  picture_->pts = pts;
  last_pts_ = pts;
}

bool VideoEncoder::Send() {
  ++encoded_;
  return container_.Encode(codec_, stream_, picture_);
}

bool VideoEncoder::Drain(std::int64_t end_pts) {
  return container_.Encode(codec_, stream_, nullptr, last_pts_, end_pts);
}

}  // namespace vpc::host
