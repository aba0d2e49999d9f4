#include "platform/hw/opl2.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "platform/hw/ports.h"

namespace vpc {
namespace {

int Peak(const std::vector<std::int16_t>& samples) {
  int peak = 0;
  for (std::int16_t s : samples) peak = std::max(peak, std::abs(static_cast<int>(s)));
  return peak;
}

std::vector<std::int16_t> RenderFrames(Opl2& opl, std::size_t frames) {
  std::vector<std::int16_t> out(2 * frames);
  opl.Render(out);
  return out;
}

// A plain sine voice on channel 0: the modulator silent, the carrier loud
// with instant attack and full sustain.
void KeySine(Opl2& opl, bool through_ports) {
  auto out = [&](std::uint8_t reg, std::uint8_t value) {
    if (through_ports) {
      opl.PortOut(kOplAddressPort, reg);
      opl.PortOut(kOplDataPort, value);
    } else {
      opl.Write(reg, value);
    }
  };
  out(0x20, 0x01);  // modulator: multiple 1
  out(0x40, 0x3F);  // modulator silent
  out(0x23, 0x21);  // carrier: sustain, multiple 1
  out(0x43, 0x00);  // carrier loudest
  out(0x63, 0xF0);  // attack 15, decay 0
  out(0x83, 0x00);  // sustain level 0, release 0
  out(0xA0, 0x41);  // F-number 241h: about 440 Hz in block 4
  out(0xB0, 0x32);  // key on, block 4
}

TEST(Opl2Test, SilentUntilAKeyGoesOn) {
  Opl2 opl;
  EXPECT_EQ(Peak(RenderFrames(opl, 4800)), 0);
  opl.Write(0x20, 0x01);  // registers alone make no sound
  opl.Write(0x43, 0x00);
  EXPECT_EQ(Peak(RenderFrames(opl, 4800)), 0);
}

TEST(Opl2Test, KeyOnSoundsOnBothSidesWhetherWrittenDirectlyOrThroughPorts) {
  for (bool through_ports : {false, true}) {
    SCOPED_TRACE(through_ports ? "ports" : "direct");
    Opl2 opl;
    KeySine(opl, through_ports);
    EXPECT_TRUE(opl.ch_key_on(0));
    EXPECT_EQ(opl.ch_fnumber(0), 0x241);
    EXPECT_EQ(opl.ch_block(0), 4);
    const auto samples = RenderFrames(opl, 4800);
    EXPECT_GT(Peak(samples), 1000);
    for (std::size_t i = 0; i < samples.size(); i += 2) {
      ASSERT_EQ(samples[i], samples[i + 1]) << "frame " << i / 2;
    }
  }
}

TEST(Opl2Test, ResetSilencesAndClearsTheRegisters) {
  Opl2 opl;
  KeySine(opl, true);
  opl.Reset();
  EXPECT_FALSE(opl.ch_key_on(0));
  EXPECT_EQ(opl.address_latch(), 0);
  EXPECT_EQ(Peak(RenderFrames(opl, 4800)), 0);
}

TEST(Opl2Test, FieldAccessorsReadTheirBits) {
  Opl2 opl;
  opl.Write(0x01, 0x20);
  opl.Write(0x45, 0xC0 | 0x2A);
  opl.Write(0xC4, 0x0B);
  opl.Write(0xE5, 0x07);
  EXPECT_TRUE(opl.waveform_select_enabled());
  EXPECT_EQ(opl.op_key_scale_level(0x05), 3);
  EXPECT_EQ(opl.op_attenuation(0x05), 0x2A);
  EXPECT_EQ(opl.ch_feedback(4), 5);
  EXPECT_TRUE(opl.ch_additive(4));
  EXPECT_EQ(opl.op_waveform(0x05), 3);
}

}  // namespace
}  // namespace vpc
