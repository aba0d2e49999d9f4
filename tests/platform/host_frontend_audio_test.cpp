// Sound on the real clock: register writes land on the sample their time falls on, a fixed
// latency behind, whatever the device's clock does.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <numbers>
#include <span>
#include <utility>
#include <vector>

#include "platform/host/audio/live_audio.h"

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
  // The first sample above a twentieth of the note's peak: the resampling filter rings faintly
  // a few samples ahead of any sound.
  const int peak = *std::max_element(heard.begin(), heard.end());
  std::size_t first = heard.size();
  for (std::size_t i = 0; i < heard.size(); ++i) {
    if (std::abs(heard[i]) > peak / 20) {
      first = i / 2;
      break;
    }
  }
  // The chip takes a couple of samples to sound once keyed on; a block off would be 480, the
  // filter's delay 16.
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

// A carrier alone (its modulator silent) keyed on at time 0: a plain sine of F-number 408,
// block `block`, times `multiple`.
void QueueTone(WriteQueue& queue, std::uint8_t multiple, std::uint8_t block) {
  const std::uint8_t voice[][2] = {{0x20, 0x01}, {0x23, multiple}, {0x40, 0x3F}, {0x43, 0x00}, {0x60, 0xF0},
                                   {0x63, 0xF0}, {0x80, 0x00}, {0x83, 0x00}, {0xA0, 0x98}};
  for (const auto& w : voice) ASSERT_TRUE(queue.Push({0, w[0], w[1]}));
  ASSERT_TRUE(queue.Push({0, 0xB0, static_cast<std::uint8_t>(0x21 | block << 2)}));
}

// The power of the left channel at `hz`, through a Hann window.
double Power(const std::vector<std::int16_t>& stereo, double hz, int rate) {
  const std::size_t n = stereo.size() / 2;
  double re = 0, im = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const double at = static_cast<double>(i);
    const double window = 0.5 - 0.5 * std::cos(2 * std::numbers::pi * at / static_cast<double>(n - 1));
    const double angle = 2 * std::numbers::pi * hz * at / rate;
    re += window * stereo[2 * i] * std::cos(angle);
    im += window * stereo[2 * i] * std::sin(angle);
  }
  return re * re + im * im;
}

double Rms(std::span<const std::int16_t> samples, std::size_t stride) {
  double sum = 0;
  for (std::size_t i = 0; i < samples.size(); i += stride) sum += static_cast<double>(samples[i]) * samples[i];
  return std::sqrt(sum / static_cast<double>(samples.size() / stride));
}

// The chip runs at its own rate and is resampled to the device's: a tone keeps its pitch and
// level, and its image beyond the chip's half rate does not fold back into what is heard (as
// interpolating between the chip's samples would let it, some 30 dB down for a high tone).
TEST(DelayedChip, ResamplesTheChipWithoutFoldingItsImagesBack) {
  struct Case {
    int rate;
    std::uint8_t multiple;  // of a 2476 Hz tone
    bool in_flat_band;
  };
  for (const Case c : {Case{48000, 4, true}, Case{48000, 8, false}, Case{44100, 4, true}, Case{44100, 8, false}}) {
    const double tone = 408.0 * Opl2::kNativeRate / 8192 * c.multiple;
    const double image = c.rate - (Opl2::kNativeRate - tone);
    DelayedChip chip(c.rate, LiveAudio::kLatency);
    WriteQueue queue;
    QueueTone(queue, c.multiple, 7);
    std::vector<std::int16_t> heard(static_cast<std::size_t>(c.rate));  // half a second
    chip.Render(heard, LiveAudio::kLatency, queue);
    chip.Render(heard, LiveAudio::kLatency + 500 * kMs, queue);
    const double power = Power(heard, tone, c.rate);
    EXPECT_LT(Power(heard, image, c.rate), power * 1e-7) << c.rate << " Hz, " << tone;
    EXPECT_LT(Power(heard, tone * 1.005, c.rate), power * 1e-3) << c.rate << " Hz, " << tone << ": off pitch";
    if (c.in_flat_band) {
      Opl2 native;
      WriteQueue writes;
      QueueTone(writes, c.multiple, 7);
      for (; writes.Front() != nullptr; writes.Pop()) native.Write(writes.Front()->reg, writes.Front()->value);
      std::vector<std::int16_t> own(Opl2::kNativeRate);
      native.Generate(own);
      EXPECT_NEAR(Rms(heard, 2) / Rms(own, 1), 1.0, 0.01) << c.rate << " Hz, " << tone;
    }
  }
}

// The sound of a low tone with a change of pitch at `change`, rendered block by block; `hold`
// is called before each block, `host` gives the moment the device asks for it.
struct Take {
  std::vector<std::int16_t> heard;
  std::vector<Nanos> positions;  // after each block
};
Take Play(int blocks, Nanos change, const std::function<Nanos(int)>& host,
          const std::function<void(DelayedChip&, int)>& before_block) {
  DelayedChip chip(kRate, LiveAudio::kLatency);
  WriteQueue queue;
  QueueTone(queue, 1, 3);  // 148 Hz
  EXPECT_TRUE(queue.Push({change, 0xA0, 0xC0}));
  Take take;
  std::vector<std::int16_t> block(2 * kBlock);
  for (int k = 0; k < blocks; ++k) {
    before_block(chip, k);
    chip.Render(block, host(k), queue);
    take.heard.insert(take.heard.end(), block.begin(), block.end());
    take.positions.push_back(chip.position());
  }
  return take;
}

