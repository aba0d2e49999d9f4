// The recording's picture: the machine's RGB picture enlarged sharp into BT.709 YUV 4:2:0.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <random>
#include <vector>

extern "C" {
#include <libswscale/swscale.h>
}

#include "platform/host/picture/rasterizer.h"
#include "platform/host/picture/sharp_scaler.h"
#include "platform/host/picture/sharp_yuv.h"

namespace vpc::host {
namespace {

constexpr int kWidth = 1440;
constexpr int kHeight = 1080;

struct Yuv420 {
  std::vector<std::uint8_t> y, u, v;
  Yuv420() : y(kWidth * kHeight), u(kWidth * kHeight / 4), v(kWidth * kHeight / 4) {}
  SharpYuv::Planes planes() { return {y.data(), u.data(), v.data(), kWidth, kWidth / 2, kWidth / 2}; }
};

// A picture of blocks of `cell_width` x `cell_height` in `colours` random colours, as the
// machine draws text cells or mode 13h's particles.
Image Blocks(int width, int height, int cell_width, int cell_height, int colours, unsigned seed) {
  std::mt19937 random(seed);
  std::vector<std::uint8_t> palette(static_cast<std::size_t>(colours) * 3);
  for (std::uint8_t& c : palette) c = static_cast<std::uint8_t>(random() % 64 * 4);
  Image image;
  image.Resize(width, height);
  for (int cy = 0; cy < height; cy += cell_height) {
    for (int cx = 0; cx < width; cx += cell_width) {
      const std::size_t colour = random() % static_cast<unsigned>(colours);
      for (int y = cy; y < std::min(cy + cell_height, height); ++y) {
        for (int x = cx; x < std::min(cx + cell_width, width); ++x) {
          std::copy_n(&palette[colour * 3], 3, &image.rgb[(static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)) * 3]);
        }
      }
    }
  }
  return image;
}

TEST(SharpYuv, ColoursAreBt709LimitedRange) {
  struct Case {
    std::uint8_t r, g, b;
    Yuv8 yuv;
  };
  for (const Case& c : {Case{0, 0, 0, {16, 128, 128}}, Case{255, 255, 255, {235, 128, 128}},
                        Case{255, 0, 0, {63, 102, 240}}, Case{0, 255, 0, {173, 42, 26}},
                        Case{0, 0, 255, {32, 240, 118}}}) {
    SCOPED_TRACE(testing::Message() << int{c.r} << "," << int{c.g} << "," << int{c.b});
    const Yuv8 yuv = Bt709(c.r, c.g, c.b);
    EXPECT_EQ(int{yuv.y}, int{c.yuv.y});
    EXPECT_EQ(int{yuv.u}, int{c.yuv.u});
    EXPECT_EQ(int{yuv.v}, int{c.yuv.v});
  }
}

// The planes shrunk back to the machine's size and shown as RGB, as a player would show them.
Image Shown(Yuv420& planes, int width, int height) {
  Image image;
  image.Resize(width, height);
  SwsContext* scaler = sws_getContext(kWidth, kHeight, AV_PIX_FMT_YUV420P, width, height, AV_PIX_FMT_RGB24, SWS_AREA,
                                      nullptr, nullptr, nullptr);
  sws_setColorspaceDetails(scaler, sws_getCoefficients(SWS_CS_ITU709), 0, sws_getCoefficients(SWS_CS_DEFAULT), 1, 0,
                           1 << 16, 1 << 16);
  const std::uint8_t* in[3] = {planes.y.data(), planes.u.data(), planes.v.data()};
  const int strides[3] = {kWidth, kWidth / 2, kWidth / 2};
  std::uint8_t* out[1] = {image.rgb.data()};
  const int out_strides[1] = {width * 3};
  sws_scale(scaler, in, strides, 0, kHeight, out, out_strides);
  sws_freeContext(scaler);
  return image;
}

// How far a picture shown is from the machine's: the mean difference of a colour component, and
// the share of components more than 48 off.
struct Distance {
  double mean = 0;
  double far = 0;
};
Distance Between(const Image& a, const Image& b) {
  double total = 0;
  std::size_t far = 0;
  for (std::size_t i = 0; i < a.rgb.size(); ++i) {
    const int d = std::abs(int{a.rgb[i]} - int{b.rgb[i]});
    total += d;
    far += d > 48 ? 1 : 0;
  }
  const auto n = static_cast<double>(a.rgb.size());
  return {total / n, static_cast<double>(far) / n};
}

// The picture shows as close to the machine's as it did when it was enlarged by whole multiples,
// then converted and smoothed the rest of the way by libswscale's bilinear filter: text cells,
// single pixels of 16 colours, and mode 13h's 256.
TEST(SharpYuv, ShowsTheMachinesPictureAsTheBilinearConversionDid) {
  struct Case {
    int width, height, cell_width, cell_height, colours;
  };
  for (const Case& c : {Case{720, 400, 9, 16, 16}, Case{720, 400, 1, 1, 16}, Case{320, 200, 1, 1, 256}}) {
    SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " cells " << c.cell_width << "x" << c.cell_height);
    const Image image = Blocks(c.width, c.height, c.cell_width, c.cell_height, c.colours, 7);
    Yuv420 ours;
    SharpYuv().Draw(image, kWidth, kHeight, ours.planes(), true);

    const int width = c.width * SharpMultiple(c.width, kWidth);
    const int height = c.height * SharpMultiple(c.height, kHeight);
    std::vector<std::uint8_t> enlarged(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 3);
    EnlargeNearest<3>(image.rgb.data(), c.width, c.height, c.width * 3, enlarged.data(), width, height, width * 3);
    SwsContext* scaler = sws_getContext(width, height, AV_PIX_FMT_RGB24, kWidth, kHeight, AV_PIX_FMT_YUV420P,
                                        SWS_BILINEAR, nullptr, nullptr, nullptr);
    ASSERT_NE(scaler, nullptr);
    sws_setColorspaceDetails(scaler, sws_getCoefficients(SWS_CS_ITU709), 1, sws_getCoefficients(SWS_CS_ITU709), 0, 0,
                             1 << 16, 1 << 16);
    Yuv420 before;
    std::uint8_t* planes[3] = {before.y.data(), before.u.data(), before.v.data()};
    const int strides[3] = {kWidth, kWidth / 2, kWidth / 2};
    const std::uint8_t* in[1] = {enlarged.data()};
    const int in_strides[1] = {width * 3};
    sws_scale(scaler, in, in_strides, 0, height, planes, strides);
    sws_freeContext(scaler);

    // Luma, which carries the strokes, is the same to within a shade.
    double luma = 0;
    for (std::size_t i = 0; i < ours.y.size(); ++i) luma += std::abs(int{ours.y[i]} - int{before.y[i]});
    EXPECT_LT(luma / static_cast<double>(ours.y.size()), 0.5);
    const Distance now = Between(Shown(ours, c.width, c.height), image);
    const Distance then = Between(Shown(before, c.width, c.height), image);
    EXPECT_LE(now.mean, then.mean + 0.1);
    EXPECT_LE(now.far, then.far + 0.001);
  }
}

