// The recording module (record_module.h): FFmpeg's encoders and muxers behind the RecordModule
// the programs load on their first recording. Only kRecordModuleEntry is seen from outside.
#include <algorithm>
#include <array>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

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

// The picture of the frames the encoding thread is given: the machine's thread sends only the
// rows that changed (Work), the encoding thread keeps the whole.
class KeptFrame final : public RecordFrame {
 public:
  Nanos time() const override { return time_; }
  // Only frames that look different from the one before are sent.
  std::optional<bool> changed() const override { return true; }
  const Image& picture() const override { return picture_; }
  std::span<const Rgb8> palette() const override { return {palette_.data(), colours_}; }
  // The rows of the picture sent with the last frame, a flag a row.
  const std::vector<std::uint8_t>& rows_changed() const { return rows_changed_; }

 private:
  friend struct Work;
  Nanos time_ = 0;
  Image picture_;
  std::array<Rgb8, 256> palette_{};
  std::size_t colours_ = 0;
  std::vector<std::uint8_t> rows_changed_;
};

// What the machine hands the encoding thread, in its order: a frame or a run of sound. A frame
// carries the rows of its picture that differ from the frame sent before it.
struct Work {
  bool frame = false;
  Nanos time = 0;
  int width = 0, height = 0;
  std::vector<std::uint16_t> rows;   // the rows that changed, in order
  std::vector<std::uint8_t> pixels;  // their pixels, one row after the other
  std::array<Rgb8, 256> palette{};
  std::size_t colours = 0;
  std::vector<std::int16_t> samples;

  std::size_t bytes() const { return frame ? pixels.size() : samples.size() * sizeof(std::int16_t); }

  // Takes `frame`, whose picture differs from `sent` (the last picture sent, updated) in the rows
  // that are taken.
  void Take(const RecordFrame& from, Image& sent) {
    frame = true;
    time = from.time();
    const Image& picture = from.picture();
    const bool resized = picture.width != sent.width || picture.height != sent.height;
    if (resized) sent.Resize(picture.width, picture.height);
    width = picture.width;
    height = picture.height;
    rows.clear();
    pixels.clear();
    const std::size_t row_bytes = static_cast<std::size_t>(picture.width) * 3;
    for (int y = 0; y < picture.height; ++y) {
      const std::size_t at = static_cast<std::size_t>(y) * row_bytes;
      if (!resized && std::memcmp(&sent.rgb[at], &picture.rgb[at], row_bytes) == 0) continue;
      std::memcpy(&sent.rgb[at], &picture.rgb[at], row_bytes);
      rows.push_back(static_cast<std::uint16_t>(y));
      pixels.insert(pixels.end(), picture.rgb.begin() + static_cast<std::ptrdiff_t>(at),
                    picture.rgb.begin() + static_cast<std::ptrdiff_t>(at + row_bytes));
    }
    const std::span<const Rgb8> given = from.palette();
    colours = std::min(given.size(), palette.size());
    std::copy_n(given.begin(), colours, palette.begin());
  }

  // Brings `kept` up to this frame.
  void Apply(KeptFrame& kept) const {
    kept.time_ = time;
    Image& picture = kept.picture_;
    const bool resized = picture.width != width || picture.height != height;
    if (resized) picture.Resize(width, height);
    kept.rows_changed_.assign(static_cast<std::size_t>(height), resized ? 1 : 0);
    const std::size_t row_bytes = static_cast<std::size_t>(width) * 3;
    for (std::size_t i = 0; i < rows.size(); ++i) {
      std::memcpy(&picture.rgb[std::size_t{rows[i]} * row_bytes], &pixels[i * row_bytes], row_bytes);
      kept.rows_changed_[rows[i]] = 1;
    }
    kept.palette_ = palette;
    kept.colours_ = colours;
  }
};

// At most this much waits for the encoding thread (a few pictures); the machine waits for room
// beyond it, so memory stays small whatever the encoders' pace.
constexpr std::size_t kQueueBytes = 4u << 20;
// Sound goes to the encoding thread with the next frame, or when this many samples (both
// channels, about 85 ms) have gathered while the picture rests.
constexpr std::size_t kSamplesAtOnce = 8192;

