#include <gtest/gtest.h>

#include <array>
#include <memory>

#include "platform/host/picture/rasterizer.h"

namespace vpc::host {
namespace {

using Rgb = std::array<std::uint8_t, 3>;

Rgb At(const Image& image, int x, int y) {
  const std::uint8_t* p = image.Pixel(x, y);
  return {p[0], p[1], p[2]};
}

// Three cells on the top row and a cursor on the second, with a palette where every text colour
// has its own DAC register.
class TextFixture : public testing::Test {
 protected:
  static constexpr Rgb kYellow{255, 255, 0};
  static constexpr Rgb kBlue{0, 0, 130};
  static constexpr Rgb kBrightBlue{65, 65, 255};

  void SetUp() override {
    Vga& v = *vga;
    v.mode = 0x03;
    v.char_height = 16;
    for (std::size_t i = 0; i < 16; ++i) v.attribute_palette()[i] = static_cast<std::uint8_t>(0x20 + i);
    v.dac()[0x21] = {0, 0, 32};    // colour 1: background
    v.dac()[0x29] = {16, 16, 63};  // colour 9: bright background
    v.dac()[0x2E] = {63, 63, 0};   // colour 14: foreground
    // Glyph row 0 of 'A' and of C4h lights the leftmost and the eighth dot.
    v.font()[0x41 * 32] = 0x81;
    v.font()[0xC4 * 32] = 0x81;
    // Top row: 'A', C4h, a blinking 'A'; all yellow on blue.
    const std::uint8_t cells[] = {0x41, 0x1E, 0xC4, 0x1E, 0x41, 0x9E};
    std::copy(std::begin(cells), std::end(cells), v.text().begin());
    // Second row, cell 0: a space in yellow on blue under the cursor.
    v.text()[160] = 0x20;
    v.text()[161] = 0x1E;
    v.cursor_row = 1;
    v.cursor_column = 0;
    v.cursor_start = 14;
    v.cursor_end = 15;
  }

  std::unique_ptr<Vga> vga = std::make_unique<Vga>();
  Image image;
};

TEST_F(TextFixture, NineDotCellsWithLineGraphicsColumn) {
  Rasterize(*vga, true, false, image);
  ASSERT_EQ(image.width, 720);
  ASSERT_EQ(image.height, 400);
  struct Case {
    int x, y;
    Rgb colour;
  };
  const Case cases[] = {
      {0, 0, kYellow}, {1, 0, kBlue},  {7, 0, kYellow}, {8, 0, kBlue},  // 'A': the ninth dot is background
      {0, 1, kBlue},                                                     // glyph row 1 is empty
      {9, 0, kYellow}, {16, 0, kYellow}, {17, 0, kYellow},              // C4h: the ninth dot repeats the eighth
      {18, 0, kYellow}, {25, 0, kYellow},                                // blinking 'A' while shown
      {719, 399, Rgb{0, 0, 0}},                                          // empty cells: colour 0 on colour 0
  };
  for (const Case& c : cases) EXPECT_EQ(At(image, c.x, c.y), c.colour) << c.x << "," << c.y;
}

TEST_F(TextFixture, BlinkHidesForegroundOrBrightensBackground) {
  Rasterize(*vga, false, false, image);
  EXPECT_EQ(At(image, 18, 0), kBlue);   // hidden
  EXPECT_EQ(At(image, 0, 0), kYellow);  // non-blinking cells stay
  vga->blink_enabled = false;
  Rasterize(*vga, false, false, image);
  EXPECT_EQ(At(image, 18, 0), kYellow);
  EXPECT_EQ(At(image, 19, 0), kBrightBlue);
}

TEST_F(TextFixture, CursorLinesInForegroundWhileOn) {
  Rasterize(*vga, true, true, image);
  for (const int x : {0, 8}) {
    EXPECT_EQ(At(image, x, 16 + 13), kBlue);
    EXPECT_EQ(At(image, x, 16 + 14), kYellow);
    EXPECT_EQ(At(image, x, 16 + 15), kYellow);
  }
  EXPECT_EQ(At(image, 9, 16 + 14), Rgb({0, 0, 0}));
  Rasterize(*vga, true, false, image);
  EXPECT_EQ(At(image, 0, 16 + 14), kBlue);
  vga->cursor_start = 0x20 | 14;  // hidden by shape
  Rasterize(*vga, true, true, image);
  EXPECT_EQ(At(image, 0, 16 + 14), kBlue);
}

TEST_F(TextFixture, DacChangeShowsAtNextDrawing) {
  vga->dac()[0x2E] = {1, 32, 62};
  Rasterize(*vga, true, false, image);
  EXPECT_EQ(At(image, 0, 0), Rgb({4, 130, 251}));
  EXPECT_EQ(At(image, 1, 0), kBlue);
}

TEST_F(TextFixture, ShortCharactersGiveMoreRows) {
  vga->char_height = 8;
  vga->font()[0x41 * 32 + 7] = 0x80;
  Rasterize(*vga, true, false, image);
  EXPECT_EQ(At(image, 0, 7), kYellow);
  EXPECT_EQ(At(image, 0, 8), kBlue);  // row 1 begins at line 8
}

TEST(Rasterizer, Mode13hIsOneDacColourAPixel) {
  auto vga = std::make_unique<Vga>();
  vga->mode = 0x13;
  vga->dac()[5] = {63, 0, 32};
  vga->graphics()[320 * 199 + 319] = 5;
  vga->graphics()[320] = 5;  // first pixel of line 1
  Image image;
  Rasterize(*vga, true, true, image);
  ASSERT_EQ(image.width, 320);
  ASSERT_EQ(image.height, 200);
  EXPECT_EQ(At(image, 319, 199), Rgb({255, 0, 130}));
  EXPECT_EQ(At(image, 0, 1), Rgb({255, 0, 130}));
  EXPECT_EQ(At(image, 319, 0), Rgb({0, 0, 0}));
}

TEST(Rasterizer, BlinkPhasesFollowTheFrameCounter) {
  const std::uint64_t frames[] = {0, 7, 8, 15, 16, 31, 32};
  const bool characters[] = {true, true, true, true, false, false, true};
  const bool cursor[] = {true, true, false, false, true, false, true};
  for (int i = 0; i < 7; ++i) {
    EXPECT_EQ(CharacterBlinkOn(frames[i]), characters[i]) << frames[i];
    EXPECT_EQ(CursorBlinkOn(frames[i]), cursor[i]) << frames[i];
  }
}

}  // namespace
}  // namespace vpc::host
