#include "platform/host/capture/recorder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libavutil/samplefmt.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include "platform/host/picture/frame_watch.h"
#include "platform/host/picture/rasterizer.h"
#include "platform/printable.h"

namespace vpc::host {
namespace {

struct FormatInfo {
  RecordFormat format;
  const char* extension;
  const char* muxer;
  const char* video;
  const char* audio;  // none for a GIF
};

constexpr FormatInfo kFormats[] = {
    {RecordFormat::kMp4, ".mp4", "mp4", "libx264", "aac"},
    {RecordFormat::kMkv, ".mkv", "matroska", "libx264", "aac"},
    {RecordFormat::kWebm, ".webm", "webm", "libvpx-vp9", "libopus"},
    {RecordFormat::kGif, ".gif", "gif", "gif", nullptr},
};

const FormatInfo& InfoOf(RecordFormat format) {
  for (const FormatInfo& info : kFormats) {
    if (info.format == format) return info;
  }
  return kFormats[0];
}

// The 4:3 picture of the video formats.
constexpr int kVideoWidth = 1440;
constexpr int kVideoHeight = 1080;
// The machine presents a frame at the start of every vertical retrace, in text mode and mode 13h
// alike: a 28.322 MHz dot clock, 900 dots a line, 449 lines a frame, about 70.09 frames a second.
// The video formats count time in ninths of a line (1/283220 s), so that the start of every
// line, and with it every presented frame, has an exact timestamp (a frame is 4041 of them).
constexpr std::int64_t kDotClockHz = 28'322'000;
constexpr std::int64_t kDotsPerLine = 900;
constexpr std::int64_t kLinesPerFrame = 449;
constexpr std::int64_t kTicksPerLine = 9;
constexpr std::int64_t kTicksPerSecond = kDotClockHz * kTicksPerLine / kDotsPerLine;
static_assert(kDotClockHz * kTicksPerLine % kDotsPerLine == 0);
constexpr std::int64_t kTicksPerFrame = kTicksPerLine * kLinesPerFrame;
constexpr AVRational kVideoTimeBase{1, static_cast<int>(kTicksPerSecond)};
constexpr AVRational kFrameRate{static_cast<int>(kTicksPerSecond), static_cast<int>(kTicksPerFrame)};
// A GIF counts in hundredths of a second.
constexpr AVRational kHundredths{1, 100};
// Frames of a GIF closer than this many hundredths would be slowed down by its viewers.
constexpr std::int64_t kGifMinDelay = 2;
constexpr int kIoBufferSize = 1 << 16;

std::string AvError(int code) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(code, text, sizeof text);
  return text;
}

bool EndsWith(std::string_view text, std::string_view end) {
  if (text.size() < end.size()) return false;
  return std::equal(end.begin(), end.end(), text.end() - static_cast<std::ptrdiff_t>(end.size()),
                    [](char a, char b) { return a == (b >= 'A' && b <= 'Z' ? b - 'A' + 'a' : b); });
}

// Enlarges `in` to `width` x `height`, each pixel of `Bytes` bytes copied as the nearest one:
// by whole multiples where the sizes allow.
template <int Bytes>
void EnlargeNearest(const std::uint8_t* in, int in_width, int in_height, int in_stride, std::uint8_t* out,
                    int width, int height, int out_stride) {
  std::vector<int> columns(static_cast<std::size_t>(width));
  for (int x = 0; x < width; ++x) columns[static_cast<std::size_t>(x)] = x * in_width / width * Bytes;
  int last_source = -1;
  const std::uint8_t* last_row = nullptr;
  for (int y = 0; y < height; ++y) {
    const int source = y * in_height / height;
    std::uint8_t* row = out + static_cast<std::ptrdiff_t>(y) * out_stride;
    if (source == last_source) {
      std::memcpy(row, last_row, static_cast<std::size_t>(width) * Bytes);
      continue;
    }
    const std::uint8_t* from = in + static_cast<std::ptrdiff_t>(source) * in_stride;
    for (int x = 0; x < width; ++x) {
      std::memcpy(row + static_cast<std::ptrdiff_t>(x) * Bytes, from + columns[static_cast<std::size_t>(x)], Bytes);
    }
    last_source = source;
    last_row = row;
  }
}

}  // namespace

