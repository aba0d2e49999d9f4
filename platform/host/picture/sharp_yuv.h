// Sharp enlarging into YUV 4:2:0 (BT.709, limited range): the picture a video recording encodes
// (video_encoder.h), made straight from the machine's RGB picture.
//
// Each colour is converted once, at the machine's size: the picture has at most 256 colours (16
// in text mode), so a small table keyed by the colour does the work of a conversion per pixel.
// The planes are then enlarged sharp as SharpTaps tells, both ways (whole multiples by copying,
// the last fraction mixed only where two enlarged pixels meet), and each chroma sample is the
// mean of the four luma positions it covers. Only the rows of the picture that differ from the
// one converted before are converted and enlarged again: the planes keep the rest.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "platform/host/picture/rasterizer.h"
#include "platform/host/picture/sharp_scaler.h"

namespace vpc::host {

// A colour as BT.709 limited-range Y, U (Cb) and V (Cr).
struct Yuv8 {
  std::uint8_t y = 0, u = 0, v = 0;
  friend bool operator==(const Yuv8&, const Yuv8&) = default;
};
Yuv8 Bt709(std::uint8_t r, std::uint8_t g, std::uint8_t b);

class SharpYuv {
 public:
  // Three planes of a `width` x `height` picture (both even): luma, then the two chroma planes
  // of half its width and height.
  struct Planes {
    std::uint8_t* y = nullptr;
    std::uint8_t* u = nullptr;
    std::uint8_t* v = nullptr;
    int y_stride = 0, u_stride = 0, v_stride = 0;
  };

  // Draws `image` enlarged to `width` x `height` into `out`. Where the planes hold what the last
  // call drew (same sizes, `out` unchanged since), only the rows showing rows of `image` that
  // changed are drawn; `whole` draws every row. `rows_changed` (a flag a row of `image`), where
  // the caller knows them, says which rows changed since the last call, else they are found out.
  // Returns the number of target luma rows drawn.
  int Draw(const Image& image, int width, int height, const Planes& out, bool whole,
           const std::uint8_t* rows_changed = nullptr);

 private:
  Yuv8 Colour(const std::uint8_t* rgb);
  // Converts and enlarges across source row `row`.
  void Across(const std::uint8_t* rgb, int row);

  int source_width_ = 0, source_height_ = 0, width_ = 0, height_ = 0;
  std::vector<SharpTap> columns_, rows_;
  std::vector<std::uint8_t> last_;  // the source picture drawn last, to find the rows that changed
  bool last_kept_ = false;          // last_ holds it (not when the caller said what changed)
  std::vector<std::uint8_t> dirty_;  // a flag a source row
  // Source rows enlarged across, scaled by 256: luma at the target's width, chroma at half.
  std::vector<std::uint16_t> luma_, cb_, cr_;
  std::vector<std::uint8_t> native_;  // one source row converted: its Y, then U, then V
  // Across: the source pixels each target column shows, and the second one's share of 256.
  std::vector<std::uint32_t> first_, second_, weights_;
  bool columns_whole_ = false;  // no column mixes two (whole multiples across)
  // Colours converted so far, keyed by 0x01RRGGBB (0: empty), open addressing.
  static constexpr std::size_t kSlots = 1024;
  std::array<std::uint32_t, kSlots> keys_{};
  std::array<Yuv8, kSlots> values_{};
};

}  // namespace vpc::host
