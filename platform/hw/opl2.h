// The AdLib card's YM3812 (OPL2) FM synthesiser.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

struct _opl3_chip;

namespace vpc {

// Register bases, as in the map at Opl2 below: a register is its base plus an operator offset
// ("op", see kModulatorOffset) or a channel number ("ch").
inline constexpr std::uint8_t kRegWaveformSelect = 0x01;
inline constexpr std::uint8_t kRegTremoloVibrato = 0x20;      // + op
inline constexpr std::uint8_t kRegLevel = 0x40;               // + op
inline constexpr std::uint8_t kRegAttackDecay = 0x60;         // + op
inline constexpr std::uint8_t kRegSustainRelease = 0x80;      // + op
inline constexpr std::uint8_t kRegFnumberLow = 0xA0;          // + ch
inline constexpr std::uint8_t kRegKeyOnBlock = 0xB0;          // + ch
inline constexpr std::uint8_t kRegRhythm = 0xBD;
inline constexpr std::uint8_t kRegFeedbackConnection = 0xC0;  // + ch
inline constexpr std::uint8_t kRegWaveform = 0xE0;            // + op
// Bits the sound code sets by name.
inline constexpr std::uint8_t kWaveformSelectEnable = 0x20;  // in 01h
inline constexpr std::uint8_t kKeyOn = 0x20;                 // in B0h + ch
inline constexpr std::uint8_t kRhythmMode = 0x20;            // in BDh
inline constexpr std::uint8_t kMaxAttenuation = 0x3F;        // in 40h + op: the quietest

// The nine melodic channels, and the register offsets of the two operators of each.
// The carrier of channel c sits 3 above its modulator.
inline constexpr std::size_t kOplChannels = 9;
inline constexpr std::array<std::uint8_t, kOplChannels> kModulatorOffset = {
    0x00, 0x01, 0x02, 0x08, 0x09, 0x0A, 0x10, 0x11, 0x12};
inline constexpr std::uint8_t kCarrierDistance = 3;
inline constexpr std::uint8_t CarrierOffset(std::size_t channel) {
  return static_cast<std::uint8_t>(kModulatorOffset[channel] + kCarrierDistance);
}

// Opl2: the chip as the PC sees it at ports 388h (address) and 389h (data), hw/ports.h.
//
// Port 388h, write: select the register that the next write to 389h loads.
// Port 388h, read:  status byte (timer flags; this model keeps no timers and
//                   reads 00h).
// Port 389h, write: load the selected register.
//
// The registers the sound code writes ("op" is an operator offset 00h-15h,
// see kModulatorOffset; "ch" is a channel 0-8):
//
//   01h          7 6 5 4 3 2 1 0
//                . . W . . . . .   W  waveform select enable: without it
//                                     every operator plays a sine
//
//   20h+op       7 6 5 4 3 2 1 0
//                T V S K M M M M   T  tremolo (amplitude modulation)
//                                  V  vibrato
//                                  S  sustain: hold the sustain level while
//                                     the key is on
//                                  K  key scale rate
//                                  M  frequency multiple
//
//   40h+op       7 6 5 4 3 2 1 0
//                L L A A A A A A   L  key scale level (bit 7 = 1.5 dB/oct,
//                                     bit 6 = 3 dB/oct)
//                                  A  attenuation, 0.75 dB steps,
//                                     0 = loudest, 63 = quietest
//
//   60h+op       7 6 5 4 3 2 1 0
//                A A A A D D D D   A  attack rate   D  decay rate
//
//   80h+op       7 6 5 4 3 2 1 0
//                S S S S R R R R   S  sustain level (3 dB steps)
//                                  R  release rate
//
//   A0h+ch       7 6 5 4 3 2 1 0
//                F F F F F F F F   F  F-number, low 8 bits
//
//   B0h+ch       7 6 5 4 3 2 1 0
//                . . K B B B F F   K  key on   B  block (octave)
//                                  F  F-number, high 2 bits
//
//   BDh          7 6 5 4 3 2 1 0
//                D V R B S T C H   D  tremolo depth   V  vibrato depth
//                                  R  rhythm (percussion) mode
//                                  B S T C H  bass drum, snare, tom-tom,
//                                     cymbal, hi-hat key on
//
//   C0h+ch       7 6 5 4 3 2 1 0
//                . . . . F F F C   F  modulator feedback
//                                  C  connection: 0 = the modulator drives
//                                     the carrier (FM), 1 = both operators
//                                     are heard (additive)
//
//   E0h+op       7 6 5 4 3 2 1 0
//                . . . . . . W W   W  waveform: 0 sine, 1 half sine,
//                                     2 absolute sine, 3 quarter sine
//
// The emulation core is a full OPL3; its second register bank (and with it
// the OPL3 mode bit at 105h) is unreachable from here, so it stays an OPL2.
class Opl2 {
 public:
  // The chip's own output rate: its 3.58 MHz clock / 72.
  static constexpr std::uint32_t kNativeRate = 49716;

