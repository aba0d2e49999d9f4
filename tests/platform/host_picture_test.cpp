// The picture as the host hands it on: one presented frame made once for all who want it,
// whether it changed, sharp enlarging, and what changes count as a new picture.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "platform/display.h"
#include "platform/host/picture/frame_watch.h"
#include "platform/host/picture/presented_frame.h"
#include "platform/host/picture/rasterizer.h"
#include "platform/host/picture/sharp_scaler.h"
#include "platform/pc.h"

namespace vpc::host {
namespace {

TEST(PresentedFrames, APictureIsDrawnOnceAFrameAndChangesAreTheFrameBeforesOnlyWhenWatched) {
  Pc pc;
  Vga& vga = pc.vga();
  vga.text()[0] = 'A';
  PresentedFrames frames;
  {
    const PresentedFrame frame = frames.Make(vga, 16, 1'000, true);
    EXPECT_EQ(frame.changed(), true);  // nothing before it
    EXPECT_FALSE(frame.picture_drawn());
    const Image& picture = frame.picture();
    Image expected;
    RasterizeFrame(vga, 16, expected);  // frame 16: blinking characters off
    EXPECT_EQ(picture.rgb, expected.rgb);
    // Drawn once: the screen changing within the frame changes its picture no more.
    vga.text()[0] = 'B';
    EXPECT_EQ(&frame.picture(), &picture);
    EXPECT_EQ(frame.picture().rgb, expected.rgb);
    EXPECT_EQ(frame.number(), 16u);
    EXPECT_EQ(frame.time(), 1'000);
    EXPECT_FALSE(frame.blink_on());
    EXPECT_TRUE(frame.cursor_on());
  }
  struct Step {
    const char* what;
    bool watch;
    std::function<void()> change;
    std::optional<bool> changed;
  };
  const Step steps[] = {
      {"the 'B' written in the frame before", true, [] {}, true},
      {"nothing new", true, [] {}, false},
      {"not watched", false, [&] { vga.text()[2] = 'C'; }, std::nullopt},
      {"after a frame not watched, as new", true, [] {}, true},
      {"a change", true, [&] { vga.text()[4] = 'D'; }, true},
      {"the same again", true, [] {}, false},
  };
  std::uint64_t number = 17;
  for (const Step& step : steps) {
    step.change();
    const PresentedFrame frame = frames.Make(vga, number++, 0, step.watch);
    EXPECT_EQ(frame.changed(), step.changed) << step.what;
    EXPECT_FALSE(frame.picture_drawn()) << step.what;
  }
}

TEST(SharpEnlarging, WholeMultiplesAreBlocksAndTheRestIsSpreadEvenly) {
  // A whole multiple: each pixel a block, nothing mixed.
  const std::vector<SharpTap> twice = SharpTaps(320, 640);
  for (int x = 0; x < 640; ++x) EXPECT_EQ(twice[static_cast<std::size_t>(x)], (SharpTap{x / 2, 0})) << x;

  // Otherwise every source pixel covers the same width, within a quarter of a pixel, and
  // shows unmixed in at least one less than the whole multiple.
  struct Size {
    int source, target;
  };
  const Size sizes[] = {{320, 720},  {200, 540},  {400, 540},  {720, 1000},
                        {400, 1080}, {320, 1440}, {200, 1080}, {320, 330}};
  for (const Size& size : sizes) {
    const std::vector<SharpTap> taps = SharpTaps(size.source, size.target);
    ASSERT_EQ(taps.size(), static_cast<std::size_t>(size.target));
    std::vector<double> cover(static_cast<std::size_t>(size.source));
    std::vector<int> unmixed(static_cast<std::size_t>(size.source));
    for (const SharpTap& tap : taps) {
      ASSERT_GE(tap.index, 0);
      ASSERT_LT(tap.index + (tap.weight != 0 ? 1 : 0), size.source);
      ASSERT_LT(tap.weight, 256);
      const auto i = static_cast<std::size_t>(tap.index);
      cover[i] += (256 - tap.weight) / 256.0;
      if (tap.weight != 0) cover[i + 1] += tap.weight / 256.0;
      if (tap.weight == 0) ++unmixed[i];
    }
    const double ratio = static_cast<double>(size.target) / size.source;
    const int whole = size.target / size.source;
    for (std::size_t i = 0; i < cover.size(); ++i) {
      EXPECT_NEAR(cover[i], ratio, 0.25) << size.source << " to " << size.target << ", pixel " << i;
      EXPECT_GE(unmixed[i], whole - 1) << size.source << " to " << size.target << ", pixel " << i;
    }
  }
}

TEST(SharpEnlarging, ABandOfChangedRowsDrawsOnlyTheRowsThatShowIt) {
  Image image;
  image.Resize(3, 5);
  for (std::size_t i = 0; i < image.rgb.size(); ++i) image.rgb[i] = static_cast<std::uint8_t>(i * 37);
  constexpr int kWidth = 7, kHeight = 12;
  constexpr std::size_t kPitch = 8;
  std::vector<std::uint32_t> band(kPitch * kHeight, 0xDEADBEEF);
  SharpScaler scaler;
  scaler.Draw(image, 0, 4, kWidth, kHeight, band.data(), kPitch);

  image.rgb[2 * 9 + 4] ^= 0xFF;  // a pixel of row 2
  const SharpScaler::Rows rows = scaler.Draw(image, 2, 2, kWidth, kHeight, band.data(), kPitch);
  std::vector<std::uint32_t> whole(kPitch * kHeight, 0xDEADBEEF);
  SharpScaler().Draw(image, 0, 4, kWidth, kHeight, whole.data(), kPitch);
  EXPECT_EQ(band, whole);
  // Drawn: exactly the rows that show source row 2, alone or mixed.
  const std::vector<SharpTap> taps = SharpTaps(5, kHeight);
  for (int y = 0; y < kHeight; ++y) {
    const SharpTap tap = taps[static_cast<std::size_t>(y)];
    const bool shows_row_2 = tap.index == 2 || (tap.index == 1 && tap.weight != 0);
    EXPECT_EQ(y >= rows.first && y <= rows.last, shows_row_2) << y;
  }
  // Unmixed whole-multiple rows and columns carry the source's colours exactly.
  std::vector<std::uint32_t> doubled(6 * 10);
  SharpScaler().Draw(image, 0, 4, 6, 10, doubled.data(), 6);
  for (int y = 0; y < 10; ++y) {
    for (int x = 0; x < 6; ++x) {
      const std::uint8_t* p = image.Pixel(x / 2, y / 2);
      EXPECT_EQ(doubled[static_cast<std::size_t>(y * 6 + x)],
                std::uint32_t{p[0]} << 16 | std::uint32_t{p[1]} << 8 | p[2]);
    }
  }
  // In the browser's order every pixel is the same colour as bytes R, G, B, 255, mixed or not.
  std::vector<std::uint32_t> rgba(kPitch * kHeight);
  SharpScaler(SharpScaler::Order::kRgba).Draw(image, 0, 4, kWidth, kHeight, rgba.data(), kPitch);
  for (std::size_t i = 0; i < rgba.size(); ++i) {
    if (i % kPitch >= static_cast<std::size_t>(kWidth)) continue;
    const std::uint32_t xrgb = whole[i];
    EXPECT_EQ(rgba[i], 0xFF000000u | (xrgb & 0xFFu) << 16 | (xrgb & 0xFF00u) | (xrgb >> 16 & 0xFFu)) << i;
  }
}

TEST(FrameWatch, ChangesThatShowCountAndOthersDoNot) {
  Pc pc;
  Vga& vga = pc.vga();
  FrameWatch watch;
  EXPECT_TRUE(watch.Changed(vga, 0));  // nothing shown yet
  EXPECT_FALSE(watch.Changed(vga, 1));
  // The blink phase turns (frame 16) with no blinking cell and the cursor hidden: no change.
  vga.cursor_start = 0x20;
  watch.Changed(vga, 2);
  EXPECT_FALSE(watch.Changed(vga, 16));

  std::uint64_t frame = 17;
  struct Case {
    const char* what;
    std::function<void()> change;
  };
  const Case cases[] = {
      {"a character", [&] { vga.text()[100] = 'x'; }},
      {"an attribute", [&] { vga.text()[101] = 0x1F; }},
      {"the status line", [&] { vga.text()[24 * 160 + 10] = 0x85; }},
      {"a glyph", [&] { vga.font()[0x85 * Vga::kGlyphBytes + 3] ^= 0xFF; }},
      {"a DAC entry",
       [&] {
         vga.dac()[0] = {63, 63, 63};
       }},
      {"the attribute palette", [&] { vga.attribute_palette()[1] = 9; }},
      {"the cursor shown", [&] { vga.cursor_start = 0x0D; }},
      {"the cursor moved", [&] { vga.cursor_column = 5; }},
      {"a blinking cell", [&] { vga.text()[103] = 0x87; }},
      {"the blink phase, with a blinking cell", [&] { frame += 16; }},
      {"the mode", [&] { SetVideoMode(pc, 0x13); }},
      {"a pixel", [&] { vga.graphics()[319 + 199 * 320] = 4; }},
  };
  for (const Case& c : cases) {
    c.change();
    EXPECT_TRUE(watch.Changed(vga, frame)) << c.what;
    EXPECT_FALSE(watch.Changed(vga, frame)) << c.what;
  }
  // Pixels past the visible 64000 are not shown.
  vga.graphics()[64000] = 9;
  EXPECT_FALSE(watch.Changed(vga, frame));
}

}  // namespace
}  // namespace vpc::host
