/*
 * Checks PNG writing and reading by a round trip and by failures that return false or an empty
 * optional rather than throwing. Then checks the one-line JSON records TraceWriter::Line makes for
 * a text screen and for a graphics screen.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>
#include <memory>

#include "platform/host/capture/png.h"
#include "platform/host/capture/trace.h"

namespace vpc::host {
namespace {

TEST(Png, RoundTripKeepsEveryPixel) {
  Image image;
  image.Resize(5, 3);
  // Values past 255 wrap, so the 45 bytes still get varied values.
  for (std::size_t i = 0; i < image.rgb.size(); ++i) image.rgb[i] = static_cast<std::uint8_t>(i * 17);
  const std::string path = testing::TempDir() + "host_round_trip_" + std::to_string(::getpid()) + ".png";
  std::string error;
  ASSERT_TRUE(WritePng(path, image, error)) << error;
  const std::optional<Image> back = ReadPng(path);
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(back->width, 5);
  EXPECT_EQ(back->height, 3);
  EXPECT_EQ(back->rgb, image.rgb);
}

TEST(Png, FailuresAreReportedNotThrown) {
  Image image;
  image.Resize(2, 2);
  std::string error;
  EXPECT_FALSE(WritePng("/nonexistent/dir/x.png", image, error));
  EXPECT_THAT(error, testing::HasSubstr("/nonexistent/dir/x.png"));

  const std::string path = testing::TempDir() + "host_not_a_" + std::to_string(::getpid()) + ".png";
  std::ofstream(path) << "not a picture";
  EXPECT_FALSE(ReadPng(path).has_value());
  EXPECT_FALSE(ReadPng("/nonexistent/dir/x.png").has_value());
}

TEST(Trace, TextModeLineCarriesTheCells) {
  auto vga = std::make_unique<Vga>();
  vga->mode = 0x03;
  vga->dac()[0] = {1, 2, 63};
  vga->text()[0] = 0x41;
  vga->text()[1] = 0x1E;
  vga->text()[3999] = 0xAB;
  vga->text()[4000] = 0xFF;  // beyond the 25 rows: not traced
  // Time 1512345678 shows as 1.512345: nanoseconds printed as seconds to six places, cut off
  // rather than rounded.
  const std::string line = TraceWriter::Line(*vga, 7, 1'500'000'000 + 12'345'678);
  const std::string head = R"({"frame":7,"t":1.512345,"mode":3,"dac0":[1,2,63],"cells":"411e0000)";
  EXPECT_EQ(line.substr(0, head.size()), head);
  // The 4000 traced cell bytes become 8000 hex digits; the head already holds 8 of them, and the
  // closing quote, brace and newline add 3.
  EXPECT_EQ(line.size(), head.size() - 8 + 8000 + 3);
  EXPECT_EQ(line.substr(line.size() - 5), "ab\"}\n");
}

TEST(Trace, GraphicsLineCarriesThePixelDigest) {
  auto vga = std::make_unique<Vga>();
  vga->mode = 0x13;
  vga->graphics()[64000] = 0xFF;  // past the visible 320 x 200: not part of the digest
  EXPECT_EQ(TraceWriter::Line(*vga, 0, 0),
            R"({"frame":0,"t":0.000000,"mode":19,"dac0":[0,0,0],"pixels_sha1":"c8640a0b692a40ca7e94841f074c0e7eb25899cc"})"
            "\n");
}

}  // namespace
}  // namespace vpc::host
