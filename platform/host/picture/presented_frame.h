// One presented frame as the host hands it on: the machine's screen at the start of a vertical
// retrace, whether it looks different from the frame before, and its RGB picture.
//
// The session makes one a frame and gives the same one to the front end and to every output, so
// that a frame is drawn at most once however many want its picture: `picture()` rasterizes on
// first use (into a buffer the session keeps from frame to frame, so nothing is allocated at
// rest) and hands out the same picture after that. A frame lives only for the Present call it is
// made in: whoever needs a picture later copies it.
#pragma once

#include <cstdint>
#include <optional>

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

  // Whether it looks different from the frame before; nullopt where the session was not asked
  // to watch for changes.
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

}  // namespace vpc::host
