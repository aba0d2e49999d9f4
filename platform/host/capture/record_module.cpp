// The recording module (record_module.h): FFmpeg's encoders and muxers behind the RecordModule
// the programs load on their first recording. Only kRecordModuleEntry is seen from outside.
#include <algorithm>
#include <memory>
#include <optional>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/log.h>
#include <libavutil/mathematics.h>
}

#include "platform/host/capture/audio_encoder.h"
#include "platform/host/capture/record_container.h"
#include "platform/host/capture/record_module.h"
#include "platform/host/capture/record_status.h"
#include "platform/host/capture/video_encoder.h"

namespace vpc::host {
namespace {

// Frames of a GIF closer than this many hundredths would be slowed down by its viewers.
constexpr std::int64_t kGifMinDelay = 2;

// Machine time `time` after `start` in a GIF's hundredths, rounded.
std::int64_t Hundredths(Nanos time, Nanos start) { return (time - start + 5'000'000) / 10'000'000; }

// A recording under way: its parts, and when its frames show.
class Encoding final : public RecordEncoding {
 public:
  Encoding(RecordFormat chosen, OutputFile& file) : format(chosen), status(file), container(status) {}

  void Begin(int rate) override { sample_rate = rate; }
  const std::string& error() const override { return status.error; }
  std::uint64_t encoded() const override { return video ? video->encoded() : 0; }

  void Frame(const RecordFrame& frame) override {
    if (status.failed) return;
    const Nanos now = frame.time();
    if (started) last_shown = now;
    // Looks as the last frame encoded: that one lasts on.
    if (started && !frame.changed().value_or(true)) return;
    if (!started) {
      const Image& picture = frame.picture();
      if (!Start(picture.width, picture.height)) return;
      start = now;
      last_shown = now;
    }
    if (format != RecordFormat::kGif) {
      if (video->Draw(frame)) {
        video->Stamp(VideoPts(now));
        video->Send();
      }
      return;
    }
    // A GIF frame goes out when the next one shows when it ends; one that would last less than
    // kGifMinDelay gives way to the next, which takes its start.
    const std::int64_t pts = Hundredths(now, start);
    if (gif_pending && pts - video->last_pts() >= kGifMinDelay) {
      if (!video->Send()) return;
      gif_pending = false;
    }
    if (!video->Draw(frame)) return;
    if (!gif_pending) {
      video->Stamp(pts);
      gif_pending = true;
    }
  }

  void Samples(std::span<const std::int16_t> interleaved_stereo) override {
    if (!started || status.failed || !audio) return;
    audio->Samples(interleaved_stereo);
  }

  bool Finish(Nanos end) override {
    if (status.failed) return false;
    if (!started) {
      status.Fail("no frame was presented while recording");
      return false;
    }
    if (audio) audio->Finish();
    if (format == RecordFormat::kGif) {
      if (gif_pending) {
        video->Send();
        // The last frame lasts until the recording ends.
        container.SetFinalDelay(std::max<std::int64_t>(Hundredths(end, start) - video->last_pts(), kGifMinDelay));
      }
      if (!status.failed) video->Drain();
    } else {
      // The last picture again at the last frame presented, where frames that looked the same
      // went by: a container that keeps no duration for its last frame still shows it to the end.
      if (VideoPts(last_shown) > video->last_pts()) {
        video->Stamp(VideoPts(last_shown));
        if (!video->Send()) return false;
      }
      // The last frame lasts until the recording ends.
      video->Drain(std::max(VideoPts(end), video->last_pts() + 1));
    }
    if (status.failed) return false;
    return container.Finish();
  }

 private:
  RecordFormat format;
  int sample_rate = 48000;
  RecordStatus status;
  RecordContainer container;
  // From the first frame on; the encoders go before the container they write to.
  std::optional<VideoEncoder> video;
  std::optional<AudioEncoder> audio;  // none for a GIF

  bool started = false;  // the first frame has come and the encoders run
  Nanos start = 0;
  Nanos last_shown = 0;      // the last frame presented, encoded or not
  bool gif_pending = false;  // a GIF frame waits for the next one to know its delay

  std::int64_t VideoPts(Nanos now) const {
    return av_rescale_q(now - start, AVRational{1, 1'000'000'000}, kVideoTimeBase);
  }

  // Sets up the container and the encoders for a first picture of `width` x `height`, and
  // writes the container's header.
  bool Start(int width, int height) {
    // What goes wrong is said once, in the run's own words; the libraries' chatter stays out.
    av_log_set_level(AV_LOG_QUIET);
    if (!container.Open(format)) return false;
    video.emplace(format, container, status);
    if (!video->Open(RecordPictureSize(format, width, height))) return false;
    if (CodecsOf(format).audio != nullptr) {
      audio.emplace(format, container, status);
      if (!audio->Open(sample_rate)) return false;
    }
    if (!container.WriteHeader()) return false;
    started = true;
    return true;
  }
};

class Module final : public RecordModule {
 public:
  std::string Problem(RecordFormat format) const override {
    const RecordCodecs& codecs = CodecsOf(format);
    if (av_guess_format(codecs.muxer, nullptr, nullptr) == nullptr) {
      return std::string("the installed libavformat cannot write ") + codecs.muxer;
    }
    for (const char* encoder : {codecs.video, codecs.audio}) {
      if (encoder != nullptr && avcodec_find_encoder_by_name(encoder) == nullptr) {
        return std::string("the installed libavcodec has no ") + encoder + " encoder";
      }
    }
    return {};
  }

  std::unique_ptr<RecordEncoding> Start(RecordFormat format, OutputFile& file) const override {
    return std::make_unique<Encoding>(format, file);
  }
};

}  // namespace
}  // namespace vpc::host

extern "C" __attribute__((visibility("default"))) const vpc::host::RecordModule* korventa_record_module() {
  static const vpc::host::Module module;
  return &module;
}