std::optional<RecordFormat> RecordFormatOf(std::string_view path) {
  for (const FormatInfo& info : kFormats) {
    if (EndsWith(path, info.extension) && path.size() > std::strlen(info.extension) &&
        path[path.size() - std::strlen(info.extension) - 1] != '/') {
      return info.format;
    }
  }
  return std::nullopt;
}

std::string RecordProblem(std::string_view path) {
  const std::optional<RecordFormat> format = RecordFormatOf(path);
  if (!format) return "the name ends in none of .mp4, .mkv, .webm, .gif";
  const FormatInfo& info = InfoOf(*format);
  if (av_guess_format(info.muxer, nullptr, nullptr) == nullptr) {
    return std::string("the installed libavformat cannot write ") + info.muxer;
  }
  for (const char* encoder : {info.video, info.audio}) {
    if (encoder != nullptr && avcodec_find_encoder_by_name(encoder) == nullptr) {
      return std::string("the installed libavcodec has no ") + encoder + " encoder";
    }
  }
  return {};
}

RecordSize RecordPictureSize(RecordFormat format, int width, int height) {
  if (format != RecordFormat::kGif) return {kVideoWidth, kVideoHeight};
  // Whole multiples of each side up to 720x400: 720x400 for text, 640x400 for mode 13h.
  const int kx = std::max(1, kTextWidth / std::max(width, 1));
  const int ky = std::max(1, kTextHeight / std::max(height, 1));
  return {width * kx, height * ky};
}

struct Recorder::State {
  RecordFormat format = RecordFormat::kMp4;
  OutputFile* file = nullptr;
  int sample_rate = 48000;
  std::string error;
  bool failed = false;
  int io_errno = 0;  // why the file could not be written (or read back)

  AVIOContext* io = nullptr;
  // An MP4 file gets its index at the front at the end: the muxer writes it after the media data,
  // then reads the data back through `read_fd` to move it up (the faststart pass).
  int read_fd = -1;
  std::int64_t read_at = 0;
  std::int64_t read_end = 0;  // the file's length when the pass began
  AVFormatContext* mux = nullptr;
  AVCodecContext* video = nullptr;
  AVCodecContext* audio = nullptr;
  AVStream* video_stream = nullptr;
  AVStream* audio_stream = nullptr;
  SwsContext* scaler = nullptr;
  int scaler_width = 0;
  int scaler_height = 0;
  SwrContext* resampler = nullptr;
  AVAudioFifo* fifo = nullptr;
  AVFrame* picture = nullptr;
  AVFrame* sound = nullptr;
  AVPacket* packet = nullptr;
  std::vector<std::uint8_t*> converted;  // the resampler's output planes
  int converted_capacity = 0;

  bool started = false;  // the first frame has come and the encoders run
  Nanos start = 0;
  std::int64_t last_pts = -1;  // of the last frame encoded, in the encoder's time base
  std::int64_t end_pts = -1;   // while draining: where the last frame ends
  Nanos last_shown = 0;        // the last frame presented, encoded or not
  std::int64_t samples_sent = 0;
  std::uint64_t encoded = 0;
  bool gif_pending = false;  // a GIF frame waits for the next one to know its delay
  FrameWatch watch;
  Image native;
  std::vector<std::uint8_t> enlarged;

  ~State() { Free(); }

  void Fail(const std::string& what) {
    if (!failed) error = Printable(file->path()) + ": " + what;
    failed = true;
  }
  bool Failed(const char* what, int code) {
    if (io_errno != 0) {
      Fail(std::string("write failed: ") + std::strerror(io_errno));
    } else {
      Fail(std::string(what) + ": " + AvError(code));
    }
    return false;
  }

