// Sharp enlarging: a picture enlarged to any size with every pixel as wide and as tall as every
// other, give or take a shade at its edges.
//
// Each pixel is first enlarged by the largest whole multiple that fits (SharpMultiple), a block
// of k x k, and that is stretched the rest of the way with linear filtering, so that only where
// two blocks meet are pixels mixed. At a whole multiple no pixel is mixed. The window draws its
// picture so at every size: through the graphics card (a texture enlarged by whole multiples,
// then filtered) or on the CPU (SharpScaler).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/host/picture/rasterizer.h"

namespace vpc::host {

// The whole multiple a picture `source` pixels wide (or tall) is enlarged by on its way to
// `target`: target / source, at least 1.
inline int SharpMultiple(int source, int target) { return source > 0 && target / source > 1 ? target / source : 1; }

// Enlarges `in` (`in_width` x `in_height` pixels of `Bytes` bytes, a row every `in_stride`
// bytes) to `width` x `height` into `out` (a row every `out_stride` bytes): each pixel the
// nearest one, so by whole multiples where the sizes are whole multiples: the first step of
// sharp enlarging on its own (a GIF's pictures of palette indices, video_encoder.h).
template <int Bytes>
void EnlargeNearest(const std::uint8_t* in, int in_width, int in_height, int in_stride, std::uint8_t* out, int width,
                    int height, int out_stride) {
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

// Sharp enlarging along one axis, from `source` pixels to `target`: what each target pixel
// shows. The source is enlarged by k = SharpMultiple(source, target), each pixel a run of k,
// and that is stretched the rest of the way with linear filtering: a target pixel shows source
// pixel `index`, mixed with the next one by weight / 256. Only target pixels where two runs
// meet are mixed.
struct SharpTap {
  int index = 0;
  int weight = 0;  // 0..255, the next pixel's share
  friend bool operator==(const SharpTap&, const SharpTap&) = default;
};
std::vector<SharpTap> SharpTaps(int source, int target);

// Enlarges a picture sharp (SharpTaps, both ways) into 32-bit pixels on the CPU: 0x00RRGGBB, or
// with kRgba the bytes R, G, B, 255 in memory (a browser's image data). It keeps its tables
// between pictures of the same sizes, so that drawing a band of changed rows costs only the rows
// that show them.
class SharpScaler {
 public:
  enum class Order { kXrgb, kRgba };
  explicit SharpScaler(Order order = Order::kXrgb) : order_(order) {}

  struct Rows {
    int first = 0, last = -1;  // target rows drawn, first to last
  };
  // Draws the target rows that show source rows `first`..`last` of `image` enlarged to
  // `width` x `height` into `out` (the target's top left; a row every `pitch` pixels).
  Rows Draw(const Image& image, int first, int last, int width, int height, std::uint32_t* out, std::size_t pitch);

 private:
  const std::uint32_t* Line(const Image& image, int row);

  Order order_;
  int source_width_ = 0, source_height_ = 0, width_ = 0, height_ = 0;
  std::vector<SharpTap> columns_, rows_;
  std::vector<std::uint32_t> packed_;    // a source row as 0x00RRGGBB
  std::vector<std::uint32_t> lines_[2];  // source rows enlarged across, by the row's parity
  int line_rows_[2] = {-1, -1};
};

}  // namespace vpc::host
