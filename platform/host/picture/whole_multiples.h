// Enlarging a picture by whole multiples of its sides, each pixel copied as the nearest one, so
// that every pixel becomes a block of the same size and every stroke stays as thick as every
// other. What is left to a size that is no whole multiple is another filter's to do: a recording
// smooths it with a bilinear pass (recorder.h), as the window's sharp enlarging does (SharpTaps
// in the window: the same whole multiple k, then linear filtering the rest of the way).
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace vpc::host {

// The largest whole multiple of `side` that fits in `room`, at least 1.
inline int WholeMultiple(int side, int room) { return std::max(1, room / side); }

// Enlarges `in` (`in_width` x `in_height` pixels of `Bytes` bytes, a row every `in_stride`
// bytes) to `width` x `height` into `out` (a row every `out_stride` bytes): each pixel the
// nearest one, so by whole multiples where the sizes are whole multiples.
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

}  // namespace vpc::host
