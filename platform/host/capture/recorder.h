// Recordings of what a run presents, with its sound, as a video file (--record=FILE), through
// FFmpeg's libraries in the recording module, loaded on the first recording (record_loader.h);
// the file's extension chooses the format:
//
//   .mp4, .mkv  H.264 picture, AAC sound
//   .webm       VP9 picture, Opus sound
//   .gif        an animated GIF, without sound
//
// The picture is the one a snapshot of the frame holds (the presented frame's picture,
// presented_frame.h), shown at 4:3 as a monitor shows it: enlarged by whole multiples of each
// side, nearest neighbour, to the largest size that fits 1440x1080, then smoothed the last
// fraction of the way to 1440x1080, so that every stroke comes out equally thick. A GIF keeps the
// machine's own palette (the 16 text colours, or the DAC's 256 in mode 13h) at a size of whole
// multiples only: 720x400 for text, 640x400 for mode 13h, after the mode of its first frame
// (video_encoder.h).
//
// Timing is the machine's: a recording starts at the first frame presented after it began, and
// each frame lasts until the next one that looks different (the presented frame says whether it
// changed: frames that look the same are not encoded again; the frame before lasts longer), with
// timestamps from machine time, exact for every frame (the video formats count in ninths of a VGA
// line). The stream gives the machine's frame rate, one frame a vertical retrace (about 70.09 a
// second), as its frame rate. The sound is the sound card's samples from that first frame on, so
// picture and sound stay in step over any length (audio_encoder.h). A GIF counts in hundredths of
// a second: a frame starts at its time rounded to the hundredth, so the rounding never adds up,
// and frames closer than two hundredths (which viewers would slow down) give way to the one after
// them.
//
// The container goes to an OutputFile (output_file.h), seeking back only where the file can be
// rewritten (to a pipe an MP4 is written in fragments). An MP4 file gets its index before the
// media data: at the end the data is read back and moved up to make room for it. The trailer (and
// that index) is written only when all went well, and nothing more is written after a failed
// read or write, so a recording that failed never looks complete (record_container.h).
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "platform/host/capture/output_file.h"
#include "platform/host/capture/record_format.h"
#include "platform/host/capture/record_module.h"
#include "platform/host/picture/presented_frame.h"
#include "platform/hw/sound_card.h"
#include "platform/scheduler.h"

namespace vpc::host {

class Recorder {
 public:
  Recorder();
  ~Recorder();
  Recorder(const Recorder&) = delete;
  Recorder& operator=(const Recorder&) = delete;

  // Opens the file at `path` (checked by CheckOutputs before), leaving what it holds. False with
  // the system's reason in `error`, or why the recording module cannot be loaded.
  bool Open(const std::string& path, std::string& error);
  // The recording starts: the file is emptied; the encoders start with the first frame. False
  // with the reason in `error`.
  bool Begin(int sample_rate, std::string& error);
  // A presented frame. Whether it changed since the frame presented before it (frame.changed())
  // decides whether it is encoded; where that is unknown it is. The first frame always is.
  void Frame(const PresentedFrame& frame);
  // The sound card's samples, as they are rendered; those before the first frame are left out.
  void Samples(std::span<const std::int16_t> interleaved_stereo);
  // Ends the recording at machine time `end`: the encoders are drained and the container
  // completed. False when something went wrong on the way (error()); the file is then left
  // without its trailer. The file stays open for its owner.
  bool Finish(Nanos end);
  // Drops the encoders without completing anything.
  void Abandon();

  bool recording() const;
  OutputFile& file() { return file_; }
  const OutputFile& file() const { return file_; }
  // "PATH: what went wrong"; empty while all is well.
  const std::string& error() const;
  // Frames encoded so far (frames that looked like the one before are not).
  std::uint64_t frames_encoded() const;

 private:
  OutputFile file_;
  std::unique_ptr<RecordEncoding> state_;  // while recording
  std::string error_;             // of the last recording
  std::uint64_t encoded_ = 0;
};

}  // namespace vpc::host