Nanos OnTime(int k) { return LiveAudio::kLatency + k * 10 * kMs; }

// The largest step from one sample to the next in [from, to) frames.
int LargestStep(const std::vector<std::int16_t>& stereo, std::size_t from, std::size_t to) {
  int largest = 0;
  for (std::size_t i = std::max<std::size_t>(from, 1); i < to; ++i) {
    largest = std::max(largest, std::abs(stereo[2 * i] - stereo[2 * i - 2]));
  }
  return largest;
}

TEST(DelayedChip, APauseGlidesOutHoldsTheChipAndGoesOnWhereItStopped) {
  constexpr int kPauseAt = 20, kPausedBlocks = 30, kBlocks = 90;
  // The machine ran a latency ahead of the sound: a write it made just before it stopped is
  // still to be heard when the sound is paused.
  const Nanos change = kPauseAt * 10 * kMs + 10 * kMs;
  const Take plain = Play(kBlocks, change, OnTime, [](DelayedChip&, int) {});
  // The session stops the machine at block kPauseAt and goes on kPausedBlocks later, with the
  // paused time taken out of the host's clock before it resumes the sound.
  const Take paused = Play(
      kBlocks, change, [](int k) { return OnTime(k < kPauseAt + kPausedBlocks ? k : k - kPausedBlocks); },
      [](DelayedChip& chip, int k) {
        if (k == kPauseAt) chip.Pause(true);
        if (k == kPauseAt + kPausedBlocks) chip.Pause(false);
      });

  const std::size_t pause = kPauseAt * kBlock, resume = (kPauseAt + kPausedBlocks) * kBlock;
  const int steepest = LargestStep(plain.heard, 0, plain.heard.size() / 2);
  ASSERT_GT(steepest, 20);
  EXPECT_LE(LargestStep(paused.heard, pause - 10, pause + kBlock), steepest + 2) << "a click at the pause";
  EXPECT_LE(LargestStep(paused.heard, resume - 10, resume + kBlock), steepest + 2) << "a click at the resume";
  // Silent and still while paused: only the glide out (5 ms) went by.
  for (std::size_t i = 2 * (pause + 240 + 1); i < 2 * resume; ++i) ASSERT_EQ(paused.heard[i], 0) << i / 2;
  for (int k = kPauseAt; k < kPauseAt + kPausedBlocks; ++k) {
    EXPECT_NEAR(static_cast<double>(paused.positions[static_cast<std::size_t>(k)]),
                static_cast<double>(OnTime(kPauseAt) - LiveAudio::kLatency + DelayedChip::kRamp), 50'000)
        << k;
  }
  // Then the same sound as without the pause, later by the paused time, the change of pitch
  // included.
  const std::size_t shift = kPausedBlocks * kBlock;
  for (std::size_t i = resume + kBlock; i < paused.heard.size() / 2; ++i) {
    ASSERT_NEAR(paused.heard[2 * i], plain.heard[2 * (i - shift)], 1) << i;
  }
  EXPECT_EQ(paused.positions.back(), plain.positions[kBlocks - 1 - kPausedBlocks]);
}

TEST(DelayedChip, VolumeAndMuteGlideToTheirLevelWhileTheChipPlaysOn) {
  struct Case {
    const char* what;
    double from, to;
  };
  const Case cases[] = {{"mute", 1, 0}, {"unmute", 0, 1}, {"a quarter", 1, 0.25}, {"from a quarter", 0.25, 1}};
  constexpr int kChangeAt = 20, kBlocks = 30;
  const Take plain = Play(kBlocks, kForever, OnTime, [](DelayedChip&, int) {});
  const int steepest = LargestStep(plain.heard, 0, plain.heard.size() / 2);
  for (const Case& c : cases) {
    const Take take = Play(kBlocks, kForever, OnTime, [&](DelayedChip& chip, int k) {
      if (k == 0) chip.SetGain(c.from);
      if (k == kChangeAt) chip.SetGain(c.to);
    });
    const std::size_t change = kChangeAt * kBlock;
    for (std::size_t i = 0; i < plain.heard.size() / 2; ++i) {
      if (i >= change && i < change + 240) continue;  // the glide
      const double gain = i < change ? c.from : c.to;
      ASSERT_NEAR(take.heard[2 * i], gain * plain.heard[2 * i], 1) << c.what << " at " << i;
    }
    EXPECT_LE(LargestStep(take.heard, change - 10, change + kBlock), steepest + 2) << c.what;
    EXPECT_EQ(take.positions, plain.positions) << c.what;
  }
}

TEST(LiveAudio, KeepsTheLevelItIsSetWithinRange) {
  LiveAudio audio;
  EXPECT_EQ(audio.volume(), 1.0);
  EXPECT_FALSE(audio.muted());
  for (const auto& [set, kept] : {std::pair{0.3, 0.3}, {1.5, 1.0}, {-0.5, 0.0}, {std::nan(""), 0.0}}) {
    audio.SetVolume(set);
    EXPECT_EQ(audio.volume(), kept) << set;
  }
  audio.SetMuted(true);
  audio.Pause(true);
  EXPECT_TRUE(audio.muted());
  EXPECT_TRUE(audio.paused());
}

}  // namespace
}  // namespace vpc::host
