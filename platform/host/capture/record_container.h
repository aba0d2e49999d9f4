// The container of a recording and the file it goes to (recorder.h), through libavformat.
//
// The container is written to an OutputFile (output_file.h) through the C library, seeking back
// only where the file can be rewritten. An MP4 file gets its index before the media data: the
// muxer writes it after the data, then reads the data back through a descriptor of its own and
// moves it up to make room. To a pipe an MP4 goes in fragments, each with its own index. After a
// failed read or write nothing more goes to the file, above all no trailer or index that would
// make what is there look whole.
#pragma once

#include <cstdint>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include "platform/host/capture/output_file.h"
#include "platform/host/capture/record_format.h"
#include "platform/host/capture/record_status.h"

namespace vpc::host {

class RecordContainer {
 public:
  // Writes to `status`'s file, which stays open for its owner; what goes wrong goes to `status`.
  explicit RecordContainer(RecordStatus& status) : status_(status) {}
  ~RecordContainer();
  RecordContainer(const RecordContainer&) = delete;
  RecordContainer& operator=(const RecordContainer&) = delete;

  // Sets up the muxer of `format`. False after a failure (status).
  bool Open(RecordFormat format);
  // Whether the encoders must leave their global headers to the container.
  bool global_header() const { return (mux_->oformat->flags & AVFMT_GLOBALHEADER) != 0; }
  // A new stream of what the opened `encoder` makes, in its time base; null after a failure.
  AVStream* AddStream(const AVCodecContext* encoder);
  // Writes the header, once every stream is there.
  bool WriteHeader();
  // Sends `frame` to `encoder` (none: the end, to drain it) and writes the packets that come out
  // to `stream`. Drained, the packet of the frame at `last_pts` lasts until `end_pts` where that
  // is later (in the encoder's time base).
  bool Encode(AVCodecContext* encoder, AVStream* stream, AVFrame* frame, std::int64_t last_pts = -1,
              std::int64_t end_pts = -1);
  // A GIF: how long its last frame shows, in hundredths of a second.
  void SetFinalDelay(std::int64_t hundredths);
  // Writes the trailer (and an MP4's index) and flushes what is buffered.
  bool Finish();

 private:
  static int Write(void* opaque, std::uint8_t* bytes, int size);
  static std::int64_t Seek(void* opaque, std::int64_t offset, int whence);
  static int Read(void* opaque, std::uint8_t* bytes, int size);
  static std::int64_t ReadSeek(void* opaque, std::int64_t offset, int whence);
  static int OpenReadBack(AVFormatContext* mux, AVIOContext** pb, const char* url, int flags, AVDictionary** options);
  static int CloseReadBack(AVFormatContext* mux, AVIOContext* pb);
  int OpenForReading() const;

  RecordStatus& status_;
  RecordFormat format_ = RecordFormat::kMp4;
  AVFormatContext* mux_ = nullptr;
  AVIOContext* io_ = nullptr;
  AVPacket* packet_ = nullptr;
  // The file read back for the faststart pass.
  int read_fd_ = -1;
  std::int64_t read_at_ = 0;
  std::int64_t read_end_ = 0;  // the file's length when the pass began
};

}  // namespace vpc::host
