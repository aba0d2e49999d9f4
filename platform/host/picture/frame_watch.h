// Whether the picture on the VGA still looks as it did at the frame last looked at.
//
// A viewer at rest changes a few cells a second; the host (PresentedFrames, presented_frame.h)
// asks this once a frame, and the pictures are drawn and shown only when it says so, which
// costs next to nothing between those changes.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "platform/hw/vga.h"

namespace vpc::host {

class FrameWatch {
 public:
  // True when presented frame `frame` (its blink phases included) would look different from
  // the frame this last answered true for, or when there was none; the screen as it stands is
  // remembered either way.
  //
  // What counts: the mode and its geometry, the visible text cells or pixels, the character
  // generator, the DAC and the attribute palette; the character blink phase only while a
  // visible cell blinks, and the cursor only while it is shown.
  bool Changed(const Vga& vga, std::uint64_t frame);

  // The next Changed answers true (what it remembers is not the frame before).
  void Invalidate() { valid_ = false; }

 private:
  struct Geometry {
    std::uint8_t mode = 0;
    int columns = 0, rows = 0, char_height = 0;
    bool blink_enabled = false;
    bool blink_on = false;
    bool cursor_shown = false;
    std::uint8_t cursor_row = 0, cursor_column = 0, cursor_start = 0, cursor_end = 0;
    friend bool operator==(const Geometry&, const Geometry&) = default;
  };

  bool valid_ = false;
  Geometry geometry_;
  std::vector<std::uint8_t> cells_;  // the visible text cells, or the visible pixels
  std::vector<std::uint8_t> font_;
  std::array<Rgb6, 256> dac_{};
  std::array<std::uint8_t, 16> palette_{};
};

}  // namespace vpc::host
