// The keyboard state table and its interrupt handler, fed raw key bytes through the controller.
#include <gtest/gtest.h>

#include <vector>

#include "pageview/keytable.h"
#include "platform/host/key_table.h"
#include "platform/keyboard.h"
#include "platform/pc.h"
#include "platform/timing.h"

namespace pageview {
namespace {

// Lets the machine run until every queued byte has been taken by interrupt 9.
void Send(vpc::Pc& pc, std::initializer_list<std::uint8_t> bytes) {
  // The bytes are stamped with the scheduler's current time, then 20,000 microseconds of machine
  // time pass, which these tests take as long enough for interrupt 9 to take every byte queued.
  pc.keyboard().SendBytes(bytes, pc.scheduler().now());
  vpc::TimedWait(pc, 20'000);
}

// Unlike Send, this goes through the keyboard model by key name, so the scan bytes come from the
// model rather than the test; the same 20,000-microsecond wait follows each press or release.
void Press(vpc::Pc& pc, const char* key, bool down) {
  const vpc::KeyCode code = *vpc::host::KeyByName(key);
  if (down) {
    pc.keyboard().KeyDown(code, pc.scheduler().now());
  } else {
    pc.keyboard().KeyUp(code, pc.scheduler().now());
  }
  vpc::TimedWait(pc, 20'000);
}

TEST(KeyboardHandler, KeepsTheStateOfEveryKeyByItsLastByte) {
  struct Case {
    const char* name;
    std::vector<std::uint8_t> bytes;
    std::vector<std::pair<std::uint8_t, std::uint8_t>> entries;  // (scan code, expected entry)
  };
  const Case cases[] = {
      {"make", {0x48}, {{0x48, 1}, {0x50, 0}}},
      {"make then break", {0x48, 0xC8}, {{0x48, 0}}},
      {"two keys at once", {0x48, 0x50}, {{0x48, 1}, {0x50, 1}}},
      {"grey Up sets the keypad entry", {0xE0, 0x48}, {{0x48, 1}}},
      {"E0h reads as a release of 60h", {0x60, 0xE0}, {{0x60, 0}}},
      {"E1h reads as a release of 61h", {0x61, 0xE1}, {{0x61, 0}}},
      {"Pause sequence ends all released", {0xE1, 0x1D, 0x45, 0xE1, 0x9D, 0xC5}, {{0x1D, 0}, {0x45, 0}, {0x61, 0}}},
      {"FFh releases 127", {0x7F, 0xFF}, {{0x7F, 0}}},
      {"7Fh holds 127", {0x7F}, {{0x7F, 1}}},
      {"Esc", {0x01}, {{0x01, 1}}},
  };
  for (const Case& c : cases) {
    vpc::Pc pc;
    KeyboardUnit unit;
    KeyboardStartUp(unit);
    KeyboardInstall(pc, unit);
    for (std::uint8_t byte : c.bytes) Send(pc, {byte});
    // KeyTable is indexed by scan code less one, so Esc (01h) is entry 0 and 7Fh is entry 126; a
    // byte with its high bit set clears the entry of its low seven bits, which is why E0h clears
    // 60h and FFh clears 7Fh.
    for (auto [scan, entry] : c.entries) EXPECT_EQ(unit.KeyTable[scan - 1], entry) << c.name << ", key " << int{scan};
    // Zero in-service bits after the last byte means the handler acknowledged the controller for
    // each byte it took.
    EXPECT_EQ(pc.pic().isr(), 0) << c.name << ": every byte ends its interrupt";
    // The handler does not pass keys on, so the BIOS key buffer stays empty.
    EXPECT_FALSE(vpc::KeyAvailable(pc).has_value()) << c.name << ": the BIOS gets nothing";
    KeyboardRemove(pc, unit);
  }
}

TEST(KeyboardHandler, IgnoresBytesThatNameNoKey) {
  vpc::Pc pc;
  KeyboardUnit unit;
  KeyboardInstall(pc, unit);
  Send(pc, {0x01, 0x48, 0x7F});
  const auto before = unit.KeyTable;
  // 00h and 80h both name scan code 0, which has no table entry, so the table must be unchanged.
  Send(pc, {0x00, 0x80});
  EXPECT_EQ(unit.KeyTable, before);
  Send(pc, {0xC8});
  EXPECT_EQ(unit.KeyTable[0x48 - 1], 0) << "bytes after them are still taken";
  KeyboardRemove(pc, unit);
}

TEST(KeyboardInstall, TakesKeysFromTheBiosUntilRemoved) {
  vpc::Pc pc;
  const vpc::Vector bios = pc.ReadVector(vpc::kKeyboardVector);
  KeyboardUnit unit;
  // Filled with 1 so that the check below shows install clearing it rather than finding it already
  // zero.
  unit.KeyTable.fill(1);

  KeyboardInstall(pc, unit);
  EXPECT_EQ(unit.KeyTable, decltype(unit.KeyTable){}) << "install clears the table";
  Press(pc, "A", true);
  Press(pc, "A", false);
  EXPECT_FALSE(vpc::KeyAvailable(pc).has_value());
  Press(pc, "Up", true);
  EXPECT_TRUE(unit.Held(kScanUp));

  KeyboardRemove(pc, unit);
  EXPECT_EQ(pc.ReadVector(vpc::kKeyboardVector), bios);
  Press(pc, "Up", false);
  // After removal the handler no longer sees bytes, so the entry keeps its last state.
  EXPECT_TRUE(unit.Held(kScanUp)) << "the release went to the BIOS; the table keeps the key held";
  Press(pc, "A", true);
  Press(pc, "A", false);
  ASSERT_TRUE(vpc::KeyAvailable(pc).has_value());
  // The BIOS key word carries the scan code in its high byte (1Eh) and the character in its low
  // byte ('a').
  EXPECT_EQ(vpc::ReadKey(pc), 0x1E61);
}

TEST(KeyboardInstall, AKeyAlreadyHeldReadsReleasedUntilItsNextMakeCode) {
  vpc::Pc pc;
  KeyboardUnit unit;
  KeyboardInstall(pc, unit);
  Send(pc, {0x50});
  KeyboardRemove(pc, unit);
  KeyboardInstall(pc, unit);
  // Install clears the table, so a key held across a reinstall reads released until another make
  // byte arrives.
  EXPECT_FALSE(unit.Held(kScanDown));
  Send(pc, {0x50});  // typematic repeat
  EXPECT_TRUE(unit.Held(kScanDown));
  KeyboardRemove(pc, unit);
}

TEST(KeyboardInstall, AHandlerLeftInstalledIsTakenOutWithTheUnit) {
  vpc::Pc pc;
  const vpc::Vector bios = pc.ReadVector(vpc::kKeyboardVector);
  {
    KeyboardUnit unit;
    KeyboardInstall(pc, unit);
    // No explicit remove here: the unit's destruction at the end of the block must restore the
    // BIOS vector.
    EXPECT_NE(pc.ReadVector(vpc::kKeyboardVector), bios);
  }
  EXPECT_EQ(pc.ReadVector(vpc::kKeyboardVector), bios);
}

}  // namespace
}  // namespace pageview