  void Free() {
    sws_freeContext(scaler);
    scaler = nullptr;
    swr_free(&resampler);
    if (fifo != nullptr) av_audio_fifo_free(fifo);
    fifo = nullptr;
    if (!converted.empty()) av_freep(&converted[0]);
    converted.clear();
    av_frame_free(&picture);
    av_frame_free(&sound);
    av_packet_free(&packet);
    avcodec_free_context(&video);
    avcodec_free_context(&audio);
    if (mux != nullptr) avformat_free_context(mux);
    mux = nullptr;
    if (io != nullptr) av_freep(&io->buffer);
    avio_context_free(&io);
    if (read_fd >= 0) ::close(read_fd);
    read_fd = -1;
  }

  static int Write(void* opaque, std::uint8_t* bytes, int size) {
    auto* state = static_cast<State*>(opaque);
    // After a failed read or write nothing more goes to the file: above all not an index that
    // would make what is there look whole.
    if (state->io_errno != 0) return AVERROR(state->io_errno);
    std::FILE* file = state->file->get();
    if (std::fwrite(bytes, 1, static_cast<std::size_t>(size), file) != static_cast<std::size_t>(size)) {
      state->io_errno = errno != 0 ? errno : EIO;
      return AVERROR(state->io_errno);
    }
    return size;
  }

  // The file read back for the faststart pass, through a descriptor of its own.
  static int Read(void* opaque, std::uint8_t* bytes, int size) {
    auto* state = static_cast<State*>(opaque);
    if (state->io_errno != 0) return AVERROR(state->io_errno);
    const ssize_t n = ::pread(state->read_fd, bytes, static_cast<std::size_t>(size), state->read_at);
    if (n < 0 || (n == 0 && state->read_at < state->read_end)) {
      // A failed read, or a file shorter than what was written: the pass cannot be completed.
      state->io_errno = n < 0 && errno != 0 ? errno : EIO;
      return AVERROR(state->io_errno);
    }
    if (n == 0) return AVERROR_EOF;
    state->read_at += n;
    return static_cast<int>(n);
  }

  static std::int64_t ReadSeek(void* opaque, std::int64_t offset, int whence) {
    auto* state = static_cast<State*>(opaque);
    switch (whence & ~AVSEEK_FORCE) {
      case AVSEEK_SIZE:
        return state->read_end;
      case SEEK_SET:
        state->read_at = offset;
        break;
      case SEEK_CUR:
        state->read_at += offset;
        break;
      case SEEK_END:
        state->read_at = state->read_end + offset;
        break;
      default:
        return AVERROR(EINVAL);
    }
    return state->read_at;
  }

  // The muxer's call to open the file again, for reading, in its faststart pass.
  static int OpenReadBack(AVFormatContext* mux, AVIOContext** pb, const char*, int flags, AVDictionary**) {
    auto* state = static_cast<State*>(mux->opaque);
    if ((flags & AVIO_FLAG_WRITE) != 0 || state->read_fd < 0) return AVERROR(ENOSYS);
    // What was written so far, all of it in the file.
    struct stat info {};
    if (std::fflush(state->file->get()) != 0 || ::fstat(state->read_fd, &info) != 0) {
      if (state->io_errno == 0) state->io_errno = errno != 0 ? errno : EIO;
      return AVERROR(state->io_errno);
    }
    state->read_at = 0;
    state->read_end = info.st_size;
    auto* buffer = static_cast<unsigned char*>(av_malloc(kIoBufferSize));
    *pb = buffer != nullptr ? avio_alloc_context(buffer, kIoBufferSize, 0, state, &Read, nullptr, &ReadSeek) : nullptr;
    if (*pb == nullptr) {
      av_free(buffer);
      return AVERROR(ENOMEM);
    }
    (*pb)->seekable = AVIO_SEEKABLE_NORMAL;
    return 0;
  }

  static int CloseReadBack(AVFormatContext*, AVIOContext* pb) {
    av_freep(&pb->buffer);
    avio_context_free(&pb);
    return 0;
  }

