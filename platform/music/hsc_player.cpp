// The HSC player: rows, effects, the order list, the meters and the fade.
#include "platform/music/hsc_player.h"

#include <algorithm>
#include <utility>

#include "platform/hw/opl2.h"

namespace vpc {

using namespace hsc;

namespace {

// F-numbers of C, C#, ... B within one block.
constexpr std::array<std::uint16_t, 12> kNoteFnumber = {
    363, 385, 408, 432, 458, 485, 514, 544, 577, 611, 647, 686};

constexpr int kMaxFade = 63;

// The attenuation written for an operator of own attenuation `a` at fade
// level `f`: falls linearly in decibels from `a` (f = 0) to 63 (f = 63).
constexpr int FadedAttenuation(int a, int f) {
  return kMaxAttenuation - (kMaxAttenuation - a) * (kMaxFade - f) / kMaxFade;
}

// The meter level of a note that starts with these operator attenuations.
constexpr std::uint8_t NoteLevel(int carrier_att, int modulator_att) {
  const int level = (128 - carrier_att - modulator_att) / 8;
  return static_cast<std::uint8_t>(level > 15 ? 15 : (level < 0 ? 0 : level));
}

constexpr std::uint8_t Reg(std::uint8_t base, std::size_t offset) {
  return static_cast<std::uint8_t>(base + offset);
}

// The BDh bit that strikes the drum of channel 6, 7 or 8: bass drum, hi-hat, cymbal.
constexpr std::uint8_t DrumBit(std::size_t ch) {
  return ch == 6 ? 0x10 : ch == 7 ? 0x01 : 0x02;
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
  percussion_ = false;
  rhythm_ = 0;
  played_position_ = -1;
  played_pattern_ = 0xFF;
  played_row_ = -1;
  playing_ = true;
  // Every channel begins with the instrument of its own number, as the tracker has it.
  for (std::size_t ch = 0; ch < kChannels; ++ch) LoadInstrument(ch, static_cast<std::uint8_t>(ch));
}

// Every key off, every operator at attenuation 63, percussion off and the
// waveform select enabled.
void HscPlayer::ResetCard() {
  Write(kRegWaveformSelect, kWaveformSelectEnable);
  Write(kRegRhythm, 0x00);
  for (std::size_t ch = 0; ch < kChannels; ++ch) {
    Write(Reg(kRegKeyOnBlock, ch), 0x00);
  }
  for (std::size_t ch = 0; ch < kChannels; ++ch) {
    Write(Reg(kRegLevel, kModulatorOffset[ch]), kMaxAttenuation);
    Write(Reg(kRegLevel, CarrierOffset(ch)), kMaxAttenuation);
  }
}

void HscPlayer::Stop() {
  if (!playing_) return;
  for (std::size_t ch = 0; ch < kChannels; ++ch) {
    Channel& c = channels_[ch];
    c.b0 = static_cast<std::uint8_t>(c.b0 & ~kKeyOn);
    Write(Reg(kRegKeyOnBlock, ch), c.b0);
  }
  percussion_ = false;  // the drums released with it
  rhythm_ = 0;
  WriteRhythm();
  for (std::size_t ch = 0; ch < kChannels; ++ch) {
    Write(Reg(kRegLevel, kModulatorOffset[ch]), kMaxAttenuation);
    Write(Reg(kRegLevel, CarrierOffset(ch)), kMaxAttenuation);
  }
  levels_.fill(kIdle);
  playing_ = false;
}

void HscPlayer::GoToPosition(int position) {
  if (!playing_) return;
  order_pos_ = position < 0 || position > kLastOrderPosition ? 0 : position;
  row_ = 0;
  steps_left_ = 0;
  played_position_ = -1;
  played_pattern_ = 0xFF;
  played_row_ = -1;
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
    const std::uint8_t entry = ModuleByte(kOrderOffset + static_cast<std::size_t>(order_pos_));
    if (IsPatternEntry(entry)) {
      pattern_ = entry;
      return true;
    }
    order_pos_ = OrderTarget(entry);
  }
  pattern_ = 0xFF;
  return false;
}

void HscPlayer::PlayRow() {
  int next_pos = -1;  // set by a pattern break or a position jump; the last wins
  const bool found = ResolveOrder();
  played_position_ = order_pos_;
  played_pattern_ = pattern_;
  played_row_ = row_;
  if (found) {
    const std::size_t pattern_start = PatternStart(pattern_);
    for (std::size_t ch = 0; ch < kChannels; ++ch) {
      const std::size_t cell = pattern_start + CellInPattern(static_cast<std::size_t>(row_), ch);
      const std::uint8_t note = ModuleByte(cell);
      const std::uint8_t effect = ModuleByte(cell + 1);
      PlayCell(ch, note, effect);
      if (note & kInstrumentChange) continue;
      if (effect == kPatternBreak) next_pos = order_pos_ + 1;
      if (EffectCommand(effect) == kPositionJump) next_pos = EffectValue(effect);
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
void HscPlayer::PlayCell(std::size_t ch, std::uint8_t note, std::uint8_t effect) {
  Channel& c = channels_[ch];
  if (note & kInstrumentChange) {
    LoadInstrument(ch, effect & 0x7F);
    return;
  }
  const bool is_note = note != kNoNote && note != kNoteOff;
  if (is_note) c.slide = 0;
  if (note == kNoteOff) KeyOff(ch);
  if (effect == kPercussionOn || effect == kPercussionOff) SetPercussion(effect == kPercussionOn);

  const int x = EffectValue(effect);
  switch (EffectCommand(effect)) {
    case kSlideUp:
    case kSlideDown:
      c.slide = static_cast<std::int16_t>(c.slide + (EffectCommand(effect) == kSlideUp ? x : -x));
      if (!is_note) WriteFrequency(ch, c.b0 & kKeyOn);
      break;
    case kFeedback:
      Write(Reg(kRegFeedbackConnection, ch),
            static_cast<std::uint8_t>((c.additive ? 1 : 0) | (x & 0x07) << 1));
      break;
    case kCarrierVolume:
      c.carrier_att = static_cast<std::uint8_t>(4 * x);
      WriteCarrierAttenuation(ch);
      break;
    case kModulatorVolume:
      c.modulator_att = static_cast<std::uint8_t>(4 * x);
      WriteModulatorAttenuation(ch);
      break;
    case kInstrumentVolume:
      c.carrier_att = static_cast<std::uint8_t>(4 * x);
      WriteCarrierAttenuation(ch);
      if (c.additive) {
        c.modulator_att = static_cast<std::uint8_t>(4 * x);
        WriteModulatorAttenuation(ch);
      }
      break;
    case kSpeed:
      speed_ = x + 1;
      break;
    default:  // 01h and Dxh are handled by the row, 05h and 06h above; the rest do nothing
      break;
  }
  if (is_note) PlayNote(ch, note);
}

void HscPlayer::LoadInstrument(std::size_t ch, std::uint8_t instrument) {
  Channel& c = channels_[ch];
  const std::size_t base = instrument * kInstrumentBytes;
  auto byte = [&](InstrumentByte i) { return ModuleByte(base + i); };
  const std::uint8_t mod = kModulatorOffset[ch];
  const std::uint8_t car = CarrierOffset(ch);

  c.b0 = 0;
  Write(Reg(kRegKeyOnBlock, ch), 0x00);
  Write(Reg(kRegFeedbackConnection, ch), byte(kFeedbackConnection));
  Write(Reg(kRegTremoloVibrato, car), byte(kCarrierCharacter));
  Write(Reg(kRegTremoloVibrato, mod), byte(kModulatorCharacter));
  Write(Reg(kRegAttackDecay, car), byte(kCarrierAttackDecay));
  Write(Reg(kRegAttackDecay, mod), byte(kModulatorAttackDecay));
  Write(Reg(kRegSustainRelease, car), byte(kCarrierSustainRelease));
  Write(Reg(kRegSustainRelease, mod), byte(kModulatorSustainRelease));
  Write(Reg(kRegWaveform, car), byte(kCarrierWaveform));
  Write(Reg(kRegWaveform, mod), byte(kModulatorWaveform));

  const std::uint8_t car_level = SwapKeyScaleBits(byte(kCarrierLevel));
  const std::uint8_t mod_level = SwapKeyScaleBits(byte(kModulatorLevel));
  c.instrument = instrument;
  c.additive = byte(kFeedbackConnection) & 0x01;
  c.carrier_ksl = car_level & static_cast<std::uint8_t>(~kMaxAttenuation);
  c.carrier_att = car_level & kMaxAttenuation;
  c.modulator_ksl = mod_level & static_cast<std::uint8_t>(~kMaxAttenuation);
  c.modulator_att = mod_level & kMaxAttenuation;
  c.fine_tune = byte(kFineTune) >> 4;
  WriteCarrierAttenuation(ch);
  WriteModulatorAttenuation(ch);
}

void HscPlayer::PlayNote(std::size_t ch, std::uint8_t note) {
  Channel& c = channels_[ch];
  if (note > kHighestNote) {  // a block above 7
    KeyOff(ch);
    return;
  }
  const std::size_t k = note - 1u;
  c.block = static_cast<std::uint8_t>(k / 12);
  c.base_fnumber = static_cast<std::uint16_t>(kNoteFnumber[k % 12] + c.fine_tune);
  c.note = note;
  c.note_started = true;
  if (IsDrum(ch)) {
    // The drum sounds at the channel's frequency, struck afresh through BDh. Writing the
    // frequency without key-on ends whatever voice the channel still held; the first stroke
    // after percussion went on puts the chip into rhythm mode.
    const bool was_rhythm = ChipInRhythmMode();
    WriteFrequency(ch, false);
    rhythm_ = static_cast<std::uint8_t>((rhythm_ | kRhythmMode) & ~DrumBit(ch));
    WriteRhythm();
    rhythm_ = static_cast<std::uint8_t>(rhythm_ | DrumBit(ch));
    WriteRhythm();
    if (!was_rhythm) RewriteDrumModulators();
    return;
  }
  c.b0 = 0;
  Write(Reg(kRegKeyOnBlock, ch), 0x00);
  WriteFrequency(ch, true);
}

// On a drum channel too only the key-on bit goes: the drum itself sounds on until its envelope
// ends or it is struck again.
void HscPlayer::KeyOff(std::size_t ch) {
  Channel& c = channels_[ch];
  c.b0 = static_cast<std::uint8_t>(c.b0 & ~kKeyOn);
  Write(Reg(kRegKeyOnBlock, ch), c.b0);
}

void HscPlayer::WriteRhythm() { Write(kRegRhythm, rhythm_); }

// On: the player's state alone; the chip hears of it at the first stroke (PlayNote), and the
// notes channels 6-8 hold ring on until then. Off: BDh := 00h, and the three are voices again.
void HscPlayer::SetPercussion(bool on) {
  percussion_ = on;
  if (on) return;
  const bool was_rhythm = ChipInRhythmMode();
  rhythm_ = 0x00;
  WriteRhythm();
  if (was_rhythm) RewriteDrumModulators();
}

// The modulators of channels 7 and 8 are heard only as drums: when the chip goes into or out of
// rhythm mode, their faded level follows.
void HscPlayer::RewriteDrumModulators() {
  if (fade_level_ == 0) return;
  for (std::size_t ch = kFirstDrumChannel + 1; ch < kChannels; ++ch) WriteModulatorAttenuation(ch);
}

bool HscPlayer::ChipInRhythmMode() const { return rhythm_ & kRhythmMode; }

bool HscPlayer::ModulatorHeard(std::size_t ch) const {
  return channels_[ch].additive || (ChipInRhythmMode() && ch > kFirstDrumChannel);
}

void HscPlayer::WriteFrequency(std::size_t ch, bool key_on) {
  Channel& c = channels_[ch];
  const int fnumber = std::clamp(c.base_fnumber + c.slide, 0, 0x3FF);
  c.b0 = static_cast<std::uint8_t>((key_on ? kKeyOn : 0) | c.block << 2 | fnumber >> 8);
  Write(Reg(kRegFnumberLow, ch), static_cast<std::uint8_t>(fnumber & 0xFF));
  Write(Reg(kRegKeyOnBlock, ch), c.b0);
}

void HscPlayer::WriteCarrierAttenuation(std::size_t ch) {
  const Channel& c = channels_[ch];
  Write(Reg(kRegLevel, CarrierOffset(ch)),
        static_cast<std::uint8_t>(c.carrier_ksl | FadedAttenuation(c.carrier_att, fade_level_)));
}

// The modulator fades only where it is heard (ModulatorHeard); in FM it shapes the carrier's
// tone, which a fade must not change.
void HscPlayer::WriteModulatorAttenuation(std::size_t ch) {
  const Channel& c = channels_[ch];
  const int att = ModulatorHeard(ch) ? FadedAttenuation(c.modulator_att, fade_level_) : c.modulator_att;
  Write(Reg(kRegLevel, kModulatorOffset[ch]), static_cast<std::uint8_t>(c.modulator_ksl | att));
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
    WriteCarrierAttenuation(ch);
    if (ModulatorHeard(ch)) WriteModulatorAttenuation(ch);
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
  for (std::size_t i = 0; i < 4; ++i) {
    out[36 + i] = static_cast<std::uint8_t>(steps_ >> (8 * i));
  }
}

}  // namespace vpc