// A recording under way: its parts, and when its frames show.
//
// The machine's thread only copies what a recording needs (a changed frame's picture, the sound)
// into a bounded queue; a thread of the recording's own converts and encodes it, so the machine
// goes on while a picture is encoded. The end of the recording waits for the queue to empty.
class Encoding final : public RecordEncoding {
 public:
  Encoding(RecordFormat chosen, OutputFile& file) : format(chosen), status(file), container(status) {}
  ~Encoding() override { Stop(/*abandon=*/true); }

  void Begin(int rate) override { sample_rate = rate; }
  const std::string& error() const override { return reported; }
  std::uint64_t encoded() const override { return encoded_count.load(std::memory_order_relaxed); }

  void Frame(const RecordFrame& frame) override {
    if (failed.load(std::memory_order_acquire) || finished) return;
    const Nanos now = frame.time();
    if (started) last_shown = now;
    // Looks as the last frame encoded: that one lasts on.
    if (started && !frame.changed().value_or(true)) return;
    QueueSamples();
    std::unique_ptr<Work> work = Spare();
    work->Take(frame, sent);
    if (!started) {
      started = true;
      start = now;
      last_shown = now;
      worker = std::thread([this] { Run(); });
    }
    Queue(std::move(work));
  }

  void Samples(std::span<const std::int16_t> interleaved_stereo) override {
    if (!started || finished || failed.load(std::memory_order_acquire)) return;
    if (CodecsOf(format).audio == nullptr) return;
    samples.insert(samples.end(), interleaved_stereo.begin(), interleaved_stereo.end());
    if (samples.size() >= kSamplesAtOnce) QueueSamples();
  }

  bool Finish(Nanos end) override {
    if (finished) return reported.empty();
    finished = true;
    if (!started) {
      status.Fail("no frame was presented while recording");
      reported = status.error;
      return false;
    }
    if (!failed.load(std::memory_order_acquire)) QueueSamples();
    Stop(/*abandon=*/false);
    const bool whole = Complete(end);
    reported = status.error;
    return whole;
  }

 private:
  RecordFormat format;
  int sample_rate = 48000;
  RecordStatus status;
  RecordContainer container;
  // From the first frame on; the encoders go before the container they write to.
  std::optional<VideoEncoder> video;
  std::optional<AudioEncoder> audio;  // none for a GIF

  // The machine's side.
  bool started = false;   // the first frame has come and the encoding thread runs
  bool finished = false;  // Finish was called
  Nanos start = 0;
  Nanos last_shown = 0;   // the last frame presented, encoded or not
  Image sent;             // the picture of the last frame sent
  std::vector<std::int16_t> samples;  // sound not sent yet
  std::string reported;   // status.error, once the encoding thread is done

  // Shared with the encoding thread.
  std::thread worker;
  std::mutex lock;
  std::condition_variable work_came, room_came;
  std::deque<std::unique_ptr<Work>> queue;
  std::vector<std::unique_ptr<Work>> spare;  // done with, their buffers kept
  std::size_t queued_bytes = 0;
  bool stopping = false;  // no more work comes
  bool dropping = false;  // what is queued is dropped
  std::atomic<bool> failed{false};
  std::atomic<std::uint64_t> encoded_count{0};

  // The encoding thread's side.
  bool opened = false;       // the container and the encoders are set up
  KeptFrame kept;            // the picture of the frame sent last
  bool gif_pending = false;  // a GIF frame waits for the next one to know its delay

  // Sends the sound gathered since the last frame, in one piece: the encoding thread wakes once
  // a frame, or once a run of sound, rather than for every few samples the card renders.
  void QueueSamples() {
    if (samples.empty()) return;
    std::unique_ptr<Work> work = Spare();
    work->frame = false;
    work->samples.swap(samples);
    samples.clear();
    Queue(std::move(work));
  }

