// The particle field: the 16-bit pixel window, the uneven steps along a ray, the order of the
// random draws, and the erase / step / respawn-or-draw of one frame.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "burstad/palette.h"
#include "burstad/particles.h"
#include "platform/pc.h"
#include "platform/runtime.h"

namespace burstad {
namespace {

using Point = std::pair<int, int>;

// Mirrors the 16-bit pixel address: the row-major offset is masked, so (0, -1) gives -320 & 0xFFFF
// = 65216, and (10, 200) lands at 64010, past the 64000 bytes of the visible screen.
std::size_t Offset(int x, int y) { return static_cast<std::size_t>((y * 320 + x) & 0xFFFF); }
std::uint8_t Pixel(vpc::Pc& pc, int x, int y) { return pc.vga().graphics()[Offset(x, y)]; }
std::size_t LitPixels(vpc::Pc& pc) {
  const auto memory = pc.vga().graphics();
  // Counts every non-zero byte of graphics memory, hidden tail included, so a stray write anywhere
  // shows up.
  return static_cast<std::size_t>(std::count_if(memory.begin(), memory.end(), [](std::uint8_t b) { return b != 0; }));
}

Particle At(int x, int y, double slope, int colour, bool visible = true) {
  Particle p;
  p.x = static_cast<std::int16_t>(x);
  p.y = static_cast<std::int16_t>(y);
  p.slope = slope;
  p.colour = static_cast<std::uint8_t>(colour);
  p.visible = visible;
  return p;
}

// A particle fresh from SpawnParticle: next to the centre, at a spawn level.
void ExpectJustSpawned(const Particle& p) {
  // A spawn starts at column 160 or 159 and row 100 or 99, one of two random draws subtracted from
  // each.
  EXPECT_TRUE(p.x == 159 || p.x == 160) << p.x;
  EXPECT_TRUE(p.y == 99 || p.y == 100) << p.y;
  EXPECT_LT(LevelOf(p.colour), kSpawnLevels);
  EXPECT_TRUE(p.visible);
}

TEST(PutPixel, OffsetWrapsIn16Bits) {
  struct Case {
    int x, y;
    std::size_t offset;
  };
  // Worked wraps: (255, 204) is 204 × 320 + 255 = 65535; (161, 17099) is 5471841, and 5471841 - 83
  // × 65536 = 32353.
  const Case table[] = {
      {0, 0, 0},          {319, 199, 63999},  {320, 5, 6 * 320},  {10, 200, 64010},   {255, 204, 65535},
      {0, 205, 64},       {-1, 0, 65535},     {0, -1, 65216},     {-3, 100, 31997},   {161, 17099, 32353},
  };
  vpc::Pc pc;
  for (const Case& c : table) {
    PutPixel(pc, static_cast<std::int16_t>(c.x), static_cast<std::int16_t>(c.y), 7);
    EXPECT_EQ(pc.vga().graphics()[c.offset], 7) << c.x << "," << c.y;
    // Exactly one lit byte shows PutPixel wrote nothing besides the expected offset.
    EXPECT_EQ(LitPixels(pc), 1u) << c.x << "," << c.y;
    // Cleared after each case so the next case's count starts from zero.
    pc.vga().graphics()[c.offset] = 0;
  }
}

TEST(PutPixel, NeverWritesColumn160) {
  vpc::Pc pc;
  // Column 160 is skipped on every row tried, even rows off the screen or wrapped past 16 bits.
  for (const int y : {0, 99, 100, 199, 200, -1, 17000}) PutPixel(pc, 160, static_cast<std::int16_t>(y), 9);
  EXPECT_EQ(LitPixels(pc), 0u);
  PutPixel(pc, 159, 100, 9);
  PutPixel(pc, 161, 100, 9);
  EXPECT_EQ(LitPixels(pc), 2u);
}

// Truncation, not flooring: -1.5 becomes -1 and -0.5 becomes 0.
TEST(TruncateReal, DropsTheFractionTowardZero) {
  const std::pair<double, int> table[] = {
      {158.5, 158}, {-0.5, 0}, {-1.5, -1}, {2.999, 2}, {-3.5, -3}, {0.0, 0}, {17099.9, 17099}, {-17099.9, -17099},
  };
  for (const auto& [value, whole] : table) EXPECT_EQ(TruncateReal(value), whole) << value;
}

TEST(AdvanceParticle, PathsAlongTheRay) {
  struct Case {
    const char* name;
    Particle start;
    std::vector<Point> path;
  };
  // Every row in these paths fits 100 + slope × (column - 160), truncated: 0.5 × 3 gives 101.5, so
  // 101. The column steps fit a step of 3.5 truncated toward zero, so 160 + 3.5 gives 163, 159 -
  // 3.5 gives 155, and 3 - 3.5 gives 0. Steep rays move a shorter distance, which from column 160
  // truncates back to 160.
  const Case table[] = {
      {"shallow right, 3 columns a step", At(160, 100, 0.5, 0), {{163, 101}, {166, 103}, {169, 104}, {172, 106}}},
      {"shallow left, 4 columns a step", At(159, 99, 0.5, 0), {{155, 97}, {151, 95}, {147, 93}}},
      {"diagonal right goes down", At(160, 100, 1.0, 0), {{163, 103}, {166, 106}}},
      {"diagonal left goes up", At(159, 99, 1.0, 0), {{155, 95}, {151, 91}}},
      {"negative slope right goes up", At(160, 100, -0.25, 0), {{163, 99}, {166, 98}}},
      {"steep right never leaves the centre", At(160, 100, 10.0, 0), {{160, 100}, {160, 100}, {160, 100}}},
      {"steep left moves a column a step", At(159, 99, 10.0, 0), {{158, 80}, {157, 70}, {156, 60}}},
      {"steep left, falling ray", At(159, 99, -4.0, 0), {{158, 108}, {157, 112}}},
      {"left edge truncates toward zero", At(3, 100, 0.0, 0), {{0, 100}, {-3, 100}}},
  };
  for (const Case& c : table) {
    Particle p = c.start;
    for (std::size_t step = 0; step < c.path.size(); ++step) {
      AdvanceParticle(p);
      EXPECT_EQ(Point(p.x, p.y), c.path[step]) << c.name << ", step " << step + 1;
      // The colour rises by one level on each step, whether the particle moved or not.
      EXPECT_EQ(p.colour, step + 1) << c.name;
    }
  }
}

// The draws of one spawn, in their order, made on a twin machine.
struct SpawnDraws {
  int target_x, target_y, start_x, start_y, ramp, level;
};
// Replays, on a machine seeded alike, the six RandomBelow draws a spawn is expected to make, so a
// match shows both the values and their order.
SpawnDraws DrawSpawn(vpc::Pc& twin) {
  SpawnDraws d{};
  d.target_x = vpc::RandomBelow(twin, 320);
  d.target_y = vpc::RandomBelow(twin, 200);
  d.start_x = 160 - vpc::RandomBelow(twin, 2);
  d.start_y = 100 - vpc::RandomBelow(twin, 2);
  d.ramp = vpc::RandomBelow(twin, 4);
  // Colour is ramp × 64 + level, so a spawn level stays below 22 within its ramp.
  d.level = vpc::RandomBelow(twin, 22);
  return d;
}

TEST(SpawnParticle, DrawsTargetStartRayAndColourInThatOrder) {
  for (std::uint32_t seed = 1; seed <= 40; ++seed) {
    vpc::Pc pc, twin;
    vpc::SeedRandomWith(pc, seed);
    vpc::SeedRandomWith(twin, seed);
    // Every field starts at a value a spawn never gives, so each one must be overwritten.
    Particle p = At(300, 7, 42.0, 250, false);
    SpawnParticle(pc, p);

    const SpawnDraws d = DrawSpawn(twin);
    EXPECT_EQ(p.x, d.start_x);
    EXPECT_EQ(p.y, d.start_y);
    // Rise over run from the target to the start; when the target column equals the start column
    // the run is zero, and slope 1.0 is used instead of a division.
    const double slope = d.target_x == d.start_x ? 1.0
                                                 : static_cast<double>(d.start_y - d.target_y) / (d.start_x - d.target_x);
    EXPECT_DOUBLE_EQ(p.slope, slope) << "seed " << seed;
    EXPECT_EQ(p.colour, d.ramp * 64 + d.level);
    EXPECT_TRUE(p.visible);
    // Nothing more was drawn: both generators are at the same point.
    EXPECT_EQ(vpc::RandomBelow(pc, 60000), vpc::RandomBelow(twin, 60000)) << "seed " << seed;
  }
}

TEST(SpawnParticle, TargetInTheStartColumnGivesTheDiagonal) {
  // Seeds whose target column is the start column, one starting on column 160, one on 159.
  std::vector<std::uint32_t> found[2];
  // Seeds are tried from 0 until both start columns have a hit; the assertion turns an endless
  // search into a failure. The list picked is 160 - start column: 0 for column 160, 1 for 159.
  for (std::uint32_t seed = 0; found[0].empty() || found[1].empty(); ++seed) {
    ASSERT_LT(seed, 200000u);
    vpc::Pc twin;
    vpc::SeedRandomWith(twin, seed);
    const SpawnDraws d = DrawSpawn(twin);
    if (d.target_x == d.start_x) found[160 - d.start_x].push_back(seed);
  }
  for (const auto& seeds : found) {
    vpc::Pc pc;
    vpc::SeedRandomWith(pc, seeds.front());
    Particle p;
    SpawnParticle(pc, p);
    EXPECT_EQ(p.slope, 1.0);
    const Point start(p.x, p.y);
    AdvanceParticle(p);
    // Slope 1.0 sends a particle from column 160 down and right, and one from column 159 up and
    // left, as in the diagonal rows of the path table.
    if (start.first == 160) {
      EXPECT_GT(p.x, 160);  // down and to the right
      EXPECT_GT(p.y, 100);
    } else {
      EXPECT_LT(p.x, 159);  // up and to the left
      EXPECT_LT(p.y, 100);
    }
  }
}

TEST(SeedParticle, SpawnDrawsThenUpToFourStepsUnseen) {
  std::vector<int> steps_seen(5, 0);
  for (std::uint32_t seed = 1; seed <= 60; ++seed) {
    vpc::Pc pc, twin;
    vpc::SeedRandomWith(pc, seed);
    vpc::SeedRandomWith(twin, seed);
    Particle p;
    SeedParticle(pc, p);

    const SpawnDraws d = DrawSpawn(twin);
    // After the spawn draws, SeedParticle draws a step count of 0 to 4. It advances that many
    // times and leaves the particle invisible.
    const int steps = vpc::RandomBelow(twin, 5);
    ++steps_seen[static_cast<std::size_t>(steps)];
    // The 0.0 slope is only a placeholder; it is replaced on the next line before any step.
    Particle expected = At(d.start_x, d.start_y, 0.0, d.ramp * 64 + d.level);
    expected.slope = d.target_x == d.start_x ? 1.0
                                             : static_cast<double>(d.start_y - d.target_y) / (d.start_x - d.target_x);
    for (int i = 0; i < steps; ++i) AdvanceParticle(expected);

    EXPECT_EQ(Point(p.x, p.y), Point(expected.x, expected.y)) << "seed " << seed;
    EXPECT_EQ(p.colour, d.ramp * 64 + d.level + steps) << "seed " << seed;
    EXPECT_FALSE(p.visible);
    EXPECT_EQ(vpc::RandomBelow(pc, 60000), vpc::RandomBelow(twin, 60000)) << "seed " << seed;
  }
  // Over the 60 seeds each count from 0 to 4 must occur, so the loop above exercised every step
  // count.
  for (std::size_t n = 0; n < 5; ++n) EXPECT_GT(steps_seen[n], 0) << n << " steps never drawn";
}

// One update from a particle next to an edge or the top of its ramp: it lives on and is drawn,
// or it is respawned and nothing is drawn.
TEST(UpdateParticle, LivesOnBothEndsOfTheScreenAndDiesPastThem) {
  struct Case {
    const char* name;
    Particle start;
    bool lives;
    Point at;  // where it is drawn, when it lives
  };
  // A particle lives at columns 0..320 and rows 0..200 and dies one past either end. Offset(320,
  // 100) is 101 × 320, the start of the next row, and Offset(260, 200) is 64260, beyond the
  // visible 64000 bytes. Starting at 128 + 62, the step reaches level 63, and that particle dies
  // even mid-screen.
  const Case table[] = {
      {"column 320 lives, drawn at column 0 of the next row", At(317, 100, 0.0, 20), true, {320, 100}},
      {"column 321 dies", At(318, 100, 0.0, 20), false, {}},
      {"column 0 lives", At(3, 100, 0.0, 20), true, {0, 100}},
      {"column -1 dies", At(2, 100, 0.0, 20), false, {}},
      {"row 200 lives, drawn in the hidden tail", At(257, 197, 1.0, 20), true, {260, 200}},
      {"row 201 dies", At(258, 198, 1.0, 20), false, {}},
      {"row 0 lives", At(64, 4, 1.0, 20), true, {60, 0}},
      {"row -1 dies", At(63, 3, 1.0, 20), false, {}},
      {"level 62 is drawn", At(200, 100, 0.0, 128 + 61), true, {203, 100}},
      {"level 63 dies mid-screen", At(200, 100, 0.0, 128 + 62), false, {}},
  };
  for (const Case& c : table) {
    vpc::Pc pc;
    // A fixed seed makes each respawn repeatable.
    vpc::SeedRandomWith(pc, 5);
    Particle p = c.start;
    // The pixel is drawn beforehand, so the erase can be checked.
    pc.vga().graphics()[Offset(p.x, p.y)] = p.colour;  // as drawn in the frame before
    UpdateParticle(pc, p);

    // The old pixel is erased in every case, whether the particle lives or is respawned.
    EXPECT_EQ(Pixel(pc, c.start.x, c.start.y), 0) << c.name << ": not erased";
    if (c.lives) {
      EXPECT_EQ(Point(p.x, p.y), c.at) << c.name;
      EXPECT_EQ(p.colour, c.start.colour + 1) << c.name;
      EXPECT_EQ(Pixel(pc, c.at.first, c.at.second), p.colour) << c.name;
      EXPECT_EQ(LitPixels(pc), 1u) << c.name;
    } else {
      ExpectJustSpawned(p);
      EXPECT_EQ(LitPixels(pc), 0u) << c.name << ": a respawned particle is not drawn";
    }
  }
  // The two wrapped places of the table, spelled out.
  EXPECT_EQ(Offset(320, 100), 101u * 320);
  EXPECT_EQ(Offset(260, 200), 64260u);
}

// Column 0 is still drawn, with level 11 after level 10; the next step truncates to -3, which is
// off the screen and respawns the particle.
TEST(UpdateParticle, LeftEdgeReachesColumnZeroThenRespawns) {
  vpc::Pc pc;
  Particle p = At(3, 100, 0.0, 64 + 10);
  UpdateParticle(pc, p);
  EXPECT_EQ(Point(p.x, p.y), Point(0, 100));
  EXPECT_EQ(Pixel(pc, 0, 100), 64 + 11);

  UpdateParticle(pc, p);
  ExpectJustSpawned(p);
  EXPECT_EQ(LitPixels(pc), 0u);
}

TEST(UpdateParticle, SteepRayMovingRightSitsUnseenAtTheCentreUntilItsLevelRunsOut) {
  vpc::Pc pc;
  const std::size_t centre = Offset(160, 100);
  pc.vga().graphics()[centre] = 0xAA;  // neither erased nor drawn over: column 160 is never written
  Particle p = At(160, 100, 10.0, 0);
  // The colour starts at 0, so frames 1..62 raise the level to 62 and frame 63 reaches 63.
  for (int frame = 1; frame <= 62; ++frame) {
    UpdateParticle(pc, p);
    ASSERT_EQ(Point(p.x, p.y), Point(160, 100)) << "frame " << frame;
    ASSERT_EQ(p.colour, frame);
  }
  EXPECT_EQ(pc.vga().graphics()[centre], 0xAA);
  // Only the marker byte is lit: nothing was drawn anywhere else during the 62 frames.
  EXPECT_EQ(LitPixels(pc), 1u);

  UpdateParticle(pc, p);  // level 63
  ExpectJustSpawned(p);
}

TEST(UpdateParticle, AnInvisibleParticleErasesButIsNotDrawn) {
  vpc::Pc pc;
  // Colour 30 is inside the first ramp, so only visibility keeps this particle from being drawn.
  Particle p = At(170, 100, 0.0, 30, /*visible=*/false);
  pc.vga().graphics()[Offset(170, 100)] = 77;
  UpdateParticle(pc, p);
  // The particle still steps, 170 + 3.5 truncating to 173, and its old pixel is still cleared.
  EXPECT_EQ(Point(p.x, p.y), Point(173, 100));
  EXPECT_FALSE(p.visible);
  EXPECT_EQ(LitPixels(pc), 0u);
}

// Particles are updated in index order, so the second one's erase of its old place removes the
// pixel the first one just drew there.
TEST(UpdateParticle, AHigherIndexErasesTheFreshPixelOfALowerOne) {
  vpc::Pc pc;
  Particles field{};
  field[0] = At(197, 100, 0.0, 10);  // moves onto (200, 100)
  field[1] = At(200, 100, 0.0, 40);  // moves away from (200, 100), erasing it
  for (Particle& p : std::span(field).first(2)) UpdateParticle(pc, p);
  EXPECT_EQ(Pixel(pc, 200, 100), 0);
  // 41 is the second particle's colour after its one step from 40.
  EXPECT_EQ(Pixel(pc, 203, 100), 41);
}

}  // namespace
}  // namespace burstad
