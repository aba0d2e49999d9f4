// The chip of the page's sound: the same OPL2 as the machine's (platform/hw/opl2), on its own in a
// small WebAssembly module that the audio worklet (chip-worklet.js) runs, fed the machine's
// register writes. The worklet's one chip, rendered at the audio device's rate.
#include <emscripten.h>

#include <cstdint>
#include <memory>

#include "platform/hw/opl2.h"

namespace {

constexpr int kMaxFrames = 1024;
std::unique_ptr<vpc::Opl2> g_chip;
std::int16_t g_stereo[2 * kMaxFrames];
float g_mono[kMaxFrames];

}  // namespace

extern "C" {

// A fresh chip at `rate` samples a second.
EMSCRIPTEN_KEEPALIVE void chip_create(int rate) {
  g_chip = std::make_unique<vpc::Opl2>(static_cast<std::uint32_t>(rate));
}

EMSCRIPTEN_KEEPALIVE void chip_write(int reg, int value) {
  if (g_chip) g_chip->Write(static_cast<std::uint8_t>(reg), static_cast<std::uint8_t>(value));
}

// The next `frames` samples (at most 1024) as floats from -1 to 1; where they are.
EMSCRIPTEN_KEEPALIVE float* chip_render(int frames) {
  if (frames > kMaxFrames) frames = kMaxFrames;
  if (frames <= 0 || !g_chip) return g_mono;
  g_chip->Render(std::span<std::int16_t>(g_stereo, static_cast<std::size_t>(2 * frames)));
  for (int i = 0; i < frames; ++i) g_mono[i] = static_cast<float>(g_stereo[2 * i]) / 32768.0f;
  return g_mono;
}

}  // extern "C"