  std::unique_ptr<Work> Spare() {
    std::lock_guard<std::mutex> hold(lock);
    if (spare.empty()) return std::make_unique<Work>();
    std::unique_ptr<Work> work = std::move(spare.back());
    spare.pop_back();
    return work;
  }

  void Queue(std::unique_ptr<Work> work) {
    std::unique_lock<std::mutex> hold(lock);
    const std::size_t bytes = work->bytes();
    room_came.wait(hold, [&] {
      return queue.empty() || queued_bytes + bytes <= kQueueBytes || failed.load(std::memory_order_relaxed);
    });
    if (failed.load(std::memory_order_relaxed)) {
      spare.push_back(std::move(work));
      return;
    }
    queued_bytes += bytes;
    queue.push_back(std::move(work));
    work_came.notify_one();
  }

  // Ends the encoding thread once the queue is empty, or at once with `abandon`.
  void Stop(bool abandon) {
    if (!worker.joinable()) return;
    {
      std::lock_guard<std::mutex> hold(lock);
      stopping = true;
      dropping = dropping || abandon;
    }
    work_came.notify_one();
    worker.join();
  }

  // The encoding thread: each piece of work in turn, until told to stop with none left.
  void Run() {
    for (;;) {
      std::unique_ptr<Work> work;
      {
        std::unique_lock<std::mutex> hold(lock);
        work_came.wait(hold, [&] { return !queue.empty() || stopping; });
        if (queue.empty() || dropping) return;
        work = std::move(queue.front());
        queue.pop_front();
        queued_bytes -= work->bytes();
      }
      room_came.notify_one();
      if (!status.failed) {
        if (work->frame) {
          work->Apply(kept);
          Encode(kept);
        } else if (audio) {
          audio->Samples(work->samples);
        }
      }
      std::lock_guard<std::mutex> hold(lock);
      if (status.failed) {
        // Nothing more is encoded: the machine stops queueing and never waits for room.
        failed.store(true, std::memory_order_release);
        room_came.notify_all();
      }
      spare.push_back(std::move(work));
    }
  }

  void Encode(const KeptFrame& frame) {
    if (!opened) {
      if (!Open(frame.picture().width, frame.picture().height)) return;
      opened = true;
    }
    const Nanos now = frame.time();
    if (format != RecordFormat::kGif) {
      if (video->Draw(frame, &frame.rows_changed())) {
        video->Stamp(VideoPts(now));
        video->Send();
        encoded_count.store(video->encoded(), std::memory_order_relaxed);
      }
      return;
    }
    // A GIF frame goes out when the next one shows when it ends; one that would last less than
    // kGifMinDelay gives way to the next, which takes its start.
    const std::int64_t pts = Hundredths(now, start);
    if (gif_pending && pts - video->last_pts() >= kGifMinDelay) {
      if (!video->Send()) return;
      encoded_count.store(video->encoded(), std::memory_order_relaxed);
      gif_pending = false;
    }
    if (!video->Draw(frame)) return;
    if (!gif_pending) {
      video->Stamp(pts);
      gif_pending = true;
    }
  }

  // Drains the encoders and completes the container, once the encoding thread is done.
  bool Complete(Nanos end) {
    if (status.failed || !opened) return false;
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
    encoded_count.store(video->encoded(), std::memory_order_relaxed);
    if (status.failed) return false;
    return container.Finish();
  }

  std::int64_t VideoPts(Nanos now) const {
    return av_rescale_q(now - start, AVRational{1, 1'000'000'000}, kVideoTimeBase);
  }

  // Sets up the container and the encoders for a first picture of `width` x `height`, and
  // writes the container's header.
  bool Open(int width, int height) {
    // What goes wrong is said once, in the run's own words; the libraries' chatter stays out.
    av_log_set_level(AV_LOG_QUIET);
    if (!container.Open(format)) return false;
    video.emplace(format, container, status);
    if (!video->Open(RecordPictureSize(format, width, height))) return false;
    if (CodecsOf(format).audio != nullptr) {
      audio.emplace(format, container, status);
      if (!audio->Open(sample_rate)) return false;
    }
    return container.WriteHeader();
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