// Only the rows showing what changed are drawn again, and they come out as a whole drawing of
// the new picture does: at the machine's sizes in text mode and in mode 13h, for a row at the
// top, one inside and the last.
TEST(SharpYuv, ChangedRowsAloneAreDrawnAndMatchAWholeDrawing) {
  struct Case {
    int width, height, colours;
  };
  for (const Case& c : {Case{720, 400, 16}, Case{320, 200, 256}}) {
    SCOPED_TRACE(testing::Message() << c.width << "x" << c.height);
    const Image before = Blocks(c.width, c.height, 1, 1, c.colours, 1);
    Image after = before;
    const Image other = Blocks(c.width, c.height, 1, 1, c.colours, 2);
    const std::vector<int> changed = {0, c.height / 2, c.height - 1};
    for (const int row : changed) {
      const std::size_t at = static_cast<std::size_t>(row) * static_cast<std::size_t>(c.width) * 3;
      std::copy_n(&other.rgb[at], c.width * 3, &after.rgb[at]);
    }
    Yuv420 kept;
    SharpYuv drawing;
    EXPECT_EQ(drawing.Draw(before, kWidth, kHeight, kept.planes(), false), kHeight);  // the first: whole
    EXPECT_EQ(drawing.Draw(before, kWidth, kHeight, kept.planes(), false), 0);
    const int drawn = drawing.Draw(after, kWidth, kHeight, kept.planes(), false);
    EXPECT_GT(drawn, 0);
    // Each source row shows in at most a whole multiple of rows and the two mixed at its edges.
    EXPECT_LE(drawn, static_cast<int>(changed.size()) * (kHeight / c.height + 2));

    Yuv420 whole;
    SharpYuv().Draw(after, kWidth, kHeight, whole.planes(), true);
    EXPECT_EQ(kept.y, whole.y);
    EXPECT_EQ(kept.u, whole.u);
    EXPECT_EQ(kept.v, whole.v);

    // The same when told which rows changed rather than finding them out.
    Yuv420 told;
    SharpYuv telling;
    std::vector<std::uint8_t> rows(static_cast<std::size_t>(c.height), 0);
    telling.Draw(before, kWidth, kHeight, told.planes(), true, rows.data());
    for (const int row : changed) rows[static_cast<std::size_t>(row)] = 1;
    EXPECT_EQ(telling.Draw(after, kWidth, kHeight, told.planes(), false, rows.data()), drawn);
    EXPECT_EQ(told.y, whole.y);
    EXPECT_EQ(told.u, whole.u);
    EXPECT_EQ(told.v, whole.v);
  }
}

}  // namespace
}  // namespace vpc::host
