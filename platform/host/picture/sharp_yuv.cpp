/*
 * Converts an RGB picture into limited-range BT.709 Y, U and V planes, enlarged sharp to a target
 * size, with U and V at half width and half height. Draw first finds which source rows changed,
 * either from the caller's flags or by comparing against a kept copy. Each changed row goes
 * through Across, which converts colours through a small hash cache (Colour) and stretches the row
 * across into 8.8 fixed-point luma and chroma kept per source row. Draw then blends those rows
 * vertically into only the target rows that show a change, leaving the rest of `out` as it was.
 */
#include "platform/host/picture/sharp_yuv.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <tuple>

namespace vpc::host {

Yuv8 Bt709(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  // White (255, 255, 255) gives luma 255 and so Y 235, U 128, V 128. Pure blue gives U = 128 +
  // 236.6 * 224 / 473.2, which is 240.
  const double luma = 0.2126 * r + 0.7152 * g + 0.0722 * b;
  auto level = [](double value) {
    return static_cast<std::uint8_t>(std::clamp(std::lround(value), 0l, 255l));
  };
  return Yuv8{level(16 + luma * 219 / 255), level(128 + (b - luma) * 224 / (255 * 1.8556)),
              level(128 + (r - luma) * 224 / (255 * 1.5748))};
}

Yuv8 SharpYuv::Colour(const std::uint8_t* rgb) {
  // Bit 24 keeps every key nonzero, so black stays distinct from an empty slot, which holds 0.
  const std::uint32_t key = 0x1000000u | (std::uint32_t{rgb[0]} << 16) | (std::uint32_t{rgb[1]} << 8) | rgb[2];
  std::size_t slot = (key * 2654435761u) % kSlots;
  // Probing is linear from the hashed slot. After kSlots / 4 probes the whole table is cleared,
  // and the colour goes into the slot reached.
  for (std::size_t probes = 0; keys_[slot] != 0; ++probes) {
    if (keys_[slot] == key) return values_[slot];
    if (probes == kSlots / 4) {
      // More colours than a palette holds: start over rather than search a full table.
      keys_.fill(0);
      break;
    }
    slot = (slot + 1) % kSlots;
  }
  keys_[slot] = key;
  values_[slot] = Bt709(rgb[0], rgb[1], rgb[2]);
  return values_[slot];
}

void SharpYuv::Across(const std::uint8_t* rgb, int row) {
  const auto sw = static_cast<std::size_t>(source_width_);
  std::uint8_t* ny = native_.data();
  std::uint8_t* nu = ny + sw;
  std::uint8_t* nv = nu + sw;
  // Runs of one colour are the rule: convert each run once.
  std::uint32_t last_key = 0xFFFFFFFFu;
  Yuv8 last{};
  for (std::size_t x = 0; x < sw; ++x) {
    const std::uint8_t* p = rgb + x * 3;
    const std::uint32_t key = (std::uint32_t{p[0]} << 16) | (std::uint32_t{p[1]} << 8) | p[2];
    // last_key starts at 0xFFFFFFFF, which no 24-bit colour equals, so the first pixel always
    // converts; after that, only a change of colour does.
    if (key != last_key) {
      last = Colour(p);
      last_key = key;
    }
    ny[x] = last.y;
    nu[x] = last.u;
    nv[x] = last.v;
  }
  const auto w = static_cast<std::size_t>(width_);
  std::uint16_t* luma = &luma_[static_cast<std::size_t>(row) * w];
  std::uint16_t* cb = &cb_[static_cast<std::size_t>(row) * (w / 2)];
  std::uint16_t* cr = &cr_[static_cast<std::size_t>(row) * (w / 2)];
  const std::uint32_t* first = first_.data();
  const std::uint32_t* second = second_.data();
  // Luma is kept as value << 8. The chroma pair's sum << 7 is their mean << 8: for example, 100
  // and 102 give 202 << 7 = 101 * 256.
  if (columns_whole_) {
    // Whole multiples across: copies, and a chroma sample the mean of its two columns.
    for (std::size_t x = 0; x < w; ++x) luma[x] = static_cast<std::uint16_t>(unsigned{ny[first[x]]} << 8);
    for (std::size_t x = 0; x < w / 2; ++x) {
      cb[x] = static_cast<std::uint16_t>((unsigned{nu[first[2 * x]]} + nu[first[2 * x + 1]]) << 7);
      cr[x] = static_cast<std::uint16_t>((unsigned{nv[first[2 * x]]} + nv[first[2 * x + 1]]) << 7);
    }
    return;
  }
  const std::uint32_t* weight = weights_.data();
  auto mix = [&](const std::uint8_t* plane, std::size_t x) {
    // The result is already in 8.8: one level times (256 - weight) plus the next level times
    // weight.
    return unsigned{plane[first[x]]} * (256 - weight[x]) + unsigned{plane[second[x]]} * weight[x];
  };
  for (std::size_t x = 0; x < w; ++x) luma[x] = static_cast<std::uint16_t>(mix(ny, x));
  for (std::size_t x = 0; x < w / 2; ++x) {
    // Chroma sample x averages target columns 2x and 2x + 1, rounded.
    cb[x] = static_cast<std::uint16_t>((mix(nu, 2 * x) + mix(nu, 2 * x + 1) + 1) / 2);
    cr[x] = static_cast<std::uint16_t>((mix(nv, 2 * x) + mix(nv, 2 * x + 1) + 1) / 2);
  }
}

int SharpYuv::Draw(const Image& image, int width, int height, const Planes& out, bool whole,
                   const std::uint8_t* rows_changed) {
  if (image.width != source_width_ || image.height != source_height_ || width != width_ || height != height_) {
    source_width_ = image.width;
    source_height_ = image.height;
    width_ = width;
    height_ = height;
    columns_ = SharpTaps(source_width_, width_);
    rows_ = SharpTaps(source_height_, height_);
    const auto rows = static_cast<std::size_t>(source_height_);
    // On new sizes every cache is rebuilt and the kept copy is zeroed; `whole` is then forced, so
    // everything is redrawn.
    last_.assign(image.rgb.size(), 0);
    dirty_.assign(rows, 1);
    luma_.assign(rows * static_cast<std::size_t>(width_), 0);
    cb_.assign(rows * static_cast<std::size_t>(width_ / 2), 0);
    cr_.assign(cb_.size(), 0);
    native_.assign(static_cast<std::size_t>(source_width_) * 3, 0);
    first_.clear();
    second_.clear();
    weights_.clear();
    columns_whole_ = true;
    for (const SharpTap& tap : columns_) {
      first_.push_back(static_cast<std::uint32_t>(tap.index));
      // The index is clamped so the last tap, whose weight is 0, never reads past the row.
      second_.push_back(static_cast<std::uint32_t>(std::min(tap.index + 1, source_width_ - 1)));
      weights_.push_back(static_cast<std::uint32_t>(tap.weight));
      columns_whole_ = columns_whole_ && tap.weight == 0;
    }
    whole = true;
  }
  // With fewer than 2 target pixels either way there would be no chroma sample, so nothing is
  // drawn.
  if (source_width_ <= 0 || source_height_ <= 0 || width_ < 2 || height_ < 2) return 0;

  const std::size_t row_bytes = static_cast<std::size_t>(source_width_) * 3;
  // Told what changed, the picture is not kept: a later call that is not told draws it whole.
  if (rows_changed == nullptr && !last_kept_) whole = true;
  last_kept_ = rows_changed == nullptr;
  for (int row = 0; row < source_height_; ++row) {
    const std::size_t at = static_cast<std::size_t>(row) * row_bytes;
    // With rows_changed, the caller's flags decide. Without it, a row counts as changed when its
    // bytes differ from last_.
    const bool changed = whole || (rows_changed != nullptr ? rows_changed[row] != 0
                                                            : std::memcmp(&last_[at], &image.rgb[at], row_bytes) != 0);
    dirty_[static_cast<std::size_t>(row)] = changed ? 1 : 0;
    if (!changed) continue;
    // last_ is updated only when comparisons are in use. With rows_changed it goes stale, which is
    // why a later call without flags draws the whole picture.
    if (last_kept_) std::memcpy(&last_[at], &image.rgb[at], row_bytes);
    Across(&image.rgb[at], row);
  }

  const auto w = static_cast<std::size_t>(width_);
  const int last_row = source_height_ - 1;
  // The source rows a target row shows, and how much of the second.
  auto source_rows = [&](int y, std::size_t& a, std::size_t& b, unsigned& weight) {
    // A target row mixes source row `index` with the next one; at the bottom the next row is
    // clamped, and there the weight is 0.
    const SharpTap tap = rows_[static_cast<std::size_t>(y)];
    a = static_cast<std::size_t>(tap.index);
    b = static_cast<std::size_t>(std::min(tap.index + 1, last_row));
    weight = static_cast<unsigned>(tap.weight);
  };
  // A target row needs redrawing when its upper source row changed, or when its lower one changed
  // and it has any weight.
  auto shows_change = [&](std::size_t a, std::size_t b, unsigned weight) {
    return dirty_[a] != 0 || (weight != 0 && dirty_[b] != 0);
  };

  int drawn = 0;
  for (int y = 0; y < height_; ++y) {
    std::size_t a = 0, b = 0;
    unsigned weight = 0;
    source_rows(y, a, b, weight);
    if (!shows_change(a, b, weight)) continue;
    ++drawn;
    std::uint8_t* to = out.y + static_cast<std::ptrdiff_t>(y) * out.y_stride;
    const std::uint16_t* first = &luma_[a * w];
    const std::uint16_t* second = &luma_[b * w];
    if (weight == 0) {
      // Adding 128 and shifting right by 8 rounds the 8.8 luma to a byte.
      for (std::size_t x = 0; x < w; ++x) to[x] = static_cast<std::uint8_t>((unsigned{first[x]} + 128u) >> 8);
    } else {
      for (std::size_t x = 0; x < w; ++x) {
        // The products are 16.16, rounded by adding 32768 and shifting right by 16. For example,
        // 100 and 200 at weight 64 give 8,192,000, which rounds to 125.
        to[x] = static_cast<std::uint8_t>((unsigned{first[x]} * (256 - weight) + unsigned{second[x]} * weight + 32768u) >> 16);
      }
    }
  }

  // A chroma row covers two luma rows: the mean of both, each mixed as its own tap says.
  const std::size_t half = w / 2;
  for (int cy = 0; cy < height_ / 2; ++cy) {
    std::size_t a0 = 0, b0 = 0, a1 = 0, b1 = 0;
    unsigned w0 = 0, w1 = 0;
    source_rows(2 * cy, a0, b0, w0);
    source_rows(2 * cy + 1, a1, b1, w1);
    // A chroma row is redrawn when either of its two luma rows is.
    if (!shows_change(a0, b0, w0) && !shows_change(a1, b1, w1)) continue;
    for (auto [plane, stride, rows] : {std::tuple{out.u, out.u_stride, &cb_}, std::tuple{out.v, out.v_stride, &cr_}}) {
      std::uint8_t* to = plane + static_cast<std::ptrdiff_t>(cy) * stride;
      const std::uint16_t* p0 = &(*rows)[a0 * half];
      const std::uint16_t* q0 = &(*rows)[b0 * half];
      const std::uint16_t* p1 = &(*rows)[a1 * half];
      const std::uint16_t* q1 = &(*rows)[b1 * half];
      for (std::size_t x = 0; x < half; ++x) {
        const std::uint32_t sum = unsigned{p0[x]} * (256 - w0) + unsigned{q0[x]} * w0 + unsigned{p1[x]} * (256 - w1) +
                                  unsigned{q1[x]} * w1;
        // Two 16.16 sums make 2 * 65536 per level; adding 65536 and shifting right by 17 rounds
        // their mean.
        to[x] = static_cast<std::uint8_t>((sum + 65536u) >> 17);
      }
    }
  }
  // Only rows of Y written are counted; chroma rows are not.
  return drawn;
}

}  // namespace vpc::host
