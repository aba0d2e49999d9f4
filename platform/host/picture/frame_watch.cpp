/*
 * Remembers what the last examined frame showed (mode geometry, visible bytes, font, DAC and
 * palette) and compares each new frame against it, copying in whatever differs.
 */
#include "platform/host/picture/frame_watch.h"

#include <algorithm>
#include <cstring>

#include "platform/host/picture/rasterizer.h"
#include "platform/hw/text_mode.h"

namespace vpc::host {
namespace {

// The bytes of video memory the picture is drawn from (see Rasterize).
std::span<const std::uint8_t> VisibleBytes(const Vga& vga) {
  if (vga.graphics_mode()) return vga.graphics().first(kGraphicsWidth * kGraphicsHeight);
  return TextMode(vga).Cells();
}

template <typename T>
bool Update(std::vector<T>& kept, std::span<const T> now) {
  // The two are equal only when the sizes match and every byte does; otherwise the new contents
  // replace the kept ones.
  if (kept.size() == now.size() && std::memcmp(kept.data(), now.data(), now.size_bytes()) == 0) return false;
  kept.assign(now.begin(), now.end());
  return true;
}

}  // namespace

bool FrameWatch::Changed(const Vga& vga, std::uint64_t frame) {
  const std::span<const std::uint8_t> cells = VisibleBytes(vga);
  Geometry geometry;
  geometry.mode = vga.mode;
  if (!vga.graphics_mode()) {
    geometry.columns = vga.columns;
    geometry.rows = vga.rows;
    geometry.char_height = vga.char_height;
    geometry.blink_enabled = vga.blink_enabled;
    // The blink phase counts only while some cell blinks, so a phase flip on a screen without
    // blinking text causes no redraw.
    geometry.blink_on = TextMode(vga).AnyBlinking() && CharacterBlinkOn(frame);
    geometry.cursor_shown = vga.cursor_visible() && CursorBlinkOn(frame);
    // A hidden cursor's position stays zero, so moving it unseen is not a change.
    if (vga.cursor_visible()) {
      geometry.cursor_row = vga.cursor_row;
      geometry.cursor_column = vga.cursor_column;
      geometry.cursor_start = vga.cursor_start;
      geometry.cursor_end = vga.cursor_end;
    }
  }

  // Before the first call, or after Invalidate, the answer is true whatever the comparisons below
  // find.
  bool changed = !valid_;
  valid_ = true;
  if (!(geometry == geometry_)) {
    geometry_ = geometry;
    changed = true;
  }
  changed |= Update(cells_, cells);
  if (!vga.graphics_mode()) changed |= Update(font_, vga.font());
  if (vga.dac() != dac_) {
    dac_ = vga.dac();
    changed = true;
  }
  if (vga.attribute_palette() != palette_) {
    palette_ = vga.attribute_palette();
    changed = true;
  }
  return changed;
}

}  // namespace vpc::host
