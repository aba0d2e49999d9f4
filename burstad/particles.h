// The particle field: 251 single pixels flying outward from the screen centre, each along a
// straight ray through (160, 100), brightening one level of its ramp per frame, and born again
// near the centre when it reaches the top of its ramp or leaves the screen.
//
// Screen memory (mode 13h, A000:0000): a 65536-byte window, 320 bytes a row, row 0 at the top.
// The first 64000 bytes are the 200 visible rows; the last 1536 bytes are never shown.
// PutPixel forms its offset in 16 bits and clips nothing: column 320 is column 0 of the next
// row, rows 200..204 lie in the hidden tail, and every write stays inside the window.
//
// Reals are doubles, turned into integers only by TruncateReal. The order of the random draws
// is part of the behaviour: from the same seed the field runs the same way every time.
#pragma once

#include <array>
#include <cstdint>

namespace vpc {
class Pc;
}

namespace burstad {

inline constexpr int kParticleCount = 251;
inline constexpr std::int16_t kCentreX = 160;  // every ray passes through the centre
inline constexpr std::int16_t kCentreY = 100;
inline constexpr std::int16_t kScreenWidth = 320;   // spawn target columns 0..319; bytes a row
inline constexpr std::int16_t kScreenHeight = 200;  // spawn target rows 0..199
inline constexpr std::int16_t kHiddenColumn = 160;  // the one column PutPixel never writes
inline constexpr std::uint8_t kEraseColour = 0;
inline constexpr std::uint8_t kDeathLevel = 63;  // a particle dies on reaching it
inline constexpr std::uint16_t kSpawnLevels = 22;  // spawned at levels 0..21
inline constexpr std::uint16_t kSeedSteps = 5;     // seeding moves 0..4 steps ahead

struct Particle {
  std::uint8_t colour = 0;  // ramp base + level; the level is the particle's age
  std::int16_t x = 0;       // pixel column
  std::int16_t y = 0;       // pixel row, downward from the top
  double slope = 0.0;       // rows per column of the ray through the centre
  bool visible = false;     // drawn only while set: off for the first (seeded) life
};
static_assert(sizeof(bool) == 1, "visible is an 8-bit flag");

using Particles = std::array<Particle, kParticleCount>;

// Writes one pixel at offset (y * 320 + x) mod 65536, except on column 160, which it skips.
void PutPixel(vpc::Pc& pc, std::int16_t x, std::int16_t y, std::uint8_t colour);

// A real to an integer, dropping the fraction toward zero (-0.5 gives 0, -1.5 gives -1).
std::int16_t TruncateReal(double value);

// A new start next to the centre, a new ray and a new colour (levels 0..21); visible.
void SpawnParticle(vpc::Pc& pc, Particle& p);
// The draws of SpawnParticle, then 0..4 steps ahead; invisible. Start-up only.
void SeedParticle(vpc::Pc& pc, Particle& p);
// One step along the ray, 3.5 pixels along the faster axis, away from the centre, and one
// level older.
void AdvanceParticle(Particle& p);
// One frame of one particle: erase, step, then respawn (level 63 or off the screen) or draw.
void UpdateParticle(vpc::Pc& pc, Particle& p);

}  // namespace burstad
