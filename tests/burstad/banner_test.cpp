// The banner: which cells become dots and where, the wrap past the right edge, the pulse of
// 124 frames with its jump to a new place and ramp, and the shape of the built-in picture.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "burstad/banner.h"
#include "burstad/palette.h"
#include "platform/pc.h"
#include "platform/runtime.h"

namespace burstad {
namespace {

using Point = std::pair<int, int>;

// Length-prefixed rows back to back, as the build embeds them.
std::vector<std::uint8_t> Rows(std::initializer_list<std::string_view> rows) {
  // Each row's length takes one byte, so a row must be shorter than 256. Rows({"1", " 1"}) gives
  // 1, '1', 2, ' ', '1'.
  std::vector<std::uint8_t> bytes;
  for (std::string_view row : rows) {
    bytes.push_back(static_cast<std::uint8_t>(row.size()));
    bytes.insert(bytes.end(), row.begin(), row.end());
  }
  return bytes;
}

std::vector<std::string> DecodeRows(std::span<const std::uint8_t> bytes) {
  std::vector<std::string> rows;
  // An empty row, of length 0, still moves on by its length byte alone.
  for (std::size_t at = 0; at < bytes.size(); at += 1 + bytes[at]) {
    rows.emplace_back(reinterpret_cast<const char*>(bytes.data()) + at + 1, bytes[at]);
  }
  return rows;
}

// Every lit pixel of the screen window, as (offset, colour).
std::vector<std::pair<std::size_t, int>> LitPixels(vpc::Pc& pc) {
  // Lit pixels come out in ascending offset order, so an expected list must be sorted the same
  // way.
  std::vector<std::pair<std::size_t, int>> lit;
  const auto memory = pc.vga().graphics();
  for (std::size_t i = 0; i < memory.size(); ++i) {
    if (memory[i] != 0) lit.emplace_back(i, memory[i]);
  }
  return lit;
}

// Row-major offset masked to 16 bits. An x past 319 simply runs on into the next row: Offset(320,
// 5) equals Offset(0, 6).
std::size_t Offset(int x, int y) { return static_cast<std::size_t>((y * 320 + x) & 0xFFFF); }

BannerState At(int x, int y, int colour, int dir = +1) {
  return {static_cast<std::int16_t>(x), static_cast<std::int16_t>(y), static_cast<std::int16_t>(colour),
          static_cast<std::int16_t>(dir)};
}

TEST(DrawBanner, OnlyLitCellsOfElevenRowsCountingFromOne) {
  vpc::Pc pc;
  const auto rows = Rows({"1", " 1x1", "", "     ", "11", "", "", "", "", "", "  1", "1"});
  DrawBanner(pc, At(10, 20, 64 + 5), rows);
  // Cell (r, c) lands at (10 + c, 20 + r). Row 2 " 1x1" lights columns 2 and 4 only, since 'x' is
  // not '1', and row 11 "  1" gives (13, 31).
  const std::vector<std::pair<std::size_t, int>> expected = {
      {Offset(11, 21), 69}, {Offset(12, 22), 69}, {Offset(14, 22), 69},
      {Offset(11, 25), 69}, {Offset(12, 25), 69}, {Offset(13, 31), 69},
  };  // the twelfth row is not part of the picture
  EXPECT_EQ(LitPixels(pc), expected);
}

TEST(DrawBanner, DotsPastColumn319LandOneRowDown) {
  vpc::Pc pc;
  const std::vector<std::string> rows = DecodeRows(BannerRows());
  ASSERT_EQ(rows.size(), 11u);
  // At x 254, the 69-cell rows put columns 66 to 68 past screen column 319.
  DrawBanner(pc, At(254, 0, 7));

  int wrapped = 0;
  for (int r = 1; r <= 11; ++r) {
    const std::string& row = rows[static_cast<std::size_t>(r - 1)];
    for (int c = 1; c <= static_cast<int>(row.size()); ++c) {
      const bool lit = row[static_cast<std::size_t>(c - 1)] == '1';
      if (c >= 66) {
        // Picture columns 66..68 fall on screen columns 320..322: columns 0..2, one row down.
        EXPECT_EQ(pc.vga().graphics()[Offset(c - 66, r + 1)], lit ? 7 : 0) << r << "," << c;
        wrapped += lit;
      } else {
        EXPECT_EQ(pc.vga().graphics()[Offset(254 + c, r)], lit ? 7 : 0) << r << "," << c;
      }
    }
  }
  EXPECT_GT(wrapped, 0) << "the picture has no dots in columns 66..68";
}

TEST(DrawBanner, ColourIsTheLowByte) {
  vpc::Pc pc;
  DrawBanner(pc, At(0, 0, 192 + 62), Rows({"1"}));
  EXPECT_EQ(pc.vga().graphics()[Offset(1, 1)], 254);
}

TEST(PulseBanner, RisesTo62FallsTo1ThenJumpsToANewPlaceAndRamp) {
  vpc::Pc pc, twin;
  // The twin gets the same seed, so its draws repeat the ones PulseBanner makes from pc.
  vpc::SeedRandomWith(pc, 9);
  vpc::SeedRandomWith(twin, 9);
  BannerState banner = At(40, 50, 128);

  // The levels drawn in one cycle, one per frame.
  std::vector<int> levels;
  for (int frame = 0; frame < 124; ++frame) {
    levels.push_back(banner.BannerColour - 128);
    ASSERT_EQ(Point(banner.BannerX, banner.BannerY), Point(40, 50)) << "frame " << frame;
    PulseBanner(pc, banner);
  }
  std::vector<int> expected;
  for (int level = 0; level <= 62; ++level) expected.push_back(level);
  for (int level = 61; level >= 1; --level) expected.push_back(level);
  // 63 frames rising through levels 0 to 62, then 61 falling from 61 to 1: 124 frames a cycle.
  EXPECT_EQ(levels, expected);

  // The step after level 1: a new place, x before y, then the ramp.
  const int x = vpc::RandomBelow(twin, 255);
  const int y = vpc::RandomBelow(twin, 189);
  const int ramp = vpc::RandomBelow(twin, 4);
  EXPECT_EQ(Point(banner.BannerX, banner.BannerY), Point(x, y));
  EXPECT_EQ(banner.BannerColour, ramp * 64);
  EXPECT_EQ(banner.PulseDir, +1);
  // Equal next draws show the jump drew exactly three numbers from pc.
  EXPECT_EQ(vpc::RandomBelow(pc, 60000), vpc::RandomBelow(twin, 60000));
}

TEST(PulseBanner, EveryCycleIs124FramesInsideOneRampBelowLevel63) {
  vpc::Pc pc;
  vpc::SeedRandomWith(pc, 77);
  BannerState banner = At(0, 0, 64);
  int frames_in_cycle = 0;
  int cycles = 0;
  std::vector<int> ramps_seen(4, 0);
  for (int frame = 0; frame < 124 * 40; ++frame) {
    // The ramp is taken before the step, because the step that jumps may pick another ramp.
    const int base = banner.BannerColour / 64 * 64;
    PulseBanner(pc, banner);
    ++frames_in_cycle;
    // The level never reaching 63 keeps the colour inside its own block of 64.
    ASSERT_LE(banner.BannerColour % 64, 62);
    ASSERT_GE(banner.BannerX, 0);
    ASSERT_LE(banner.BannerX, 254);
    ASSERT_GE(banner.BannerY, 0);
    ASSERT_LE(banner.BannerY, 188);
    if (banner.BannerColour % 64 == 0) {
      EXPECT_EQ(frames_in_cycle, 124) << "cycle " << cycles;
      frames_in_cycle = 0;
      ++cycles;
      ++ramps_seen[static_cast<std::size_t>(banner.BannerColour / 64)];
    } else {
      ASSERT_EQ(banner.BannerColour / 64 * 64, base) << "the colour left its ramp";
    }
  }
  EXPECT_EQ(cycles, 40);
  // With seed 77, the 40 jumps pick each of the four ramps at least once.
  for (std::size_t ramp = 0; ramp < 4; ++ramp) EXPECT_GT(ramps_seen[ramp], 0) << "ramp " << ramp;
}

TEST(BannerRows, BuiltInPictureHasItsShape) {
  const std::vector<std::string> rows = DecodeRows(BannerRows());
  ASSERT_EQ(rows.size(), 11u);
  for (std::size_t r = 1; r <= 11; ++r) {
    const std::string& row = rows[r - 1];
    // Rows 1 to 5 hold the name at 53 cells, row 6 is an empty gap and rows 7 to 11 hold the
    // number at 69 cells.
    const bool name = r <= 5, gap = r == 6;
    EXPECT_EQ(row.size(), r <= 6 ? 53u : 69u) << "row " << r;
    EXPECT_EQ(row.find_first_not_of("1 "), std::string::npos) << "row " << r;
    if (gap) {
      EXPECT_EQ(row.find('1'), std::string::npos);
      continue;
    }
    // A row with no '1' makes find return npos, and npos + 1 wraps to 0, which fails here.
    EXPECT_GE(row.find('1') + 1, name ? 13u : 1u) << "row " << r;
    EXPECT_LE(row.rfind('1') + 1, name ? 53u : 68u) << "row " << r;
  }
  // The name fills columns 13..53 and the number 1..68, edge to edge.
  auto edges = [&](std::size_t first, std::size_t last) {
    // Starting at 999, above any column, lets the first row's value win the min.
    std::size_t left = 999, right = 0;
    for (std::size_t r = first; r <= last; ++r) {
      left = std::min(left, rows[r - 1].find('1') + 1);
      right = std::max(right, rows[r - 1].rfind('1') + 1);
    }
    return std::pair(left, right);
  };
  using Columns = std::pair<std::size_t, std::size_t>;
  EXPECT_EQ(edges(1, 5), Columns(13, 53));
  EXPECT_EQ(edges(7, 11), Columns(1, 68));
}

}  // namespace
}  // namespace burstad
