// The keyboard, its controller, the BIOS keyboard interrupt and interrupt 16h.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/display.h"
#include "platform/host/key_table.h"
#include "platform/hw/ports.h"
#include "platform/keyboard.h"
#include "platform/pc.h"
#include "platform/runtime.h"
#include "platform/timing.h"

namespace vpc {
namespace {

using host::KeyByName;  // the keys by the names --keys scripts give them

// Lets the machine run until everything queued has reached the BIOS.
void Settle(Pc& pc) { TimedWait(pc, 50'000); }

TEST(BiosKeyboard, ScanCodesBecomeKeyWords) {
  struct Case {
    const char* keys;  // pressed in order, released in reverse
    std::uint16_t word;
  };
  const Case cases[] = {
      {"A", 0x1E61},          {"Shift A", 0x1E41},    {"Ctrl A", 0x1E01},   {"Alt A", 0x1E00},
      {"1", 0x0231},          {"Shift 1", 0x0221},    {"Esc", 0x011B},      {"Enter", 0x1C0D},
      {"Space", 0x3920},      {"Tab", 0x0F09},        {"Shift Tab", 0x0F00}, {"Backspace", 0x0E08},
      {"F1", 0x3B00},         {"Shift F1", 0x5400},   {"F10", 0x4400},      {"F12", 0x8600},
      {"Up", 0x4800},         {"Down", 0x5000},       {"PgUp", 0x4900},     {"PgDn", 0x5100},
      {"Home", 0x4700},       {"End", 0x4F00},        {"Left", 0x4B00},     {"Ctrl Right", 0x7400},
      {"Slash", 0x352F},      {"Shift Slash", 0x353F}, {"Minus", 0x0C2D},   {"Ctrl C", 0x2E03},
  };
  for (const Case& c : cases) {
    Pc pc;
    std::vector<KeyCode> keys;
    std::string names = c.keys;
    for (std::size_t at = 0; at <= names.size();) {
      const std::size_t space = std::min(names.find(' ', at), names.size());
      keys.push_back(*KeyByName(names.substr(at, space - at)));
      at = space + 1;
    }
    for (KeyCode k : keys) pc.keyboard().KeyDown(k, pc.scheduler().now());
    for (auto it = keys.rbegin(); it != keys.rend(); ++it) pc.keyboard().KeyUp(*it, pc.scheduler().now());
    Settle(pc);
    auto word = KeyAvailable(pc);
    ASSERT_TRUE(word.has_value()) << c.keys;
    EXPECT_EQ(*word, c.word) << c.keys;
    ReadKey(pc);
    EXPECT_FALSE(KeyAvailable(pc).has_value()) << c.keys << ": one key word per press";
  }
}

TEST(BiosKeyboard, KeypadArrowAndGreyArrowGiveTheSameWord) {
  Pc pc;
  pc.keyboard().SendBytes({0x48, 0xC8, 0xE0, 0x48, 0xE0, 0xC8}, 0);
  Settle(pc);
  EXPECT_EQ(ReadKey(pc), 0x4800);
  EXPECT_EQ(ReadKey(pc), 0x4800);
}

TEST(BiosKeyboard, CtrlBreakEmptiesTheBufferCallsInterrupt1BAndStoresTheEmptyKey) {
  Pc pc;
  static int breaks = 0;
  breaks = 0;
  pc.WriteVector(kBreakVector, {[](Pc&, void*) { ++breaks; }, nullptr});
  pc.keyboard().SendBytes({0x1E, 0x9E}, 0);  // an 'a' already waiting
  Settle(pc);
  const KeyCode ctrl = *KeyByName("Ctrl");
  pc.keyboard().KeyDown(ctrl, pc.scheduler().now());
  pc.keyboard().KeyDown(*KeyByName("Break"), pc.scheduler().now());
  pc.keyboard().KeyUp(ctrl, pc.scheduler().now());
  Settle(pc);
  EXPECT_EQ(breaks, 1);
  EXPECT_EQ(pc.bios_data().break_flag & 0x80, 0x80);
  EXPECT_EQ(ReadKey(pc), 0x0000);
  EXPECT_FALSE(KeyAvailable(pc).has_value());
}

TEST(BiosKeyboard, PauseSequenceMakesNoKey) {
  Pc pc;
  pc.keyboard().KeyDown(*KeyByName("Pause"), 0);
  Settle(pc);
  EXPECT_FALSE(KeyAvailable(pc).has_value());
}

TEST(BiosKeyboard, BufferHoldsFifteenKeys) {
  Pc pc;
  for (int i = 0; i < 20; ++i) pc.keyboard().SendBytes({0x1E, 0x9E}, 0);
  TimedWait(pc, 200'000);
  int n = 0;
  while (KeyAvailable(pc)) {
    ReadKey(pc);
    ++n;
  }
  EXPECT_EQ(n, 15);
}

TEST(Keyboard, HeldKeyRepeatsAfterTheTypematicDelay) {
  Pc pc;
  const KeyCode a = *KeyByName("A");
  pc.keyboard().KeyDown(a, 0);
  TimedWait(pc, 400'000);
  int n = 0;
  while (KeyAvailable(pc)) ReadKey(pc), ++n;
  EXPECT_EQ(n, 1);
  TimedWait(pc, 600'000);  // 1 s after the press: the delay and about five repeats
  while (KeyAvailable(pc)) ReadKey(pc), ++n;
  EXPECT_EQ(n, 1 + 1 + 5);
  pc.keyboard().KeyUp(a, pc.scheduler().now());
  TimedWait(pc, 500'000);
  EXPECT_FALSE(KeyAvailable(pc).has_value());
}

// Keys pressed and let go of faster than the keyboard sends bytes: every byte comes, in order,
// and each key's release starts at least a frame after its press started, however many bytes
// waited before it. A key held for a frame or more keeps its times.
TEST(Keyboard, AReleaseStartsNoSoonerThanAFrameAfterItsPressHoweverManyBytesWait) {
  const KeyCode esc = *KeyByName("Esc");
  const KeyCode down = *KeyByName("Down");  // E0 50, E0 D0
  for (const int letters : {0, 20, 100}) {
    SCOPED_TRACE(letters);
    KeyboardController keyboard;
    std::vector<std::uint8_t> expected;
    for (int i = 0; i < letters; ++i) {
      const KeyCode key = *KeyByName(std::string(1, static_cast<char>('A' + i % 26)));
      keyboard.KeyDown(key, 0);
      keyboard.KeyUp(key, 0);
      expected.insert(expected.end(), {key.code, static_cast<std::uint8_t>(key.code | kBreakCodeBit)});
    }
    for (const KeyCode key : {esc, down}) {
      keyboard.KeyDown(key, 0);
      keyboard.KeyUp(key, 0);
    }
    expected.insert(expected.end(), {0x01, 0x81, 0xE0, 0x50, 0xE0, 0xD0});
    // Each byte taken as it enters, as an interrupt handler takes it.
    std::vector<std::uint8_t> bytes;
    std::vector<Nanos> times;
    for (Nanos t = keyboard.NextEventTime(); t != kForever; t = keyboard.NextEventTime()) {
      if (!keyboard.HandleEvent(t)) continue;
      bytes.push_back(keyboard.ReadData(t));
      times.push_back(t);
    }
    EXPECT_EQ(bytes, expected);
    ASSERT_EQ(times.size(), expected.size());
    for (std::size_t i = 0; i + 1 < times.size(); i += 2) {
      if (bytes[i] == kExtendedPrefix) continue;  // Down's bytes, below
      EXPECT_GE(times[i + 1] - times[i], KeyboardController::ShortestPress()) << "byte " << i;
    }
    const std::size_t d = times.size() - 4;
    EXPECT_GE(times[d + 2] - times[d], KeyboardController::ShortestPress());
    EXPECT_GE(times[d + 3] - times[d + 1], KeyboardController::ShortestPress());
  }

  // Down for one frame, pressed and let go of at the start of a retrace: on time, as sent.
  KeyboardController keyboard;
  keyboard.KeyDown(down, RetraceStart(5));
  keyboard.KeyUp(down, RetraceStart(6));
  std::vector<Nanos> times;
  for (Nanos t = keyboard.NextEventTime(); t != kForever; t = keyboard.NextEventTime()) {
    if (!keyboard.HandleEvent(t)) continue;
    keyboard.ReadData(t);
    times.push_back(t);
  }
  const Nanos gap = KeyboardController::kByteGap;
  EXPECT_EQ(times,
            (std::vector<Nanos>{RetraceStart(5), RetraceStart(5) + gap, RetraceStart(6), RetraceStart(6) + gap}));
}

// A program that looks at its keys once a frame tells the keyboard of its looks; a release then
// waits for a look begun once the press was all in. Down, pressed at the start of retrace 5 and
// let go of a frame later, by a program that last looked just before the press (or long before,
// or never) and may look again: when its release's first byte comes.
TEST(Keyboard, AReleaseWaitsForTheLookOfAProgramThatLooks) {
  const KeyCode down = *KeyByName("Down");  // E0 50, E0 D0
  const Nanos gap = KeyboardController::kByteGap;
  const Nanos wait = KeyboardController::kLookWait;
  const Nanos in = RetraceStart(5) + gap;  // the press's last byte, read as it comes
  struct Case {
    const char* what;
    Nanos last_look;              // the end of the look before the press; -1: none
    Nanos look_began, look_done;  // a look told as it ends; -1: none
    Nanos release;
  };
  const Case cases[] = {
      {"a program that never looks", -1, -1, -1, RetraceStart(6)},
      {"a program that stopped looking long ago", in - wait - gap, -1, -1, RetraceStart(6)},
      {"no look since", RetraceStart(5), -1, -1, in + wait},
      {"a look begun before the press was in", RetraceStart(5), in - gap, in + gap, in + wait},
      {"a look begun as the press came in, over later", RetraceStart(5), in, RetraceStart(7), RetraceStart(7)},
      {"a look over before the release was due", RetraceStart(5), in, in + gap, RetraceStart(6)},
  };
  for (const Case& c : cases) {
    KeyboardController keyboard;
    if (c.last_look >= 0) keyboard.Looked(c.last_look - gap, c.last_look);
    keyboard.KeyDown(down, RetraceStart(5));
    keyboard.KeyUp(down, RetraceStart(6));
    bool told = c.look_began < 0;
    std::vector<Nanos> times;
    for (;;) {
      Nanos t = keyboard.NextEventTime();
      if (!told && c.look_done <= t) {
        keyboard.Looked(c.look_began, c.look_done);
        told = true;
        t = std::max(c.look_done, keyboard.NextEventTime());
      }
      if (t == kForever) break;
      if (!keyboard.HandleEvent(t)) continue;
      keyboard.ReadData(t);
      times.push_back(t);
    }
    ASSERT_EQ(times.size(), 4u) << c.what;
    EXPECT_EQ(times[1], in) << c.what;
    EXPECT_EQ(times[2], c.release) << c.what;
  }
}

TEST(Keyboard, ThePicHoldsTheNextKeyByteUntilEndOfInterrupt) {
  // A handler that never acknowledges sees one byte only.
  Pc pc;
  static std::vector<std::uint8_t> seen;
  seen.clear();
  pc.WriteVector(kKeyboardVector, {[](Pc& p, void*) { seen.push_back(p.PortIn(kKeyboardDataPort)); }, nullptr});
  pc.keyboard().SendBytes({0x1E, 0x9E}, 0);
  Settle(pc);
  EXPECT_EQ(seen, (std::vector<std::uint8_t>{0x1E}));
  pc.PortOut(kPicCommandPort, kEndOfInterrupt);
  Settle(pc);
  EXPECT_EQ(seen, (std::vector<std::uint8_t>{0x1E, 0x9E}));
}

TEST(Keyboard, InterruptsHeldOffWhileDisabled) {
  Pc pc;
  pc.DisableInterrupts();
  pc.keyboard().SendBytes({0x1E, 0x9E}, 0);
  TimedWait(pc, 50'000);
  EXPECT_TRUE(pc.bios_keyboard().Empty());
  pc.EnableInterrupts();
  Settle(pc);
  EXPECT_EQ(ReadKey(pc), 0x1E61);
}

}  // namespace
}  // namespace vpc