  // A second descriptor of the file, for reading it back; -1 when the file cannot be read (it
  // then keeps its index at the end).
  int OpenForReading() const {
    const int fd = ::open(file->path().c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return -1;
    struct stat written {
    }, read{};
    if (::fstat(::fileno(file->get()), &written) != 0 || ::fstat(fd, &read) != 0 || written.st_dev != read.st_dev ||
        written.st_ino != read.st_ino) {
      ::close(fd);
      return -1;
    }
    return fd;
  }

  static std::int64_t Seek(void* opaque, std::int64_t offset, int whence) {
    auto* state = static_cast<State*>(opaque);
    std::FILE* file = state->file->get();
    // The bytes still buffered go out first; when they cannot, or the seek fails, what would be
    // written next would land in the wrong place: nothing more is written.
    auto fail = [state] {
      if (state->io_errno == 0) state->io_errno = errno != 0 ? errno : EIO;
      return AVERROR(state->io_errno);
    };
    if (state->io_errno != 0) return AVERROR(state->io_errno);
    if (std::fflush(file) != 0) return fail();
    if ((whence & AVSEEK_SIZE) != 0) {
      struct stat info {};
      if (::fstat(::fileno(file), &info) != 0) return fail();
      return info.st_size;
    }
    if (::fseeko(file, offset, whence & ~AVSEEK_FORCE) != 0) return fail();
    return ::ftello(file);
  }

  // Sets up the container and the encoders for a first picture of `width` x `height`, and writes
  // the container's header.
  bool Start(int width, int height) {
    // What goes wrong is said once, in the run's own words; the libraries' chatter stays out.
    av_log_set_level(AV_LOG_QUIET);
    const FormatInfo& info = InfoOf(format);
    if (int code = avformat_alloc_output_context2(&mux, nullptr, info.muxer, nullptr); code < 0) {
      return Failed("cannot set up the container", code);
    }
    const bool seekable = file->rewritable();
    auto* buffer = static_cast<unsigned char*>(av_malloc(kIoBufferSize));
    io = avio_alloc_context(buffer, kIoBufferSize, 1, this, nullptr, &Write, seekable ? &Seek : nullptr);
    if (io == nullptr) {
      av_free(buffer);
      return Failed("cannot set up the container", AVERROR(ENOMEM));
    }
    io->seekable = seekable ? AVIO_SEEKABLE_NORMAL : 0;
    mux->pb = io;
    mux->flags |= AVFMT_FLAG_CUSTOM_IO;
    packet = av_packet_alloc();
    if (!OpenVideo(info, RecordPictureSize(format, width, height))) return false;
    if (info.audio != nullptr && !OpenAudio(info)) return false;

    AVDictionary* options = nullptr;
    if (format == RecordFormat::kMp4 && seekable) {
      // The index goes before the media data, where a player that reads the file as it comes
      // finds it first: the muxer moves the data up at the end to make room.
      read_fd = OpenForReading();
      if (read_fd >= 0) {
        mux->opaque = this;
        mux->io_open = &OpenReadBack;
        mux->io_close2 = &CloseReadBack;
        av_dict_set(&options, "movflags", "faststart", 0);
      }
    } else if (format == RecordFormat::kMp4) {
      // To a pipe an MP4 cannot go back for its index: it goes in fragments, each with its own.
      av_dict_set(&options, "movflags", "frag_keyframe+empty_moov+default_base_moof", 0);
    }
    const int code = avformat_write_header(mux, &options);
    av_dict_free(&options);
    if (code < 0) return Failed("cannot write the header", code);
    started = true;
    return true;
  }

  bool OpenVideo(const FormatInfo& info, RecordSize size) {
    const AVCodec* codec = avcodec_find_encoder_by_name(info.video);
    if (codec == nullptr) return Failed("no video encoder", AVERROR_ENCODER_NOT_FOUND);
    video = avcodec_alloc_context3(codec);
    video->width = size.width;
    video->height = size.height;
    video->framerate = kFrameRate;
    video->sample_aspect_ratio = AVRational{1, 1};
    if (format == RecordFormat::kGif) {
      video->pix_fmt = AV_PIX_FMT_PAL8;
      video->time_base = kHundredths;
    } else {
      video->pix_fmt = AV_PIX_FMT_YUV420P;
      video->time_base = kVideoTimeBase;
      video->color_range = AVCOL_RANGE_MPEG;
      video->colorspace = AVCOL_SPC_BT709;
      video->color_primaries = AVCOL_PRI_BT709;
      video->color_trc = AVCOL_TRC_BT709;
      // A keyframe every few seconds, and no frames out of order: a frame's packet is out as
      // soon as the encoder's look-ahead lets it go, in the order of the picture.
      video->gop_size = 300;
      video->max_b_frames = 0;
    }
    if (format == RecordFormat::kMp4 || format == RecordFormat::kMkv) {
      // Most frames differ from the one before in a few cells, and most of the picture is flat:
      // a fast preset loses little on such pictures.
      av_opt_set(video->priv_data, "preset", "superfast", 0);
      av_opt_set(video->priv_data, "crf", "20", 0);
      // The stream's timing information carries the machine's frame rate (the timestamps stay
      // the frames' own): without it a player would read one frame per tick of the time base.
      av_opt_set(video->priv_data, "x264-params", "force-cfr=1", 0);
    } else if (format == RecordFormat::kWebm) {
      av_opt_set(video->priv_data, "deadline", "realtime", 0);
      av_opt_set_int(video->priv_data, "cpu-used", 8, 0);
      av_opt_set_int(video->priv_data, "row-mt", 1, 0);
      av_opt_set_int(video->priv_data, "crf", 30, 0);
      av_opt_set_int(video->priv_data, "lag-in-frames", 0, 0);
      video->bit_rate = 0;
      video->thread_count = 2;
    }
    if ((mux->oformat->flags & AVFMT_GLOBALHEADER) != 0) video->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if (int code = avcodec_open2(video, codec, nullptr); code < 0) return Failed("cannot start the video encoder", code);
    video_stream = avformat_new_stream(mux, nullptr);
    if (video_stream == nullptr) return Failed("cannot set up the container", AVERROR(ENOMEM));
    video_stream->time_base = video->time_base;
    video_stream->avg_frame_rate = kFrameRate;
    video_stream->r_frame_rate = kFrameRate;
    if (int code = avcodec_parameters_from_context(video_stream->codecpar, video); code < 0) {
      return Failed("cannot set up the container", code);
    }
    picture = av_frame_alloc();
    picture->format = video->pix_fmt;
    picture->width = video->width;
    picture->height = video->height;
    if (int code = av_frame_get_buffer(picture, 0); code < 0) return Failed("out of memory", code);
    return true;
  }

  bool OpenAudio(const FormatInfo& info) {
    const AVCodec* codec = avcodec_find_encoder_by_name(info.audio);
    if (codec == nullptr) return Failed("no audio encoder", AVERROR_ENCODER_NOT_FOUND);
    audio = avcodec_alloc_context3(codec);
    // The card's rate where the encoder takes it, else the encoder's first.
    int rate = sample_rate;
    if (codec->supported_samplerates != nullptr) {
      rate = codec->supported_samplerates[0];
      for (const int* r = codec->supported_samplerates; *r != 0; ++r) {
        if (*r == sample_rate) rate = sample_rate;
      }
    }
    AVSampleFormat sample_format = codec->sample_fmts != nullptr ? codec->sample_fmts[0] : AV_SAMPLE_FMT_FLTP;
    audio->sample_fmt = sample_format;
    audio->sample_rate = rate;
    audio->time_base = AVRational{1, rate};
    av_channel_layout_default(&audio->ch_layout, 2);
    audio->bit_rate = format == RecordFormat::kWebm ? 128'000 : 160'000;
    if ((mux->oformat->flags & AVFMT_GLOBALHEADER) != 0) audio->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if (int code = avcodec_open2(audio, codec, nullptr); code < 0) return Failed("cannot start the audio encoder", code);
    audio_stream = avformat_new_stream(mux, nullptr);
    if (audio_stream == nullptr) return Failed("cannot set up the container", AVERROR(ENOMEM));
    audio_stream->time_base = audio->time_base;
    if (int code = avcodec_parameters_from_context(audio_stream->codecpar, audio); code < 0) {
      return Failed("cannot set up the container", code);
    }

    AVChannelLayout stereo{};
    av_channel_layout_default(&stereo, 2);
    if (int code = swr_alloc_set_opts2(&resampler, &audio->ch_layout, audio->sample_fmt, rate, &stereo,
                                       AV_SAMPLE_FMT_S16, sample_rate, 0, nullptr);
        code < 0 || swr_init(resampler) < 0) {
      return Failed("cannot set up the sound conversion", code < 0 ? code : AVERROR(EINVAL));
    }
    fifo = av_audio_fifo_alloc(audio->sample_fmt, 2, 4096);
    sound = av_frame_alloc();
    sound->format = audio->sample_fmt;
    sound->sample_rate = rate;
    av_channel_layout_copy(&sound->ch_layout, &audio->ch_layout);
    sound->nb_samples = FrameSize();
    if (fifo == nullptr || av_frame_get_buffer(sound, 0) < 0) return Failed("out of memory", AVERROR(ENOMEM));
    return true;
  }

  int FrameSize() const { return audio->frame_size > 0 ? audio->frame_size : 1024; }

  // Sends `frame` (nothing: the end) to `encoder` and muxes what comes out.
  bool Encode(AVCodecContext* encoder, AVStream* stream, AVFrame* frame) {
    if (int code = avcodec_send_frame(encoder, frame); code < 0) return Failed("cannot encode", code);
    for (;;) {
      const int code = avcodec_receive_packet(encoder, packet);
      if (code == AVERROR(EAGAIN) || code == AVERROR_EOF) return true;
      if (code < 0) return Failed("cannot encode", code);
      // The last frame lasts until the recording ends.
      if (encoder == video && frame == nullptr && packet->pts == last_pts && end_pts > last_pts) {
        packet->duration = end_pts - last_pts;
      }
      av_packet_rescale_ts(packet, encoder->time_base, stream->time_base);
      packet->stream_index = stream->index;
      if (int written = av_interleaved_write_frame(mux, packet); written < 0) return Failed("cannot write", written);
    }
  }

  bool EncodePicture(std::int64_t pts) {
    picture->pts = pts;
    last_pts = pts;
    ++encoded;
    return Encode(video, video_stream, picture);
  }

  // The frame's picture into `picture`: enlarged and converted for the video formats, as palette
  // indices for a GIF.
  bool Draw(const Vga& vga) {
    if (int code = av_frame_make_writable(picture); code < 0) return Failed("out of memory", code);
    if (format == RecordFormat::kGif) {
      DrawIndexed(vga);
      return true;
    }
    const int kx = std::max(1, kVideoWidth / native.width);
    const int ky = std::max(1, kVideoHeight / native.height);
    const int width = std::min(native.width * kx, kVideoWidth);
    const int height = std::min(native.height * ky, kVideoHeight);
    enlarged.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 3);
    EnlargeNearest<3>(native.rgb.data(), native.width, native.height, native.width * 3, enlarged.data(), width,
                      height, width * 3);
    if (scaler == nullptr || scaler_width != width || scaler_height != height) {
      sws_freeContext(scaler);
      // Bilinear over a picture already enlarged by whole multiples: only the rows and columns
      // where two pixels meet are mixed, so strokes stay sharp and equally thick.
      scaler = sws_getContext(width, height, AV_PIX_FMT_RGB24, kVideoWidth, kVideoHeight, AV_PIX_FMT_YUV420P,
                              SWS_BILINEAR, nullptr, nullptr, nullptr);
      if (scaler == nullptr) return Failed("cannot scale the picture", AVERROR(EINVAL));
      sws_setColorspaceDetails(scaler, sws_getCoefficients(SWS_CS_ITU709), 1, sws_getCoefficients(SWS_CS_ITU709), 0,
                               0, 1 << 16, 1 << 16);
      scaler_width = width;
      scaler_height = height;
    }
    const std::uint8_t* planes[1] = {enlarged.data()};
    const int strides[1] = {width * 3};
    sws_scale(scaler, planes, strides, 0, height, picture->data, picture->linesize);
    return true;
  }

