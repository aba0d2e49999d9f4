/*
 * Moves particles along rays through the centre and writes them straight into mode 13h memory.
 * UpdateParticle erases, advances, then respawns or plots. DrawStart makes the random draws for
 * both spawning and start-up seeding in a fixed order.
 */
#include "burstad/particles.h"

#include <cmath>

#include "burstad/palette.h"
#include "platform/display.h"
#include "platform/runtime.h"

namespace burstad {

namespace {

constexpr std::uint16_t kRowBytes = 320;
constexpr std::uint16_t kStartChoices = 2;  // start column 160 or 159, row 100 or 99
constexpr double kStepLength = 3.5;         // pixels along the faster-moving axis
constexpr double kShallowSlope = 1.0;       // the steepest ray still stepped by columns
constexpr double kSameColumnSlope = 1.0;    // the ray when the target lies in the start column

// Steps 1 to 4 of a spawn: target, start point, ray, colour, in this order of draws.
void DrawStart(vpc::Pc& pc, Particle& p) {
  const auto target_x = static_cast<std::int16_t>(vpc::RandomBelow(pc, kScreenWidth));
  const auto target_y = static_cast<std::int16_t>(vpc::RandomBelow(pc, kScreenHeight));
  p.x = static_cast<std::int16_t>(kCentreX - vpc::RandomBelow(pc, kStartChoices));
  p.y = static_cast<std::int16_t>(kCentreY - vpc::RandomBelow(pc, kStartChoices));
  // A target in the start column would divide by zero, so a fixed slope is used instead.
  if (target_x == p.x) {
    p.slope = kSameColumnSlope;
  } else {
    // For a start at (160, 100) and a target at (200, 80), the slope is 20 / -40 = -0.5.
    p.slope = static_cast<double>(p.y - target_y) / static_cast<double>(p.x - target_x);
  }
  const auto ramp = vpc::RandomBelow(pc, kRamps);
  const auto level = vpc::RandomBelow(pc, kSpawnLevels);
  p.colour = static_cast<std::uint8_t>(ramp * kLevels + level);
}

bool Dying(const Particle& p) {
  // The comparisons are strict, so x 320 and y 200 still count as on screen.
  return LevelOf(p.colour) == kDeathLevel || p.x > kScreenWidth || p.x < 0 || p.y > kScreenHeight ||
         p.y < 0;
}

}  // namespace

void PutPixel(vpc::Pc& pc, std::int16_t x, std::int16_t y, std::uint8_t colour) {
  if (x == kHiddenColumn) return;
  const auto offset = static_cast<std::uint16_t>(static_cast<std::uint16_t>(y) * kRowBytes +
                                                 static_cast<std::uint16_t>(x));
  vpc::GraphicsMemory(pc)[offset] = colour;
}

std::int16_t TruncateReal(double value) { return static_cast<std::int16_t>(std::trunc(value)); }

void SpawnParticle(vpc::Pc& pc, Particle& p) {
  DrawStart(pc, p);
  p.visible = true;
}

void SeedParticle(vpc::Pc& pc, Particle& p) {
  DrawStart(pc, p);
  const std::uint16_t steps = vpc::RandomBelow(pc, kSeedSteps);
  for (std::uint16_t i = 0; i < steps; ++i) AdvanceParticle(p);
  p.visible = false;
}

void AdvanceParticle(Particle& p) {
  // Steep rays step 1/|slope| columns so that the row moves about 3.5. A slope of -4 gives 0.25,
  // which is 0.875 columns.
  double step = std::fabs(p.slope) <= kShallowSlope ? 1.0 : std::fabs(1.0 / p.slope);
  // A particle on the centre column steps right.
  if (p.x < kCentreX) step = -step;
  p.x = TruncateReal(p.x + kStepLength * step);
  // The row is recomputed from the ray through the centre, not accumulated. With x 170 and slope
  // -0.5, y = -5 + 100 = 95.
  p.y = TruncateReal((p.x - kCentreX) * p.slope + kCentreY);
  p.colour = static_cast<std::uint8_t>(p.colour + 1);
}

void UpdateParticle(vpc::Pc& pc, Particle& p) {
  // The old spot is cleared even for a hidden particle.
  PutPixel(pc, p.x, p.y, kEraseColour);
  AdvanceParticle(p);
  if (Dying(p)) {
    SpawnParticle(pc, p);
    return;
  }
  // Seeded particles stay hidden through their first life and only appear after their first
  // respawn.
  if (p.visible && p.colour != 0) PutPixel(pc, p.x, p.y, p.colour);
}

}  // namespace burstad
