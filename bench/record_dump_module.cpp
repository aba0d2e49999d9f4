// A recording module for bench/record-vs-ffmpeg.sh, built as bench/record-dump/korventa-record.so
// and loaded in place of the real one through KORVENTA_RECORD_DIR: whatever the file's extension,
// it writes what the real recorder would encode, untouched, into a NUT file: every picture the
// recorder encodes (the frames that look different from the one before, and the last one again
// at the last frame presented) with its exact timestamp, and the sound card's samples from the
// first frame on as 16-bit PCM. FFmpeg's command line then encodes the very same pictures and
// sound, so the two can be compared for their cost alone.
//
// The pictures are the ones the recorder hands its video encoder: 1440x1080 YUV 4:2:0, enlarged
// sharp (SharpYuv). With KORVENTA_DUMP_NATIVE=1 they are the machine's own, 720x400 RGB, for a
// command line that enlarges them itself.
#include <cstdlib>
#include <cstring>
#include <memory>
#include <span>
#include <string>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/mathematics.h>
}

#include "platform/host/capture/record_module.h"
#include "platform/host/picture/sharp_yuv.h"

namespace vpc::host {
namespace {

// The recorder's time base: ninths of a VGA line.
constexpr AVRational kTimeBase{1, 283'220};

class Dump final : public RecordEncoding {
 public:
  explicit Dump(std::string path) : path_(std::move(path)) {
    const char* native = std::getenv("KORVENTA_DUMP_NATIVE");
    native_ = native != nullptr && std::string(native) == "1";
    if (!native_) last_.rgb.assign(kPlane * 3 / 2, 0);
  }
  ~Dump() override {
    if (mux_ != nullptr) {
      avio_closep(&mux_->pb);
      avformat_free_context(mux_);
    }
  }

  void Begin(int rate) override { rate_ = rate; }
  const std::string& error() const override { return error_; }
  std::uint64_t encoded() const override { return encoded_; }

  void Frame(const RecordFrame& frame) override {
    if (!error_.empty()) return;
    const Nanos now = frame.time();
    if (mux_ != nullptr) last_shown_ = now;
    if (mux_ != nullptr && !frame.changed().value_or(true)) return;
    const Image& picture = frame.picture();
    if (mux_ == nullptr) {
      if (!Start(picture.width, picture.height)) return;
      start_ = now;
      last_shown_ = now;
    }
    if (native_) {
      last_ = picture;
    } else {
      const SharpYuv::Planes planes{&last_.rgb[0], &last_.rgb[kPlane], &last_.rgb[kPlane + kPlane / 4], 1440, 720, 720};
      yuv_.Draw(picture, 1440, 1080, planes, false);
    }
    Picture(Pts(now));
  }

  void Samples(std::span<const std::int16_t> stereo) override {
    if (mux_ == nullptr || !error_.empty() || stereo.empty()) return;
    AVPacket* packet = av_packet_alloc();
    const int bytes = static_cast<int>(stereo.size_bytes());
    if (av_new_packet(packet, bytes) < 0) return Fail("out of memory");
    std::memcpy(packet->data, stereo.data(), stereo.size_bytes());
    packet->stream_index = 1;
    packet->pts = packet->dts = samples_;
    packet->duration = static_cast<std::int64_t>(stereo.size() / 2);
    samples_ += packet->duration;
    av_packet_rescale_ts(packet, AVRational{1, rate_}, mux_->streams[1]->time_base);
    Write(packet);
  }

  bool Finish(Nanos end) override {
    if (mux_ == nullptr && error_.empty()) Fail("no frame was presented while recording");
    if (!error_.empty()) return false;
    if (Pts(last_shown_) > last_pts_) Picture(Pts(last_shown_));
    (void)end;
    if (av_write_trailer(mux_) < 0) Fail("cannot write the trailer");
    return error_.empty();
  }

 private:
  std::int64_t Pts(Nanos now) const { return av_rescale_q(now - start_, AVRational{1, 1'000'000'000}, kTimeBase); }

  void Fail(const char* what) {
    if (error_.empty()) error_ = path_ + ": " + what;
  }

  bool Start(int width, int height) {
    av_log_set_level(AV_LOG_QUIET);
    if (avformat_alloc_output_context2(&mux_, nullptr, "nut", path_.c_str()) < 0) {
      Fail("no NUT muxer");
      return false;
    }
    AVStream* video = avformat_new_stream(mux_, nullptr);
    video->time_base = kTimeBase;
    video->codecpar->codec_type = AVMEDIA_TYPE_VIDEO;
    video->codecpar->codec_id = AV_CODEC_ID_RAWVIDEO;
    const AVPixelFormat format = native_ ? AV_PIX_FMT_RGB24 : AV_PIX_FMT_YUV420P;
    video->codecpar->format = format;
    video->codecpar->width = native_ ? width : 1440;
    video->codecpar->height = native_ ? height : 1080;
    video->codecpar->codec_tag = avcodec_pix_fmt_to_codec_tag(format);
    if (!native_) {
      video->codecpar->color_range = AVCOL_RANGE_MPEG;
      video->codecpar->color_space = AVCOL_SPC_BT709;
      video->codecpar->color_primaries = AVCOL_PRI_BT709;
      video->codecpar->color_trc = AVCOL_TRC_BT709;
    }
    AVStream* audio = avformat_new_stream(mux_, nullptr);
    audio->time_base = AVRational{1, rate_};
    audio->codecpar->codec_type = AVMEDIA_TYPE_AUDIO;
    audio->codecpar->codec_id = AV_CODEC_ID_PCM_S16LE;
    audio->codecpar->format = AV_SAMPLE_FMT_S16;
    audio->codecpar->sample_rate = rate_;
    av_channel_layout_default(&audio->codecpar->ch_layout, 2);
    audio->codecpar->block_align = 4;
    if (avio_open(&mux_->pb, path_.c_str(), AVIO_FLAG_WRITE) < 0 || avformat_write_header(mux_, nullptr) < 0) {
      Fail("cannot write");
      return false;
    }
    return true;
  }

  void Picture(std::int64_t pts) {
    AVPacket* packet = av_packet_alloc();
    if (av_new_packet(packet, static_cast<int>(last_.rgb.size())) < 0) return Fail("out of memory");
    std::memcpy(packet->data, last_.rgb.data(), last_.rgb.size());
    packet->stream_index = 0;
    packet->flags |= AV_PKT_FLAG_KEY;
    packet->pts = packet->dts = pts;
    av_packet_rescale_ts(packet, kTimeBase, mux_->streams[0]->time_base);
    Write(packet);
    last_pts_ = pts;
    ++encoded_;
  }

  void Write(AVPacket* packet) {
    if (av_interleaved_write_frame(mux_, packet) < 0) Fail("write failed");
    av_packet_free(&packet);
  }

  std::string path_;
  std::string error_;
  AVFormatContext* mux_ = nullptr;
  int rate_ = 48000;
  Nanos start_ = 0;
  Nanos last_shown_ = 0;
  std::int64_t last_pts_ = -1;
  std::int64_t samples_ = 0;
  std::uint64_t encoded_ = 0;
  static constexpr std::size_t kPlane = 1440 * 1080;
  bool native_ = false;
  Image last_;  // the picture last written: RGB, or the three planes one after the other
  SharpYuv yuv_;
};

class DumpModule final : public RecordModule {
 public:
  std::string Problem(RecordFormat) const override { return {}; }
  std::unique_ptr<RecordEncoding> Start(RecordFormat, OutputFile& file) const override {
    return std::make_unique<Dump>(file.path());
  }
};

}  // namespace
}  // namespace vpc::host

extern "C" __attribute__((visibility("default"))) const vpc::host::RecordModule* korventa_record_module() {
  static const vpc::host::DumpModule module;
  return &module;
}
