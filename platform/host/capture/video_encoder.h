// The picture of a recording (recorder.h): each frame's picture made ready for its encoder, and
// the encoder, through libavcodec.
//
// For the video formats (H.264 in .mp4 and .mkv, VP9 in .webm) the picture is converted to
// BT.709 YUV 4:2:0 and enlarged sharp to 1440x1080 in one step (SharpYuv, picture/sharp_yuv.h):
// by whole multiples of each side, then smoothed the last fraction of the way, so that only the
// rows and columns where two enlarged pixels meet are mixed. Only the rows that changed since
// the frame before are drawn again. A GIF keeps the machine's own palette (the 16 text colours, or the
// DAC's 256 in mode 13h), each pixel its index in it, enlarged by whole multiples only.
//
// Time counts in ninths of a VGA line for the video formats, in hundredths of a second for a GIF.
#pragma once

#include <cstdint>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include "platform/host/capture/record_container.h"
#include "platform/host/capture/record_format.h"
#include "platform/host/capture/record_status.h"
#include "platform/host/capture/record_module.h"
#include "platform/host/picture/sharp_yuv.h"

namespace vpc::host {

// The machine presents a frame at the start of every vertical retrace, in text mode and mode 13h
// alike: a 28.322 MHz dot clock, 900 dots a line, 449 lines a frame, about 70.09 frames a second.
// The video formats count time in ninths of a line (1/283220 s), so that the start of every
// line, and with it every presented frame, has an exact timestamp (a frame is 4041 of them).
inline constexpr std::int64_t kDotClockHz = 28'322'000;
inline constexpr std::int64_t kDotsPerLine = 900;
inline constexpr std::int64_t kLinesPerFrame = 449;
inline constexpr std::int64_t kTicksPerLine = 9;
inline constexpr std::int64_t kTicksPerSecond = kDotClockHz * kTicksPerLine / kDotsPerLine;
static_assert(kDotClockHz * kTicksPerLine % kDotsPerLine == 0);
inline constexpr std::int64_t kTicksPerFrame = kTicksPerLine * kLinesPerFrame;
inline constexpr AVRational kVideoTimeBase{1, static_cast<int>(kTicksPerSecond)};
inline constexpr AVRational kFrameRate{static_cast<int>(kTicksPerSecond), static_cast<int>(kTicksPerFrame)};
// A GIF counts in hundredths of a second.
inline constexpr AVRational kHundredths{1, 100};

class VideoEncoder {
 public:
  VideoEncoder(RecordFormat format, RecordContainer& container, RecordStatus& status)
      : format_(format), container_(container), status_(status) {}
  ~VideoEncoder();
  VideoEncoder(const VideoEncoder&) = delete;
  VideoEncoder& operator=(const VideoEncoder&) = delete;

  // Starts the encoder for pictures of `size` and adds its stream to the container. False after
  // a failure (status).
  bool Open(RecordSize size);
  // The frame's picture, ready to be encoded. `rows_changed` (a flag a row of the picture), where
  // given, says which rows differ from the picture drawn before.
  bool Draw(const RecordFrame& frame, const std::vector<std::uint8_t>* rows_changed = nullptr);
  // The picture drawn shows from `pts` on (in the encoder's time base).
  void Stamp(std::int64_t pts);
  // Encodes the picture drawn, at the time it was stamped with.
  bool Send();
  // Drains the encoder: the last frame lasts until `end_pts` where that is later.
  bool Drain(std::int64_t end_pts = -1);

  std::int64_t last_pts() const { return last_pts_; }
  std::uint64_t encoded() const { return encoded_; }

 private:
  void DrawIndexed(const RecordFrame& frame);

  RecordFormat format_;
  RecordContainer& container_;
  RecordStatus& status_;
  AVCodecContext* codec_ = nullptr;
  AVStream* stream_ = nullptr;
  AVFrame* picture_ = nullptr;
  SharpYuv yuv_;                            // the video formats' picture
  const std::uint8_t* drawn_into_ = nullptr;  // the luma plane it was drawn into last
  std::vector<std::uint8_t> enlarged_;        // a GIF's indices
  std::int64_t last_pts_ = -1;          // of the last frame stamped
  std::uint64_t encoded_ = 0;
};

}  // namespace vpc::host
