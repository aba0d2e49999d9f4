#include "platform/host/picture/sharp_scaler.h"

#include <algorithm>
#include <cstring>

namespace vpc::host {
namespace {

// Two pixels 0x00RRGGBB (or 0x..BBGGRR) mixed, `weight` / 256 of the second; the top byte is 0.
inline std::uint32_t Mix(std::uint32_t a, std::uint32_t b, std::uint32_t weight) {
  const std::uint32_t keep = 256 - weight;
  const std::uint32_t red_blue = (((a & 0xFF00FFu) * keep + (b & 0xFF00FFu) * weight) >> 8) & 0xFF00FFu;
  const std::uint32_t green = (((a & 0x00FF00u) * keep + (b & 0x00FF00u) * weight) >> 8) & 0x00FF00u;
  return red_blue | green;
}

}  // namespace

std::vector<SharpTap> SharpTaps(int source, int target) {
  std::vector<SharpTap> taps(static_cast<std::size_t>(std::max(target, 0)));
  if (source <= 0) return taps;
  const std::int64_t k = SharpMultiple(source, target);
  const std::int64_t sharp = k * source;  // the source enlarged by k
  const std::int64_t den = 2 * static_cast<std::int64_t>(target);
  for (std::size_t o = 0; o < taps.size(); ++o) {
    // The centre of target pixel o on the enlarged source, as num / den: (o + 1/2) * sharp /
    // target, less the half pixel to the centres the filter runs between.
    const std::int64_t num = (2 * static_cast<std::int64_t>(o) + 1) * sharp - target;
    const std::int64_t j = num >= 0 ? num / den : -1;  // the enlarged pixel at or left of it
    SharpTap& tap = taps[o];
    if (j < 0 || j >= sharp - 1) {
      tap.index = j < 0 ? 0 : source - 1;
      continue;
    }
    tap.index = static_cast<int>(j / k);
    if ((j + 1) / k == j / k) continue;  // inside a run of k
    const std::int64_t weight = ((num - j * den) * 256 + den / 2) / den;
    if (weight >= 256) {
      ++tap.index;
    } else {
      tap.weight = static_cast<int>(weight);
    }
  }
  return taps;
}

SharpScaler::Rows SharpScaler::Draw(const Image& image, int first, int last, int width, int height, std::uint32_t* out,
                                    std::size_t pitch) {
  if (image.width != source_width_ || image.height != source_height_ || width != width_ || height != height_) {
    source_width_ = image.width;
    source_height_ = image.height;
    width_ = width;
    height_ = height;
    columns_ = SharpTaps(image.width, width);
    rows_ = SharpTaps(image.height, height);
    packed_.resize(static_cast<std::size_t>(image.width));
    for (auto& line : lines_) line.resize(static_cast<std::size_t>(width));
  }
  line_rows_[0] = line_rows_[1] = -1;  // a new picture
  Rows drawn;
  if (image.width <= 0 || image.height <= 0) return drawn;
  const std::size_t row_pixels = static_cast<std::size_t>(width);
  for (int y = 0; y < height; ++y) {
    const SharpTap tap = rows_[static_cast<std::size_t>(y)];
    if (tap.index > last) break;
    if ((tap.weight != 0 ? tap.index + 1 : tap.index) < first) continue;
    if (drawn.last < drawn.first) drawn.first = y;
    drawn.last = y;
    std::uint32_t* row = out + static_cast<std::size_t>(y) * pitch;
    const std::uint32_t* upper = Line(image, tap.index);
    if (tap.weight == 0) {
      std::memcpy(row, upper, row_pixels * sizeof(std::uint32_t));
      continue;
    }
    const std::uint32_t* lower = Line(image, tap.index + 1);
    const auto weight = static_cast<std::uint32_t>(tap.weight);
    const std::uint32_t opaque = order_ == Order::kRgba ? 0xFF000000u : 0;
    for (std::size_t x = 0; x < row_pixels; ++x) row[x] = Mix(upper[x], lower[x], weight) | opaque;
  }
  return drawn;
}

const std::uint32_t* SharpScaler::Line(const Image& image, int row) {
  const auto slot = static_cast<std::size_t>(row & 1);  // the two rows a target row mixes differ in parity
  std::vector<std::uint32_t>& line = lines_[slot];
  if (line_rows_[slot] == row) return line.data();
  line_rows_[slot] = row;
  const std::uint8_t* rgb = image.Pixel(0, row);
  const bool rgba = order_ == Order::kRgba;
  const std::uint32_t opaque = rgba ? 0xFF000000u : 0;
  for (std::uint32_t& pixel : packed_) {
    // Mix treats bytes 0 and 2 alike, so either order mixes the same way.
    const std::uint32_t outer = rgba ? rgb[2] : rgb[0], inner = rgba ? rgb[0] : rgb[2];
    pixel = opaque | outer << 16 | static_cast<std::uint32_t>(rgb[1]) << 8 | inner;
    rgb += 3;
  }
  for (std::size_t x = 0; x < line.size(); ++x) {
    const SharpTap tap = columns_[x];
    const std::uint32_t left = packed_[static_cast<std::size_t>(tap.index)];
    line[x] = tap.weight == 0 ? left
                              : Mix(left, packed_[static_cast<std::size_t>(tap.index) + 1],
                                    static_cast<std::uint32_t>(tap.weight)) |
                                    opaque;
  }
  return line.data();
}

}  // namespace vpc::host
