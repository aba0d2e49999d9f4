// The sound card: the OPL2 behind its ports, rendered in step with machine time.
#include "platform/hw/sound_card.h"

#include <algorithm>

#include "platform/hw/opl2.h"

namespace vpc {

SoundCard::SoundCard(int sample_rate)
    : sample_rate_(sample_rate), chip_(std::make_unique<Opl2>(static_cast<std::uint32_t>(sample_rate))) {}

SoundCard::~SoundCard() = default;

void SoundCard::PortOut(Nanos now, std::uint16_t port, std::uint8_t value) {
  AdvanceTo(now);
  if (chip_->PortOut(port, value)) {
    for (auto& listener : listeners_) listener(now, chip_->address_latch(), value);
  }
}

std::uint8_t SoundCard::PortIn(Nanos now, std::uint16_t port) {
  AdvanceTo(now);
  return chip_->PortIn(port);
}

void SoundCard::AdvanceTo(Nanos t) {
  const auto due = static_cast<std::uint64_t>(MulDiv(t, sample_rate_, 1'000'000'000));
  if (due <= rendered_) return;
  if (outputs_.empty()) {
    rendered_ = due;  // nobody listens: the chip's state needs no samples to move on
    return;
  }
  constexpr std::uint64_t kChunk = 1024;
  scratch_.resize(2 * kChunk);
  while (rendered_ < due) {
    const std::uint64_t n = std::min(kChunk, due - rendered_);
    std::span<std::int16_t> block(scratch_.data(), 2 * n);
    chip_->Render(block);
    for (AudioOutput* output : outputs_) output->Samples(block);
    rendered_ += n;
  }
}

}  // namespace vpc
