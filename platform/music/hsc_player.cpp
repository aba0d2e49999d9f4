#include "platform/music/hsc_player.h"

#include <algorithm>
#include <utility>

#include "platform/hw/opl2.h"

namespace vpc {
namespace {

// F-numbers of C, C#, ... B within one block.
constexpr std::array<std::uint16_t, 12> kNoteFnumber = {
    363, 385, 408, 432, 458, 485, 514, 544, 577, 611, 647, 686};

constexpr std::uint8_t kKeyOn = 0x20;
constexpr std::uint8_t kNoteKeyOff = 0x7F;
constexpr int kLastOrderPosition = 50;

// Instrument record: which byte goes where.
enum InstrumentByte : std::size_t {
  kCarrierCharacter = 0,    // 20h
  kModulatorCharacter = 1,
  kCarrierLevel = 2,        // 40h, key scale bits in the tracker's order
  kModulatorLevel = 3,
  kCarrierAttackDecay = 4,  // 60h
  kModulatorAttackDecay = 5,
  kCarrierSustainRelease = 6,  // 80h
  kModulatorSustainRelease = 7,
  kFeedbackConnection = 8,  // C0h
  kCarrierWaveform = 9,     // E0h
  kModulatorWaveform = 10,
  kFineTune = 11,           // high nibble
};

// The tracker stores the two key scale level bits the other way round: when
// bit 6 is set, bit 7 is toggled to get the chip's order.
constexpr std::uint8_t ChipLevelByte(std::uint8_t tracker) {
  return (tracker & 0x40) ? static_cast<std::uint8_t>(tracker ^ 0x80) : tracker;
}

}  // namespace

HscPlayer::HscPlayer(Sink sink) : sink_(std::move(sink)) {
  levels_.fill(kIdle);
}

std::uint8_t HscPlayer::ModuleByte(std::size_t offset) const {
  return offset < module_.size() ? module_[offset] : 0;
}

void HscPlayer::Start(std::span<const std::uint8_t> module) {
  if (playing_) Stop();
  module_ = module;
  ResetCard();
  channels_ = {};
  levels_.fill(kIdle);
  order_pos_ = 0;
  pattern_ = 0xFF;
  row_ = 0;
  speed_ = 2;
  steps_left_ = 0;
  fading_ = false;
  fade_level_ = 0;
  tick_due_ = false;
  steps_ = 0;
  playing_ = true;
}

// Every key off, every operator at attenuation 63, percussion off and the
// waveform select enabled.
void HscPlayer::ResetCard() {
  Write(0x01, 0x20);
  Write(0xBD, 0x00);
  for (std::size_t ch = 0; ch < kChannels; ++ch) {
    Write(static_cast<std::uint8_t>(0xB0 + ch), 0x00);
  }
  for (std::size_t ch = 0; ch < kChannels; ++ch) {
    Write(static_cast<std::uint8_t>(0x40 + kModulatorOffset[ch]), 0x3F);
    Write(static_cast<std::uint8_t>(0x40 + CarrierOffset(static_cast<int>(ch))), 0x3F);
  }
}

void HscPlayer::Stop() {
  if (!playing_) return;
  for (std::size_t ch = 0; ch < kChannels; ++ch) {
    Channel& c = channels_[ch];
    c.b0 = static_cast<std::uint8_t>(c.b0 & ~kKeyOn);
    Write(static_cast<std::uint8_t>(0xB0 + ch), c.b0);
  }
  for (std::size_t ch = 0; ch < kChannels; ++ch) {
    Write(static_cast<std::uint8_t>(0x40 + kModulatorOffset[ch]), 0x3F);
    Write(static_cast<std::uint8_t>(0x40 + CarrierOffset(static_cast<int>(ch))), 0x3F);
  }
  levels_.fill(kIdle);
  playing_ = false;
}

void HscPlayer::FadeOut() { fading_ = true; }

void HscPlayer::Poll() {
  if (tick_due_ && playing_) Step();
  tick_due_ = false;
}

void HscPlayer::Step() {
  if (!playing_) return;
  ++steps_;
  if (steps_left_ == 0) {
    PlayRow();
    steps_left_ = speed_;
  }
  --steps_left_;
  UpdateLevels();
  AdvanceFade();
}

bool HscPlayer::ResolveOrder() {
  // Each hop lands on a position 0..50, so more hops than positions means
  // the entries only point at each other.
  for (int hops = 0; hops <= kLastOrderPosition + 1; ++hops) {
    if (order_pos_ > kLastOrderPosition) order_pos_ = 0;
    const std::uint8_t entry = ModuleByte(kOrderListOffset + order_pos_);
    if (entry < 0x80) {
      pattern_ = entry;
      return true;
    }
    order_pos_ = entry <= 0xB1 ? (entry & 0x7F) : 0;
  }
  pattern_ = 0xFF;
  return false;
}

void HscPlayer::PlayRow() {
  int next_pos = -1;  // set by a pattern break or a position jump; the last wins
  if (ResolveOrder()) {
    const std::size_t row_offset =
        kPatternOffset + pattern_ * kPatternBytes + row_ * kRowBytes;
    for (std::size_t ch = 0; ch < kChannels; ++ch) {
      const std::uint8_t note = ModuleByte(row_offset + 2 * ch);
      const std::uint8_t effect = ModuleByte(row_offset + 2 * ch + 1);
      PlayCell(static_cast<int>(ch), note, effect);
      if (note & 0x80) continue;
      if (effect == 0x01) next_pos = order_pos_ + 1;
      if ((effect >> 4) == 0xD) next_pos = effect & 0x0F;
    }
  }
  if (next_pos >= 0) {
    order_pos_ = next_pos;
    row_ = 0;
  } else if (++row_ == static_cast<int>(kRows)) {
    row_ = 0;
    ++order_pos_;
  }
  if (order_pos_ > kLastOrderPosition) order_pos_ = 0;
}

// A cell's effect is applied before its note, so a volume set in the same
// cell is in place when the key goes on, and a slide adds to the new note.
void HscPlayer::PlayCell(int ch, std::uint8_t note, std::uint8_t effect) {
  Channel& c = channels_[ch];
  if (note & 0x80) {
    LoadInstrument(ch, effect & 0x7F);
    return;
  }
  const bool is_note = note != 0 && note != kNoteKeyOff;
  if (is_note) c.slide = 0;
  if (note == kNoteKeyOff) KeyOff(ch);

  const int x = effect & 0x0F;
  switch (effect >> 4) {
    case 0x1:
    case 0x2:
      c.slide = static_cast<std::int16_t>(c.slide + ((effect >> 4) == 0x1 ? x : -x));
      if (!is_note) WriteFrequency(ch, c.b0 & kKeyOn);
      break;
    case 0x6:
      Write(static_cast<std::uint8_t>(0xC0 + ch),
            static_cast<std::uint8_t>((c.additive ? 1 : 0) | (x & 0x07) << 1));
      break;
    case 0xA:
      c.carrier_att = static_cast<std::uint8_t>(4 * x);
      WriteCarrierAttenuation(ch);
      break;
    case 0xB:
      c.modulator_att = static_cast<std::uint8_t>(4 * x);
      WriteModulatorAttenuation(ch);
      break;
    case 0xC:
      c.carrier_att = static_cast<std::uint8_t>(4 * x);
      WriteCarrierAttenuation(ch);
      if (c.additive) {
        c.modulator_att = static_cast<std::uint8_t>(4 * x);
        WriteModulatorAttenuation(ch);
      }
      break;
    case 0xF:
      speed_ = x + 1;
      break;
    default:  // 01h and Dxh are handled by the row; the rest do nothing
      break;
  }
  if (is_note) PlayNote(ch, note);
}

void HscPlayer::LoadInstrument(int ch, std::uint8_t instrument) {
  Channel& c = channels_[ch];
  const std::size_t base = instrument * kInstrumentBytes;
  auto byte = [&](InstrumentByte i) { return ModuleByte(base + i); };
  const std::uint8_t mod = kModulatorOffset[ch];
  const std::uint8_t car = CarrierOffset(ch);
  auto at = [](int reg, std::uint8_t op) { return static_cast<std::uint8_t>(reg + op); };

  c.b0 = 0;
  Write(static_cast<std::uint8_t>(0xB0 + ch), 0x00);
  Write(static_cast<std::uint8_t>(0xC0 + ch), byte(kFeedbackConnection));
  Write(at(0x20, car), byte(kCarrierCharacter));
  Write(at(0x20, mod), byte(kModulatorCharacter));
  Write(at(0x60, car), byte(kCarrierAttackDecay));
  Write(at(0x60, mod), byte(kModulatorAttackDecay));
  Write(at(0x80, car), byte(kCarrierSustainRelease));
  Write(at(0x80, mod), byte(kModulatorSustainRelease));
  Write(at(0xE0, car), byte(kCarrierWaveform));
  Write(at(0xE0, mod), byte(kModulatorWaveform));

  const std::uint8_t car_level = ChipLevelByte(byte(kCarrierLevel));
  const std::uint8_t mod_level = ChipLevelByte(byte(kModulatorLevel));
  c.instrument = instrument;
  c.additive = byte(kFeedbackConnection) & 0x01;
  c.carrier_ksl = car_level & 0xC0;
  c.carrier_att = car_level & 0x3F;
  c.modulator_ksl = mod_level & 0xC0;
  c.modulator_att = mod_level & 0x3F;
  c.fine_tune = byte(kFineTune) >> 4;
  WriteCarrierAttenuation(ch);
  WriteModulatorAttenuation(ch);
}

void HscPlayer::PlayNote(int ch, std::uint8_t note) {
  Channel& c = channels_[ch];
  const int k = note - 1;
  const int block = k / 12;
  if (block > 7) {
    KeyOff(ch);
    return;
  }
  c.block = static_cast<std::uint8_t>(block);
  c.base_fnumber = static_cast<std::uint16_t>(kNoteFnumber[k % 12] + c.fine_tune);
  c.b0 = 0;
  Write(static_cast<std::uint8_t>(0xB0 + ch), 0x00);
  WriteFrequency(ch, true);
  c.note_started = true;
}

void HscPlayer::KeyOff(int ch) {
  Channel& c = channels_[ch];
  c.b0 = static_cast<std::uint8_t>(c.b0 & ~kKeyOn);
  Write(static_cast<std::uint8_t>(0xB0 + ch), c.b0);
}

void HscPlayer::WriteFrequency(int ch, bool key_on) {
  Channel& c = channels_[ch];
  const int fnumber = std::clamp(c.base_fnumber + c.slide, 0, 0x3FF);
  c.b0 = static_cast<std::uint8_t>((key_on ? kKeyOn : 0) | c.block << 2 | fnumber >> 8);
  Write(static_cast<std::uint8_t>(0xA0 + ch), static_cast<std::uint8_t>(fnumber & 0xFF));
  Write(static_cast<std::uint8_t>(0xB0 + ch), c.b0);
}

void HscPlayer::WriteCarrierAttenuation(int ch) {
  const Channel& c = channels_[ch];
  Write(static_cast<std::uint8_t>(0x40 + CarrierOffset(ch)),
        static_cast<std::uint8_t>(c.carrier_ksl | FadedAttenuation(c.carrier_att, fade_level_)));
}

// The modulator is heard, and so fades, only with additive connection.
void HscPlayer::WriteModulatorAttenuation(int ch) {
  const Channel& c = channels_[ch];
  const int att = c.additive ? FadedAttenuation(c.modulator_att, fade_level_) : c.modulator_att;
  Write(static_cast<std::uint8_t>(0x40 + kModulatorOffset[ch]),
        static_cast<std::uint8_t>(c.modulator_ksl | att));
}

void HscPlayer::UpdateLevels() {
  for (std::size_t ch = 0; ch < kChannels; ++ch) {
    Channel& c = channels_[ch];
    std::uint8_t& level = levels_[ch];
    if (c.note_started) {
      level = NoteLevel(c.carrier_att, c.modulator_att);
      c.note_started = false;
    } else if (level <= 15) {
      level = level == 0 ? kIdle : static_cast<std::uint8_t>(level - 1);
    }
  }
}

void HscPlayer::AdvanceFade() {
  if (!fading_ || fade_level_ >= kMaxFade) return;
  ++fade_level_;
  for (std::size_t ch = 0; ch < kChannels; ++ch) {
    WriteCarrierAttenuation(static_cast<int>(ch));
    if (channels_[ch].additive) WriteModulatorAttenuation(static_cast<int>(ch));
  }
}

void HscPlayer::CopyState(std::span<std::uint8_t, kStateBytes> out) const {
  out[0] = playing_ ? 1 : 0;
  out[1] = static_cast<std::uint8_t>(order_pos_);
  out[2] = pattern_;
  out[3] = static_cast<std::uint8_t>(row_);
  out[4] = static_cast<std::uint8_t>(speed_);
  out[5] = static_cast<std::uint8_t>(steps_left_);
  out[6] = fading_ ? 1 : 0;
  out[7] = static_cast<std::uint8_t>(fade_level_);
  out[8] = tick_due_ ? 1 : 0;
  for (std::size_t ch = 0; ch < kChannels; ++ch) {
    out[9 + ch] = channels_[ch].instrument;
    out[kMeterOffset + ch] = levels_[ch];
    out[27 + ch] = channels_[ch].b0;
  }
  for (int i = 0; i < 4; ++i) {
    out[36 + i] = static_cast<std::uint8_t>(steps_ >> (8 * i));
  }
}

}  // namespace vpc