  explicit Opl2(std::uint32_t sample_rate = 48000);
  ~Opl2();
  Opl2(const Opl2&) = delete;
  Opl2& operator=(const Opl2&) = delete;

  // Power-on state: every register 0, every voice silent.
  void Reset();
  void Write(std::uint8_t reg, std::uint8_t value);
  // Fills the buffer with left/right sample pairs at the output rate; the
  // chip is mono, so both sides carry the same signal.
  void Render(std::span<std::int16_t> stereo_interleaved);
  // Fills the buffer with the chip's own samples, one a cycle of its output (kNativeRate a
  // second, whatever the output rate): what a resampler of one's own starts from. Render and
  // Generate go on from the same state; a program uses one or the other.
  void Generate(std::span<std::int16_t> mono);

  // The one decoder of the chip's ports. Returns true when the write loaded a register: the
  // one address_latch() names.
  bool PortOut(std::uint16_t port, std::uint8_t value);
  std::uint8_t PortIn(std::uint16_t port) const;

  std::uint32_t sample_rate() const { return sample_rate_; }
  std::uint8_t reg(std::uint8_t r) const { return regs_[r]; }
  std::uint8_t address_latch() const { return latch_; }

  // Fields, named as in the map above.
  bool waveform_select_enabled() const { return regs_[kRegWaveformSelect] & kWaveformSelectEnable; }
  bool op_tremolo(int op) const { return at(kRegTremoloVibrato, op) & 0x80; }
  bool op_vibrato(int op) const { return at(kRegTremoloVibrato, op) & 0x40; }
  bool op_sustain(int op) const { return at(kRegTremoloVibrato, op) & 0x20; }
  bool op_key_scale_rate(int op) const { return at(kRegTremoloVibrato, op) & 0x10; }
  int op_multiple(int op) const { return at(kRegTremoloVibrato, op) & 0x0F; }
  int op_key_scale_level(int op) const { return at(kRegLevel, op) >> 6; }
  int op_attenuation(int op) const { return at(kRegLevel, op) & kMaxAttenuation; }
  int op_attack(int op) const { return at(kRegAttackDecay, op) >> 4; }
  int op_decay(int op) const { return at(kRegAttackDecay, op) & 0x0F; }
  int op_sustain_level(int op) const { return at(kRegSustainRelease, op) >> 4; }
  int op_release(int op) const { return at(kRegSustainRelease, op) & 0x0F; }
  int op_waveform(int op) const { return at(kRegWaveform, op) & 0x03; }
  int ch_fnumber(int ch) const {
    return at(kRegFnumberLow, ch) | ((at(kRegKeyOnBlock, ch) & 0x03) << 8);
  }
  int ch_block(int ch) const { return (at(kRegKeyOnBlock, ch) >> 2) & 0x07; }
  bool ch_key_on(int ch) const { return at(kRegKeyOnBlock, ch) & kKeyOn; }
  int ch_feedback(int ch) const { return (at(kRegFeedbackConnection, ch) >> 1) & 0x07; }
  bool ch_additive(int ch) const { return at(kRegFeedbackConnection, ch) & 0x01; }
  bool rhythm_mode() const { return regs_[kRegRhythm] & kRhythmMode; }

 private:
  // The register at a base plus an operator offset or a channel.
  std::uint8_t at(std::uint8_t base, int offset) const { return regs_[static_cast<std::size_t>(base + offset)]; }

  struct ChipDeleter {
    void operator()(_opl3_chip* chip) const;
  };

  std::uint32_t sample_rate_;
  std::unique_ptr<_opl3_chip, ChipDeleter> chip_;
  std::array<std::uint8_t, 256> regs_{};
  std::uint8_t latch_ = 0;
};

}  // namespace vpc
