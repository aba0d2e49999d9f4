// The advert from start to end: start-up, the frame loop and the exit.
//
// Start-up: run-time start-up, seed the random numbers from the time of day, mode 13h, seed the
// 251 particles, build and load the palette, start the banner. Nothing is drawn yet.
// One frame: every particle in index order, the banner over them, the banner's pulse step, the
// BIOS timed wait, then the key test. Exit: take the key, bring back the start-up text mode.
#pragma once

#include <cstdint>

#include "burstad/banner.h"
#include "burstad/palette.h"
#include "burstad/particles.h"

namespace vpc {
class Pc;
}

namespace burstad {

inline constexpr std::uint8_t kAdvertMode = 0x13;     // 320 x 200, 256 colours
inline constexpr std::uint32_t FrameDelay = 0x2FFF;   // microseconds of BIOS wait a frame (12287)

// All the advert's state, zero before start-up.
struct Advert {
  Particles particles{};
  PaletteBuffer palette_buffer{};
  BannerState banner{};
};

// Runs the whole advert on `advert`, which starts zeroed: start-up, frames until a key waits,
// exit. Returns after the start-up mode is back; a Ctrl-Break ends the program inside TakeKey.
void RunAdvert(vpc::Pc& pc, Advert& advert);

// The program's main block.
void Main(vpc::Pc& pc);

}  // namespace burstad
