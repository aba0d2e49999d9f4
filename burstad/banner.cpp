/*
 * Plots the banner's dot picture into graphics memory and steps its colour pulse. DrawBanner walks
 * the length-prefixed rows and plots each lit dot through PutPixel. PulseBanner moves the colour
 * one level a call and, when it falls back to level 0, uses PlaceBanner and the random numbers to
 * pick a new place and ramp.
 */
#include "burstad/banner.h"

#include <algorithm>
#include <cstddef>

#include "burstad/palette.h"
#include "burstad/particles.h"
#include "platform/advert_block.h"
#include "platform/runtime.h"

namespace burstad {

namespace {

constexpr std::uint8_t kLitDot = '1';

// The level of the banner's colour within its ramp.
int Level(std::int16_t colour) { return colour % kLevels; }

}  // namespace

std::span<const std::uint8_t> BannerRows() { return advert::BuiltIn().Get(advert::kBanner); }

void PlaceBanner(vpc::Pc& pc, std::int16_t& x, std::int16_t& y) {
  x = static_cast<std::int16_t>(vpc::RandomBelow(pc, kBannerPlacesX));
  y = static_cast<std::int16_t>(vpc::RandomBelow(pc, kBannerPlacesY));
}

void DrawBanner(vpc::Pc& pc, const BannerState& banner, std::span<const std::uint8_t> rows) {
  const auto colour = static_cast<std::uint8_t>(banner.BannerColour);
  std::size_t at = 0;
  for (std::int16_t r = 1; r <= kBannerRowCount && at < rows.size(); ++r) {
    // The length is clamped to the bytes left after the length byte, so a short row block yields a
    // shorter row and ends the loop.
    const std::size_t length = std::min<std::size_t>(rows[at], rows.size() - at - 1);
    const std::span<const std::uint8_t> row = rows.subspan(at + 1, length);
    at += 1 + length;
    for (std::size_t i = 0; i < row.size(); ++i) {
      if (row[i] != kLitDot) continue;
      // Columns count from 1: the first character lands on BannerX + 1.
      const auto c = static_cast<std::int16_t>(i + 1);
      PutPixel(pc, static_cast<std::int16_t>(banner.BannerX + c), static_cast<std::int16_t>(banner.BannerY + r),
               colour);
    }
  }
}

void PulseBanner(vpc::Pc& pc, BannerState& banner) {
  banner.BannerColour = static_cast<std::int16_t>(banner.BannerColour + banner.PulseDir);
  // Rising from 128 + 61 gives 190, level 62, so the pulse turns down here.
  if (Level(banner.BannerColour) >= kBannerTopLevel) banner.PulseDir = -1;
  if (Level(banner.BannerColour) == 0) {
    banner.PulseDir = +1;
    PlaceBanner(pc, banner.BannerX, banner.BannerY);
    // The place is drawn before the ramp. The colour restarts at level 0, which is black, so the
    // next frame plots the new picture invisibly before it climbs.
    banner.BannerColour = static_cast<std::int16_t>(vpc::RandomBelow(pc, kRamps) * kLevels);
  }
}

}  // namespace burstad
