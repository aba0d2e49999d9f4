/*
 * Runs the advert on one Advert state. It does start-up once, then repeats a frame and a BIOS
 * timed wait until a key is waiting.
 */
#include "burstad/flow.h"

#include "platform/display.h"
#include "platform/runtime.h"
#include "platform/timing.h"

namespace burstad {

namespace {

void StartAdvert(vpc::Pc& pc, Advert& advert) {
  // Seeding comes before every other draw, so the particles and the banner all follow from it.
  vpc::SeedRandom(pc);
  vpc::SetVideoMode(pc, kAdvertMode);
  for (Particle& p : advert.particles) SeedParticle(pc, p);
  BuildRamps(advert.palette_buffer);
  SetPalette(pc, advert.palette_buffer);

  BannerState& banner = advert.banner;
  banner.PulseDir = +1;
  // Here the ramp is drawn before the place, the reverse of PulseBanner's order.
  banner.BannerColour = static_cast<std::int16_t>(vpc::RandomBelow(pc, kRamps) * kLevels);
  PlaceBanner(pc, banner.BannerX, banner.BannerY);
}

void DrawFrame(vpc::Pc& pc, Advert& advert) {
  for (Particle& p : advert.particles) UpdateParticle(pc, p);
  // The banner is drawn after the particles so that it covers them. It is drawn before its pulse
  // step, so each frame shows the colour it had coming in.
  DrawBanner(pc, advert.banner);
  PulseBanner(pc, advert.banner);
}

}  // namespace

void RunAdvert(vpc::Pc& pc, Advert& advert) {
  vpc::StartRuntime(pc, /*console=*/true);
  StartAdvert(pc, advert);
  do {
    DrawFrame(pc, advert);
    vpc::TimedWait(pc, FrameDelay);
  } while (!vpc::KeyWaiting(pc));
  vpc::TakeKey(pc);
  vpc::RestoreStartMode(pc);
}

void Main(vpc::Pc& pc) {
  Advert advert{};
  RunAdvert(pc, advert);
}

}  // namespace burstad
