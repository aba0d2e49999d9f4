// Sound on the real clock: register writes land on the sample their time falls on, a fixed
// latency behind, whatever the device's clock does.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "platform/host/live_audio.h"

namespace vpc::host {
namespace {

constexpr Nanos kMs = 1'000'000;
constexpr int kRate = 48000;
constexpr std::size_t kBlock = 480;  // 10 ms of frames

// A plain sine voice on channel 0, keyed on at `key_on`.
void QueueNote(WriteQueue& queue, Nanos setup, Nanos key_on) {
  const std::uint8_t voice[][2] = {{0x20, 0x01}, {0x23, 0x01}, {0x40, 0x3F}, {0x43, 0x00}, {0x60, 0xF0},
                                   {0x63, 0xF0}, {0x80, 0x00}, {0x83, 0x00}, {0xA0, 0x98}};
  for (const auto& w : voice) ASSERT_TRUE(queue.Push({setup, w[0], w[1]}));
  ASSERT_TRUE(queue.Push({key_on, 0xB0, 0x31}));
}

TEST(DelayedChip, AWriteIsHeardFromTheSampleItsTimeFallsOn) {
  DelayedChip chip(kRate, LiveAudio::kLatency);
  WriteQueue queue;
  QueueNote(queue, 50 * kMs, 100 * kMs + 5'000);  // key on 0.24 samples after sample 4800
  std::vector<std::int16_t> heard;
  std::vector<std::int16_t> block(2 * kBlock);
  for (int k = 0; k < 20; ++k) {
    // The device asks for each block as the machine time it stands for is a latency old.
    chip.Render(block, LiveAudio::kLatency + k * 10 * kMs, queue);
    heard.insert(heard.end(), block.begin(), block.end());
  }
  std::size_t first = heard.size();
  for (std::size_t i = 0; i < heard.size(); ++i) {
    if (heard[i] != 0) {
      first = i / 2;
      break;
    }
  }
  // The chip takes a couple of samples to sound once keyed on; a block off would be 480.
  EXPECT_GE(first, 4801u);
  EXPECT_LE(first, 4805u);
  EXPECT_NEAR(static_cast<double>(chip.position()), 200.0 * kMs, 1000);
}

TEST(DelayedChip, KeepsItsLatencyWhenTheDeviceClockDriftsAndJitters) {
  for (const double device_speed : {0.998, 1.002}) {
    DelayedChip chip(kRate, LiveAudio::kLatency);
    WriteQueue queue;
    std::vector<std::int16_t> block(2 * kBlock);
    double host = static_cast<double>(LiveAudio::kLatency);
    std::srand(7);
    Nanos previous = 0;
    for (int k = 0; k < 6000; ++k) {  // a minute
      const Nanos jitter = (std::rand() % 7 - 3) * kMs;  // callbacks come up to 3 ms early or late
      chip.Render(block, static_cast<Nanos>(host) + jitter, queue);
      if (k > 0) {
        // No jumps: every block stands for 10 ms of machine time, nudged by half a percent at most.
        const Nanos step = chip.position() - previous;
        ASSERT_GE(step, 9'949'000) << device_speed << " at " << k;
        ASSERT_LE(step, 10'051'000) << device_speed << " at " << k;
      }
      previous = chip.position();
      host += 10e6 / device_speed;
    }
    const double behind = host - LiveAudio::kLatency - static_cast<double>(chip.position());
    EXPECT_LT(std::abs(behind), 5e6) << device_speed;
  }
}

TEST(DelayedChip, RidesOutADeviceThatAsksInBursts) {
  // Eight blocks asked for at once, every 80 ms: the mean is right, the moments are not.
  DelayedChip chip(kRate, LiveAudio::kLatency);
  WriteQueue queue;
  std::vector<std::int16_t> block(2 * kBlock);
  Nanos previous = 0;
  for (int k = 0; k < 2000; ++k) {
    chip.Render(block, LiveAudio::kLatency + (k / 8) * 80 * kMs, queue);
    if (k > 0) {
      const Nanos step = chip.position() - previous;
      ASSERT_GE(step, 9'949'000) << k;
      ASSERT_LE(step, 10'051'000) << k;
    }
    previous = chip.position();
  }
  EXPECT_LT(std::abs(static_cast<double>(chip.position() - 20'000 * kMs)), 40e6);
}

TEST(DelayedChip, ADeviceThatComesLateStillPlaysFromTheFirstWriteAndCatchesUp) {
  // A short note, 50 ms from the program's first write, with a quick release.
  const Nanos first = 100 * kMs;
  WriteQueue queue;
  const std::uint8_t voice[][2] = {{0x20, 0x01}, {0x23, 0x01}, {0x40, 0x3F}, {0x43, 0x00}, {0x60, 0xF0},
                                   {0x63, 0xF0}, {0x80, 0x0F}, {0x83, 0x0F}, {0xA0, 0x98}};
  for (const auto& w : voice) ASSERT_TRUE(queue.Push({first, w[0], w[1]}));
  ASSERT_TRUE(queue.Push({first, 0xB0, 0x31}));
  ASSERT_TRUE(queue.Push({first + 50 * kMs, 0xB0, 0x11}));

  // The device opened 200 ms after that write: its first samples are asked for then.
  DelayedChip chip(kRate, LiveAudio::kLatency, first);
  const Nanos device_start = first + 200 * kMs + LiveAudio::kLatency;
  std::vector<std::int16_t> block(2 * kBlock);
  std::size_t sounding = 0;
  Nanos previous = first;
  for (int k = 0; k < 1500; ++k) {  // 15 seconds
    chip.Render(block, device_start + k * 10 * kMs, queue);
    for (std::size_t i = 0; i < block.size(); i += 2) sounding += block[i] != 0 ? 1 : 0;
    // No jumps: a little more than 10 ms of machine time a block while behind.
    const Nanos step = chip.position() - previous;
    ASSERT_GE(step, 9'949'000) << k;
    ASSERT_LE(step, 10'251'000) << k;
    previous = chip.position();
  }
  EXPECT_GE(sounding, 48u * 50) << "the whole note is heard";
  // Back to the usual latency.
  EXPECT_NEAR(static_cast<double>(chip.position()), static_cast<double>(device_start + 1500 * 10 * kMs -
                                                                        LiveAudio::kLatency), 2e6);

  // A device later than that gives up the sound before kMaxStartDelay.
  DelayedChip late(kRate, LiveAudio::kLatency, first);
  late.Render(block, first + 3000 * kMs + LiveAudio::kLatency, queue);
  EXPECT_NEAR(static_cast<double>(late.position()),
              static_cast<double>(first + 3000 * kMs - DelayedChip::kMaxStartDelay + 10 * kMs), 0.5e6);
}

TEST(DelayedChip, CatchesUpAtOnceAfterAStall) {
  DelayedChip chip(kRate, LiveAudio::kLatency);
  WriteQueue queue;
  std::vector<std::int16_t> block(2 * kBlock);
  chip.Render(block, LiveAudio::kLatency, queue);
  EXPECT_NEAR(static_cast<double>(chip.position()), 10.0 * kMs, 1000);
  // The device starved for half a second: sound goes on from where the machine is now.
  chip.Render(block, LiveAudio::kLatency + 500 * kMs, queue);
  EXPECT_NEAR(static_cast<double>(chip.position()), 510.0 * kMs, 1000);
}

}  // namespace
}  // namespace vpc::host