  // The machine's palette and each pixel's index in it.
  void DrawIndexed(const Vga& vga) {
    auto* palette = reinterpret_cast<std::uint32_t*>(picture->data[1]);
    std::fill(palette, palette + 256, 0xFF000000u);
    std::size_t colours = 0;
    auto argb = [](Rgb8 c) { return 0xFF000000u | (std::uint32_t{c.r} << 16) | (std::uint32_t{c.g} << 8) | c.b; };
    if (vga.graphics_mode()) {
      for (const Rgb8 c : DacColours(vga)) palette[colours++] = argb(c);
    } else {
      for (const Rgb8 c : TextColours(vga)) palette[colours++] = argb(c);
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
    std::vector<std::uint8_t>& indices = enlarged;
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
    EnlargeNearest<1>(indices.data(), native.width, native.height, native.width, picture->data[0], picture->width,
                      picture->height, picture->linesize[0]);
  }

  std::int64_t VideoPts(Nanos now) const {
    return av_rescale_q(now - start, AVRational{1, 1'000'000'000}, kVideoTimeBase);
  }

  void Frame(const Vga& vga, std::uint64_t frame, Nanos now) {
    if (failed) return;
    if (started) last_shown = now;
    if (!watch.Changed(vga, frame)) return;  // looks as the last frame encoded: that one lasts on
    RasterizeFrame(vga, frame, native);
    if (!started) {
      if (!Start(native.width, native.height)) return;
      start = now;
      last_shown = now;
    }
    if (format != RecordFormat::kGif) {
      if (Draw(vga)) EncodePicture(VideoPts(now));
      return;
    }
    // A GIF frame goes out when the next one shows when it ends; one that would last less than
    // kGifMinDelay gives way to the next, which takes its start.
    const std::int64_t pts = (now - start + 5'000'000) / 10'000'000;
    if (gif_pending && pts - last_pts >= kGifMinDelay) {
      ++encoded;
      if (!Encode(video, video_stream, picture)) return;
      gif_pending = false;
    }
    if (!Draw(vga)) return;
    if (!gif_pending) {
      picture->pts = pts;
      last_pts = pts;
      gif_pending = true;
    }
  }

  void Samples(std::span<const std::int16_t> interleaved_stereo) {
    if (!started || failed || audio == nullptr) return;
    const int count = static_cast<int>(interleaved_stereo.size() / 2);
    const auto* in = reinterpret_cast<const std::uint8_t*>(interleaved_stereo.data());
    Convert(&in, count);
    SendSound(false);
  }

  // Converts `count` samples (none: what the resampler still holds) into the encoder's format.
  void Convert(const std::uint8_t** in, int count) {
    const int room = swr_get_out_samples(resampler, count);
    if (room > converted_capacity) {
      if (!converted.empty()) av_freep(&converted[0]);
      converted.assign(2, nullptr);
      if (av_samples_alloc(converted.data(), nullptr, 2, room, audio->sample_fmt, 0) < 0) {
        converted.clear();
        converted_capacity = 0;
        Fail("out of memory");
        return;
      }
      converted_capacity = room;
    }
    if (room <= 0) return;
    const int out = swr_convert(resampler, converted.data(), room, in, count);
    if (out < 0) {
      Failed("cannot convert the sound", out);
      return;
    }
    if (out > 0 && av_audio_fifo_write(fifo, reinterpret_cast<void**>(converted.data()), out) < out) {
      Fail("out of memory");
    }
  }

  // Encodes every whole frame of sound waiting; at the end the rest too.
  void SendSound(bool end) {
    const int size = FrameSize();
    while (!failed && (av_audio_fifo_size(fifo) >= size || (end && av_audio_fifo_size(fifo) > 0))) {
      if (av_frame_make_writable(sound) < 0) {
        Fail("out of memory");
        return;
      }
      const int n = std::min(size, av_audio_fifo_size(fifo));
      av_audio_fifo_read(fifo, reinterpret_cast<void**>(sound->data), n);
      const bool short_allowed = (audio->codec->capabilities &
                                  (AV_CODEC_CAP_SMALL_LAST_FRAME | AV_CODEC_CAP_VARIABLE_FRAME_SIZE)) != 0;
      if (n < size && !short_allowed) {
        av_samples_set_silence(sound->data, n, size - n, 2, audio->sample_fmt);
      }
      sound->nb_samples = n < size && short_allowed ? n : size;
      sound->pts = samples_sent;
      samples_sent += sound->nb_samples;
      Encode(audio, audio_stream, sound);
      sound->nb_samples = size;
    }
  }

  bool Finish(Nanos end) {
    if (failed) return false;
    if (!started) {
      Fail("no frame was presented while recording");
      return false;
    }
    if (audio != nullptr) {
      Convert(nullptr, 0);
      SendSound(true);
      if (!failed) Encode(audio, audio_stream, nullptr);
    }
    if (format == RecordFormat::kGif) {
      const std::int64_t end_cs = (end - start + 5'000'000) / 10'000'000;
      if (gif_pending) {
        ++encoded;
        Encode(video, video_stream, picture);
        // The last frame lasts until the recording ends.
        av_opt_set_int(mux->priv_data, "final_delay", std::max<std::int64_t>(end_cs - last_pts, kGifMinDelay), 0);
      }
      if (!failed) Encode(video, video_stream, nullptr);
    } else {
      // The last picture again at the last frame presented, where frames that looked the same
      // went by: a container that keeps no duration for its last frame still shows it to the end.
      if (VideoPts(last_shown) > last_pts && !EncodePicture(VideoPts(last_shown))) return false;
      end_pts = std::max(VideoPts(end), last_pts + 1);
      Encode(video, video_stream, nullptr);
    }
    if (failed) return false;
    if (int code = av_write_trailer(mux); code < 0) return Failed("cannot write the trailer", code);
    avio_flush(io);
    if (io->error < 0) return Failed("cannot write", io->error);
    return true;
  }
};

Recorder::Recorder() = default;
Recorder::~Recorder() = default;

bool Recorder::Open(const std::string& path, std::string& error) {
  state_.reset();
  error_.clear();
  encoded_ = 0;
  const std::optional<RecordFormat> format = RecordFormatOf(path);
  if (!format) {
    error = RecordProblem(path);
    return false;
  }
  if (!file_.Open(path, error)) return false;
  state_ = std::make_unique<State>();
  state_->format = *format;
  state_->file = &file_;
  return true;
}

bool Recorder::Begin(int sample_rate, std::string& error) {
  if (!state_) {
    error = "not open";
    return false;
  }
  std::string why;
  if (!file_.Empty(why)) {
    error = Printable(file_.path()) + ": " + why;
    return false;
  }
  state_->sample_rate = sample_rate;
  return true;
}

void Recorder::Frame(const Vga& vga, std::uint64_t frame, Nanos now) {
  if (state_) state_->Frame(vga, frame, now);
}

void Recorder::Samples(std::span<const std::int16_t> interleaved_stereo) {
  if (state_) state_->Samples(interleaved_stereo);
}

bool Recorder::Finish(Nanos end) {
  if (!state_) return true;
  const bool ok = state_->Finish(end);
  error_ = state_->error;
  encoded_ = state_->encoded;
  state_.reset();
  return ok;
}

void Recorder::Abandon() {
  if (state_) encoded_ = state_->encoded;
  state_.reset();
}

bool Recorder::recording() const { return state_ != nullptr; }

const std::string& Recorder::error() const { return state_ ? state_->error : error_; }

std::uint64_t Recorder::frames_encoded() const { return state_ ? state_->encoded : encoded_; }

}  // namespace vpc::host
