#include "platform/host/capture/record_container.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

extern "C" {
#include <libavutil/opt.h>
}

namespace vpc::host {
namespace {

constexpr int kIoBufferSize = 1 << 16;

}  // namespace

RecordContainer::~RecordContainer() {
  av_packet_free(&packet_);
  if (mux_ != nullptr) avformat_free_context(mux_);
  if (io_ != nullptr) av_freep(&io_->buffer);
  avio_context_free(&io_);
  if (read_fd_ >= 0) ::close(read_fd_);
}

bool RecordContainer::Open(RecordFormat format) {
  format_ = format;
  if (int code = avformat_alloc_output_context2(&mux_, nullptr, CodecsOf(format).muxer, nullptr); code < 0) {
    return status_.Failed("cannot set up the container", code);
  }
  const bool seekable = status_.file.rewritable();
  auto* buffer = static_cast<unsigned char*>(av_malloc(kIoBufferSize));
  io_ = avio_alloc_context(buffer, kIoBufferSize, 1, this, nullptr, &Write, seekable ? &Seek : nullptr);
  if (io_ == nullptr) {
    av_free(buffer);
    return status_.Failed("cannot set up the container", AVERROR(ENOMEM));
  }
  io_->seekable = seekable ? AVIO_SEEKABLE_NORMAL : 0;
  mux_->pb = io_;
  mux_->flags |= AVFMT_FLAG_CUSTOM_IO;
  packet_ = av_packet_alloc();
  return true;
}

AVStream* RecordContainer::AddStream(const AVCodecContext* encoder) {
  AVStream* stream = avformat_new_stream(mux_, nullptr);
  if (stream == nullptr) {
    status_.Failed("cannot set up the container", AVERROR(ENOMEM));
    return nullptr;
  }
  stream->time_base = encoder->time_base;
  if (int code = avcodec_parameters_from_context(stream->codecpar, encoder); code < 0) {
    status_.Failed("cannot set up the container", code);
    return nullptr;
  }
  return stream;
}

bool RecordContainer::WriteHeader() {
  AVDictionary* options = nullptr;
  if (format_ == RecordFormat::kMp4 && io_->seekable != 0) {
    // The index goes before the media data, where a player that reads the file as it comes
    // finds it first: the muxer moves the data up at the end to make room.
    read_fd_ = OpenForReading();
    if (read_fd_ >= 0) {
      mux_->opaque = this;
      mux_->io_open = &OpenReadBack;
      mux_->io_close2 = &CloseReadBack;
      av_dict_set(&options, "movflags", "faststart", 0);
    }
  } else if (format_ == RecordFormat::kMp4) {
    // To a pipe an MP4 cannot go back for its index: it goes in fragments, each with its own.
    av_dict_set(&options, "movflags", "frag_keyframe+empty_moov+default_base_moof", 0);
  }
  const int code = avformat_write_header(mux_, &options);
  av_dict_free(&options);
  if (code < 0) return status_.Failed("cannot write the header", code);
  return true;
}

bool RecordContainer::Encode(AVCodecContext* encoder, AVStream* stream, AVFrame* frame, std::int64_t last_pts,
                             std::int64_t end_pts) {
  if (int code = avcodec_send_frame(encoder, frame); code < 0) return status_.Failed("cannot encode", code);
  for (;;) {
    const int code = avcodec_receive_packet(encoder, packet_);
    if (code == AVERROR(EAGAIN) || code == AVERROR_EOF) return true;
    if (code < 0) return status_.Failed("cannot encode", code);
    if (frame == nullptr && packet_->pts == last_pts && end_pts > last_pts) packet_->duration = end_pts - last_pts;
    av_packet_rescale_ts(packet_, encoder->time_base, stream->time_base);
    packet_->stream_index = stream->index;
    if (int written = av_interleaved_write_frame(mux_, packet_); written < 0) {
      return status_.Failed("cannot write", written);
    }
  }
}

void RecordContainer::SetFinalDelay(std::int64_t hundredths) {
  av_opt_set_int(mux_->priv_data, "final_delay", hundredths, 0);
}

bool RecordContainer::Finish() {
  if (int code = av_write_trailer(mux_); code < 0) return status_.Failed("cannot write the trailer", code);
  avio_flush(io_);
  if (io_->error < 0) return status_.Failed("cannot write", io_->error);
  return true;
}

int RecordContainer::Write(void* opaque, std::uint8_t* bytes, int size) {
  auto* container = static_cast<RecordContainer*>(opaque);
  RecordStatus& status = container->status_;
  // After a failed read or write nothing more goes to the file: above all not an index that
  // would make what is there look whole.
  if (status.io_errno != 0) return AVERROR(status.io_errno);
  std::FILE* file = status.file.get();
  if (std::fwrite(bytes, 1, static_cast<std::size_t>(size), file) != static_cast<std::size_t>(size)) {
    status.io_errno = errno != 0 ? errno : EIO;
    return AVERROR(status.io_errno);
  }
  return size;
}

std::int64_t RecordContainer::Seek(void* opaque, std::int64_t offset, int whence) {
  RecordStatus& status = static_cast<RecordContainer*>(opaque)->status_;
  std::FILE* file = status.file.get();
  // The bytes still buffered go out first; when they cannot, or the seek fails, what would be
  // written next would land in the wrong place: nothing more is written.
  auto fail = [&status] {
    if (status.io_errno == 0) status.io_errno = errno != 0 ? errno : EIO;
    return AVERROR(status.io_errno);
  };
  if (status.io_errno != 0) return AVERROR(status.io_errno);
  if (std::fflush(file) != 0) return fail();
  if ((whence & AVSEEK_SIZE) != 0) {
    struct stat info {};
    if (::fstat(::fileno(file), &info) != 0) return fail();
    return info.st_size;
  }
  if (::fseeko(file, offset, whence & ~AVSEEK_FORCE) != 0) return fail();
  return ::ftello(file);
}

// A second descriptor of the file, for reading it back; -1 when the file cannot be read (it then
// keeps its index at the end).
int RecordContainer::OpenForReading() const {
  const int fd = ::open(status_.file.path().c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  struct stat written {
  }, read{};
  if (::fstat(::fileno(status_.file.get()), &written) != 0 || ::fstat(fd, &read) != 0 ||
      written.st_dev != read.st_dev || written.st_ino != read.st_ino) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// The muxer's call to open the file again, for reading, in its faststart pass.
int RecordContainer::OpenReadBack(AVFormatContext* mux, AVIOContext** pb, const char*, int flags, AVDictionary**) {
  auto* container = static_cast<RecordContainer*>(mux->opaque);
  RecordStatus& status = container->status_;
  if ((flags & AVIO_FLAG_WRITE) != 0 || container->read_fd_ < 0) return AVERROR(ENOSYS);
  // What was written so far, all of it in the file.
  struct stat info {};
  if (std::fflush(status.file.get()) != 0 || ::fstat(container->read_fd_, &info) != 0) {
    if (status.io_errno == 0) status.io_errno = errno != 0 ? errno : EIO;
    return AVERROR(status.io_errno);
  }
  container->read_at_ = 0;
  container->read_end_ = info.st_size;
  auto* buffer = static_cast<unsigned char*>(av_malloc(kIoBufferSize));
  *pb =
      buffer != nullptr ? avio_alloc_context(buffer, kIoBufferSize, 0, container, &Read, nullptr, &ReadSeek) : nullptr;
  if (*pb == nullptr) {
    av_free(buffer);
    return AVERROR(ENOMEM);
  }
  (*pb)->seekable = AVIO_SEEKABLE_NORMAL;
  return 0;
}

int RecordContainer::CloseReadBack(AVFormatContext*, AVIOContext* pb) {
  av_freep(&pb->buffer);
  avio_context_free(&pb);
  return 0;
}

int RecordContainer::Read(void* opaque, std::uint8_t* bytes, int size) {
  auto* container = static_cast<RecordContainer*>(opaque);
  RecordStatus& status = container->status_;
  if (status.io_errno != 0) return AVERROR(status.io_errno);
  const ssize_t n = ::pread(container->read_fd_, bytes, static_cast<std::size_t>(size), container->read_at_);
  if (n < 0 || (n == 0 && container->read_at_ < container->read_end_)) {
    // A failed read, or a file shorter than what was written: the pass cannot be completed.
    status.io_errno = n < 0 && errno != 0 ? errno : EIO;
    return AVERROR(status.io_errno);
  }
  if (n == 0) return AVERROR_EOF;
  container->read_at_ += n;
  return static_cast<int>(n);
}

std::int64_t RecordContainer::ReadSeek(void* opaque, std::int64_t offset, int whence) {
  auto* container = static_cast<RecordContainer*>(opaque);
  switch (whence & ~AVSEEK_FORCE) {
    case AVSEEK_SIZE:
      return container->read_end_;
    case SEEK_SET:
      container->read_at_ = offset;
      break;
    case SEEK_CUR:
      container->read_at_ += offset;
      break;
    case SEEK_END:
      container->read_at_ = container->read_end_ + offset;
      break;
    default:
      return AVERROR(EINVAL);
  }
  return container->read_at_;
}

}  // namespace vpc::host
