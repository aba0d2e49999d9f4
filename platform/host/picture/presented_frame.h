// One presented frame as the host hands it on: the machine's screen at the start of a vertical
// retrace, whether it looks different from the frame before, and its RGB picture.
//
// The session makes one a frame (PresentedFrames) and gives the same one to the front end and to
// every output, so that a frame is drawn at most once however many want its picture:
// `picture()` rasterizes on first use (into a buffer kept from frame to frame, so nothing is
// allocated at rest) and hands out the same picture after that. A frame lives only for the
// Present call it is made in: whoever needs a picture later copies it.
//
// Whether a frame changed is found out once a frame, by one FrameWatch, and only while someone
// needs to know (a front end that shows pictures, a recording, the browser's page). The answer
// is about the frame just before: a consumer that leaves frames out (the session drops a frame
// for the front end when the next one is due already) keeps its own note of what changed since
// it last drew, and one that saw no frame before (a recording that has just started) takes its
// first frame as new.
#pragma once

#include <cstdint>
#include <optional>

#include "platform/host/picture/frame_watch.h"
#include "platform/host/picture/rasterizer.h"
#include "platform/hw/text_mode.h"
#include "platform/hw/vga.h"
#include "platform/scheduler.h"

namespace vpc::host {

class PresentedFrame {
 public:
  // Frame `number` of the machine whose screen is `vga`, presented at machine time `time`.
  // `changed`: it looks different from the frame presented before it (FrameWatch); unknown when
  // nobody asked for it to be found out. `store` holds the picture once drawn.
  PresentedFrame(const Vga& vga, std::uint64_t number, Nanos time, std::optional<bool> changed, Image& store)
      : vga_(vga), number_(number), time_(time), changed_(changed), store_(store) {}
  PresentedFrame(const PresentedFrame&) = delete;
  PresentedFrame& operator=(const PresentedFrame&) = delete;

  const Vga& vga() const { return vga_; }
  std::uint64_t number() const { return number_; }
  Nanos time() const { return time_; }
  // The blink phases of the frame: blinking characters and the cursor shown.
  bool blink_on() const { return CharacterBlinkOn(number_); }
  bool cursor_on() const { return CursorBlinkOn(number_); }

  // Whether it looks different from the frame before; nullopt where nobody asked for it.
  std::optional<bool> changed() const { return changed_; }

  // The frame as RGB pixels (RasterizeFrame), drawn on the first call.
  const Image& picture() const {
    if (!drawn_) {
      RasterizeFrame(vga_, number_, store_);
      drawn_ = true;
    }
    return store_;
  }
  bool picture_drawn() const { return drawn_; }

 private:
  const Vga& vga_;
  std::uint64_t number_;
  Nanos time_;
  std::optional<bool> changed_;
  Image& store_;
  mutable bool drawn_ = false;
};

// Makes the frames of one machine, one a presented frame: keeps the buffer their pictures are
// drawn into and the one FrameWatch that finds out whether they changed.
class PresentedFrames {
 public:
  // The frame `number` of `vga` at machine time `time`. With `watch`, whether it changed from
  // the frame made before is found out; a frame after one that was not watched counts as
  // changed, as the watch does not know the frame before.
  PresentedFrame Make(const Vga& vga, std::uint64_t number, Nanos time, bool watch) {
    std::optional<bool> changed;
    if (watch) {
      if (!watched_) watch_.Invalidate();
      changed = watch_.Changed(vga, number);
    }
    watched_ = watch;
    return PresentedFrame(vga, number, time, changed, picture_);
  }

 private:
  FrameWatch watch_;
  bool watched_ = false;  // the frame made last was watched
  Image picture_;
};

}  // namespace vpc::host
