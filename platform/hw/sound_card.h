// The AdLib-compatible sound card: an OPL2 at ports 388h and 389h, and where its sound goes
// (sound_card.cpp).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <vector>

#include "platform/scheduler.h"

namespace vpc {

class Opl2;

// A consumer of the card's output: 16-bit stereo frames at the card's sample rate.
class AudioOutput {
 public:
  virtual ~AudioOutput() = default;
  virtual void Samples(std::span<const std::int16_t> interleaved_stereo) = 0;
};

// Register writes as they reach the chip, time-stamped (for captures).
using RegisterListener = std::function<void(Nanos when, std::uint8_t reg, std::uint8_t value)>;

// The card. Port writes are stamped with the machine time; the chip's output is rendered in
// step with that time, sample-accurately, into every attached output. With no output attached
// nothing is rendered (a machine without a card behaves the same: nothing is read back).
class SoundCard {
 public:
  explicit SoundCard(int sample_rate);
  ~SoundCard();

  // Ports 388h and 389h, decoded by the chip; each register it loads goes to the listeners too.
  void PortOut(Nanos now, std::uint16_t port, std::uint8_t value);
  std::uint8_t PortIn(Nanos now, std::uint16_t port);
  // Renders the output up to time t.
  void AdvanceTo(Nanos t);

  void AddOutput(AudioOutput* output) { outputs_.push_back(output); }
  void AddRegisterListener(RegisterListener listener) { listeners_.push_back(std::move(listener)); }
  int sample_rate() const { return sample_rate_; }
  std::uint64_t samples_rendered() const { return rendered_; }
  Opl2& chip() { return *chip_; }

 private:
  int sample_rate_;
  std::unique_ptr<Opl2> chip_;
  std::uint64_t rendered_ = 0;
  std::vector<std::int16_t> scratch_;
  std::vector<AudioOutput*> outputs_;
  std::vector<RegisterListener> listeners_;
};

}  // namespace vpc
