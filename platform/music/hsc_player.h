// HscPlayer: plays an HSC-Tracker module on an OPL2.
//
// The module image (hsc_module.h) is read in place, never copied or changed.
// Every byte is read through a bounds check: whatever lies beyond the image
// reads as 0, so a short image plays empty rows and an image shorter than the
// order list plays nothing.
//
// Start() resets the card, then loads instrument c into channel c for every
// channel 0..8 (the usual load: key off, registers, attenuations), so that
// notes that come before any instrument change sound with the instrument of
// their channel's number. No key goes on before the first row plays.
//
// One Step() is the work of one timer tick: every speed-th step the next row
// is played on all nine channels, then the channel levels are updated, then,
// while fading, the fade advances by one. Tick() only marks a step as due and
// Poll() carries out at most one due step, so ticks that pile up between two
// polls merge into one step.
//
// Percussion: effect byte 05h switches it on, 06h off (BDh := 00h). 05h
// writes nothing: notes that channels 6-8 hold ring on. While it is on, a
// note on channel 6 strikes the bass drum, on 7 the hi-hat and on 8 the
// cymbal: the channel's frequency is written without its key-on bit (which
// ends the voice the channel held), then BDh with rhythm mode and the other
// drums' bits as they are, the drum's own bit cleared and then set, so that
// every note strikes afresh. So the first stroke after 05h is what puts the
// chip into rhythm mode. These three channels are never keyed on while
// percussion is on. A key off (or a note above block 7) on a drum channel
// clears the channel's key-on bit in B0h as on any channel and leaves BDh:
// the drum sounds until its envelope ends or it is struck again. The meters
// show drum notes as any other. Start and Stop leave percussion off (BDh :=
// 00h), every key off.
//
// The fade lowers every operator that is heard: the carrier of every channel,
// the modulator where the connection is additive, and, while the chip is in
// rhythm mode, the modulators of channels 7 and 8 too (the hi-hat and the
// tom-tom sound from them whatever the connection). So the drums fade with
// their channels, and a finished fade leaves them silent as well.
//
// State record (CopyState), 40 bytes:
//   0       1 while playing, 0 when stopped
//   1       order position (0..50)
//   2       pattern being played (the order entry), FFh when none
//   3       row that plays next (0..63)
//   4       speed: steps per row (1..16)
//   5       steps left until the next row (0 = the next step plays one)
//   6       1 while fading
//   7       fade level (0..63)
//   8       1 when a tick came since the last poll
//   9..17   instrument of channel 0..8 (c from the start: see Start)
//   18..26  ChannelMeters: level of channel 0..8, 0..15, or 255 while idle
//   27..35  last B0h value written for channel 0..8 (key on, block, F-number
//           bits 8-9)
//   36..39  steps carried out since start, 32 bits little-endian
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <span>

#include "platform/music/hsc_module.h"

namespace vpc {

class HscPlayer {
 public:
  // Receives every register write, in order.
  using Sink = std::function<void(std::uint8_t reg, std::uint8_t value)>;

  static constexpr std::size_t kStateBytes = 40;
  static constexpr std::size_t kMeterOffset = 18;
  static constexpr std::uint8_t kIdle = 255;  // a channel's level while it is idle
  static constexpr std::size_t kFirstDrumChannel = 6;

  explicit HscPlayer(Sink sink);

  // Stops if playing, resets and silences the card, loads instruments 0..8
  // into channels 0..8 and sets the song to its beginning. The module must
  // stay in place, unchanged, until Stop().
  void Start(std::span<const std::uint8_t> module);
  void Step();
  // Releases every key and drum, switches percussion off and sets every level
  // idle; nothing when stopped.
  void Stop();
  // From the next step on, plays row 0 of order position `position` (below 0
  // or past 50: position 0), its row due at once; speed, instruments, held
  // notes and the fade are left as they are. Nothing when stopped.
  void GoToPosition(int position);
  void FadeOut();
  void Tick() { tick_due_ = true; }
  void Poll();
  void CopyState(std::span<std::uint8_t, kStateBytes> out) const;

  bool playing() const { return playing_; }
  const std::array<std::uint8_t, hsc::kChannels>& levels() const { return levels_; }
  int fade_level() const { return fade_level_; }
  bool percussion() const { return percussion_; }

  // The row played last: its order position, pattern and number; -1, FFh and
  // -1 before the first row (and after a GoToPosition, until the next row).
  int played_position() const { return played_position_; }
  std::uint8_t played_pattern() const { return played_pattern_; }
  int played_row() const { return played_row_; }
  // The note byte (1..96) channel `ch` played last, 0 for none yet.
  std::uint8_t last_note(std::size_t ch) const { return channels_[ch].note; }
  std::uint8_t instrument(std::size_t ch) const { return channels_[ch].instrument; }

 private:
  struct Channel {
    std::uint8_t instrument = 0xFF;
    std::uint8_t carrier_ksl = 0;    // bits 6-7 of 40h, in the chip's order
    std::uint8_t modulator_ksl = 0;
    std::uint8_t carrier_att = 63;
    std::uint8_t modulator_att = 63;
    bool additive = false;
    std::uint8_t fine_tune = 0;
    std::uint16_t base_fnumber = 0;  // of the last note, fine tune included
    std::int16_t slide = 0;
    std::uint8_t block = 0;
    std::uint8_t b0 = 0;             // last value written to B0h
    std::uint8_t note = 0;           // last note byte played, 0 none
    bool note_started = false;
  };

  std::uint8_t ModuleByte(std::size_t offset) const;
  void ResetCard();
  void PlayRow();
  void PlayCell(std::size_t ch, std::uint8_t note, std::uint8_t effect);
  void LoadInstrument(std::size_t ch, std::uint8_t instrument);
  void PlayNote(std::size_t ch, std::uint8_t note);
  void KeyOff(std::size_t ch);
  void SetPercussion(bool on);
  // Channels 6, 7 and 8 while percussion is on.
  bool IsDrum(std::size_t ch) const { return percussion_ && ch >= kFirstDrumChannel; }
  // Rhythm mode as last written to BDh: from the first stroke after 05h to 06h.
  bool ChipInRhythmMode() const;
  bool ModulatorHeard(std::size_t ch) const;
  void RewriteDrumModulators();
  void WriteRhythm();
  void WriteFrequency(std::size_t ch, bool key_on);
  void WriteCarrierAttenuation(std::size_t ch);
  void WriteModulatorAttenuation(std::size_t ch);
  void UpdateLevels();
  void AdvanceFade();
  // Follows jump and end entries from the current order position to a
  // pattern; returns false when none is reached.
  bool ResolveOrder();
  void Write(std::uint8_t reg, std::uint8_t value) { sink_(reg, value); }

  Sink sink_;
  std::span<const std::uint8_t> module_;
  bool playing_ = false;
  bool tick_due_ = false;
  bool fading_ = false;
  int fade_level_ = 0;
  int order_pos_ = 0;
  std::uint8_t pattern_ = 0xFF;
  int row_ = 0;
  int speed_ = 2;
  int steps_left_ = 0;
  std::uint32_t steps_ = 0;
  std::array<Channel, hsc::kChannels> channels_{};
  std::array<std::uint8_t, hsc::kChannels> levels_{};
  bool percussion_ = false;
  std::uint8_t rhythm_ = 0;  // last value written to BDh
  int played_position_ = -1;
  std::uint8_t played_pattern_ = 0xFF;
  int played_row_ = -1;
};

}  // namespace vpc
