/*
 * Checks the tune compiler and the module lister on the module layout: instrument slots of 12
 * bytes from offset 0, the order list at kOrderOffset, then patterns of two-byte cells (note byte,
 * effect byte) for every row and channel, usually followed by one zero byte. Compile turns source
 * text into these bytes or refuses it with a source line and reason. List turns bytes back into
 * source, and the round-trip tests require Compile of that listing to give the same bytes, even
 * for modules the compiler would never make. Further tests run the tunec and hsclist binaries
 * through e2e::RunBinary, and one compiles the shipped tune.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "tests/e2e/run.h"
#include "tools/tunec/tunec.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// A cell's first byte sits at the pattern's start plus (row × channels + channel) × cell size; the
// effect byte is at the returned offset + 1.
constexpr std::size_t Cell(std::size_t pattern, std::size_t row, std::size_t channel) {
  return tunec::kPatternOffset + pattern * tunec::kPatternBytes +
         (row * tunec::kChannels + channel) * tunec::kCellBytes;
}

std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void WriteBytes(const std::string& path, const Bytes& bytes) {
  // Truncates, so a file left by an earlier run never survives past the new bytes.
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

Bytes ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  // The extra parentheses keep the first iterator from being read as a function declaration.
  return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

const char kBass[] =
    "instrument bass\n"
    "  mod mult=1 att=18 attack=15 decay=4 sustain=5 release=6\n"
    "  car mult=2 att=0 attack=14 decay=3 sustain=4 release=7 hold\n"
    "  feedback=5 additive=no\n";

// A small, complete source: the bass loaded, then played with effects.
const char kSmall[] =
    "; two patterns\n"
    "instrument bass\n"
    "  mod mult=1 att=18 attack=15 decay=4 sustain=5 release=6 ksl=2 wave=1 trem\n"
    "  car mult=2 att=5 attack=14 decay=3 sustain=4 release=7 hold vib ksr ksl=1 wave=3\n"
    "  feedback=5 additive=yes fine=3\n"
    "instrument 9 hat raw 2F 0F 00 00 F8 F8 FA FA 0E 00 00 00\n"
    "order 1 0 end 1\n"
    "pattern 0\n"
    "00: @bass | @hat | --- | --- | --- | --- | --- | --- | ---\n"
    "01: C#4 bass att=8 | C-0 | B-7 | --- down=15 | off | --- fb=5 | --- catt=60 | "
    "--- matt=4 | $8085\n"
    "pattern 1\n"
    "   A-2 | --- up=1 | --- fx=F3 | Bb3 | --- | --- | --- | --- | ---  ; no row number\n";

}  // namespace

TEST(TuneCompiler, CompilesInstrumentsOrderAndCellsToTheirBytes) {
  tunec::CompileResult result = tunec::Compile(kSmall);
  ASSERT_TRUE(result.ok) << result.line << ": " << result.reason;
  const Bytes& m = result.module;
  // Two patterns follow the header, then the one closing zero byte the compiler always adds.
  ASSERT_EQ(m.size(), tunec::kPatternOffset + 2 * tunec::kPatternBytes + 1);
  EXPECT_EQ(m.back(), 0);

  // Carrier byte first in each pair. Key scale level: the chip's 1 is stored as 11b and 2 as
  // 10b, so that the player's fix-up (toggle bit 7 when bit 6 is set) restores them.
  const Bytes bass(m.begin(), m.begin() + 12);
  // Worked through: the carrier's first byte 0x72 is vib 0x40 + hold 0x20 + ksr 0x10 + mult 2.
  // ksl=1, att=5 gives 0xC5, which the fix-up turns into 0x45 (bits 01). The modulator's ksl=2,
  // att=18 gives 0x92, and bit 6 is clear, so it stays 10b. feedback=5 and additive=yes give 5 <<
  // 1 | 1 = 0x0B, and fine=3 gives 0x30.
  EXPECT_EQ(bass, (Bytes{0x72, 0x81, 0xC5, 0x92, 0xE3, 0xF4, 0x47, 0x56, 0x0B, 0x03, 0x01, 0x30}));
  // The raw "instrument 9" goes to slot 9 at offset 9 × 12, with its bytes copied as written.
  const Bytes hat(m.begin() + 9 * 12, m.begin() + 10 * 12);
  EXPECT_EQ(hat, (Bytes{0x2F, 0x0F, 0x00, 0x00, 0xF8, 0xF8, 0xFA, 0xFA, 0x0E, 0x00, 0x00, 0x00}));
  // Slots 1 to 8 are never named, so they stay zero.
  for (std::size_t i = 12; i < 9 * 12; ++i) ASSERT_EQ(m[i], 0) << "instrument byte " << i;

  // "order 1 0 end 1" gives 1, 0, FFh, 1; "end" is FFh, and the unused entries are FFh too.
  const Bytes order(m.begin() + tunec::kOrderOffset, m.begin() + tunec::kPatternOffset);
  Bytes expected_order(tunec::kOrderEntries, 0xFF);
  expected_order[0] = 1;
  expected_order[1] = 0;
  expected_order[3] = 1;
  EXPECT_EQ(order, expected_order);

  // "@name" changes the instrument: note byte 0x80, with the slot (bass 0, hat 9) in the effect
  // byte.
  const std::array<std::array<std::uint8_t, 2>, 9> row0 = {{{0x80, 0}, {0x80, 9}}};
  // Notes are octave × 12 + semitone + 1: C-0 is 1 and B-7 is 96. down=15 is 0x2F, fb=5 is 0x65,
  // and "off" is 0x7F. The attenuation effects store the value divided by 4: att=8 gives 0xC2,
  // catt=60 gives 0xAF and matt=4 gives 0xB1. "$8085" is a raw cell.
  const std::array<std::array<std::uint8_t, 2>, 9> row1 = {{{50, 0xC2},  // C#4 = 4 * 12 + 1 + 1
                                                            {1, 0},
                                                            {96, 0},
                                                            {0, 0x2F},
                                                            {0x7F, 0},
                                                            {0, 0x65},
                                                            {0, 0xAF},
                                                            {0, 0xB1},
                                                            {0x80, 0x85}}};
  for (std::size_t c = 0; c < tunec::kChannels; ++c) {
    EXPECT_EQ(m[Cell(0, 0, c)], row0[c][0]) << "row 0 channel " << c;
    EXPECT_EQ(m[Cell(0, 0, c) + 1], row0[c][1]) << "row 0 channel " << c;
    EXPECT_EQ(m[Cell(0, 1, c)], row1[c][0]) << "row 1 channel " << c;
    EXPECT_EQ(m[Cell(0, 1, c) + 1], row1[c][1]) << "row 1 channel " << c;
  }
  // Pattern 1: row 0 given without its number, the other 63 rows silent.
  EXPECT_EQ(m[Cell(1, 0, 0)], 34);
  EXPECT_EQ(m[Cell(1, 0, 1) + 1], 0x11);
  EXPECT_EQ(m[Cell(1, 0, 2) + 1], 0xF3);
  EXPECT_EQ(m[Cell(1, 0, 3)], 47);  // Bb3 = A#3
  // Runs through the closing zero byte, so every row after row 0 of pattern 1 is zero.
  for (std::size_t i = Cell(1, 1, 0); i < m.size(); ++i) ASSERT_EQ(m[i], 0) << "byte " << i;
}

TEST(TuneCompiler, RefusesBadSourcesWithLineAndReason) {
  const std::string rows8 = "00: --- | --- | --- | --- | --- | --- | --- | ---\n";
  const std::string silent = "--- | --- | --- | --- | --- | --- | --- | --- | ---\n";
  auto row = [](const std::string& first) {
    return first + " | --- | --- | --- | --- | --- | --- | --- | ---\n";
  };
  std::string long_pattern = "order 0\npattern 0\n";
  for (int i = 0; i < 65; ++i) long_pattern += silent;

  struct Case {
    std::string source;
    int line;
    std::string reason;
  };
  // The highest note is B-7, so C-8 is unknown. A missing operator field is reported at the
  // instrument's first line, not at the operator line. Note instruments are checked along the play
  // order, so an instrument loaded only in a later pattern is refused.
  const std::vector<Case> cases = {
      {"order 0\npattern 0\n" + row("H-4"), 3, "unknown note 'H-4'"},
      {"order 0\npattern 0\n" + row("C-8"), 3, "unknown note 'C-8'"},
      {"order 0\npattern 0\n" + row("C-4 piano"), 3, "unknown instrument 'piano'"},
      {"order 0\npattern 0\n" + row("@piano"), 3, "unknown instrument 'piano'"},
      {"order 0\npattern 0\n" + rows8, 3, "this one has 8"},
      {"order 0\npattern 0\n" + row("C-4 C-4"), 3, "unknown instrument 'C-4'"},
      {"order 0\npattern 0\n" + row(""), 3, "channel 0: empty cell"},
      {long_pattern, 67, "at most 64 rows"},
      {"order 0\npattern 50\n", 2, "pattern number 50 out of range 0..49"},
      {"order 0 2\npattern 0\npattern 1\n", 1, "order position 1 names pattern 2"},
      {"order 0\npattern 0\npattern 2\n", 3, "pattern 1 is missing"},
      {"order 0\npattern 0\npattern 0\n", 3, "pattern 0 is defined twice"},
      {"pattern 0\n", 1, "no order list"},
      {"order end\n", 1, "no patterns"},
      {"order 0\npattern 0\n" + row("--- up=16"), 3, "up=16 out of range 1..15"},
      {"order 0\npattern 0\n" + row("--- att=30"), 3, "att=30 out of range"},
      {"order 0\npattern 0\n" + row("--- fb=8"), 3, "fb=8 out of range 0..7"},
      {"order 0\npattern 0\n" + row("--- vol=8"), 3, "unknown effect 'vol'"},
      {"order 0\npattern 0\n" + row("01: ---"), 3, "row numbered 1 is row 0"},
      {std::string(kBass) + "  mod mult=16\norder 0\npattern 0\n", 5, "mod is given twice"},
      {"instrument bass\n  mod mult=16 att=0 attack=1 decay=1 sustain=1 release=1\n", 2,
       "mult=16 out of range 0..15"},
      {"instrument bass\n  mod mult=1 att=64\n", 2, "att=64 out of range 0..63"},
      {"instrument bass\n  mod mult=1 att=0 attack=1 decay=1 sustain=1\n"
       "  car mult=1 att=0 attack=1 decay=1 sustain=1 release=1\norder 0\n",
       1, "mod release is missing"},
      {std::string(kBass) + "instrument bass raw 00\n", 5, "defined twice"},
      {std::string(kBass) + "order 0\npattern 0\n" + row("C-4 bass"), 7,
       "channel 0 has no instrument when order position 0 plays it"},
      // Pattern 1 loads bass, but order position 0 plays pattern 0 first.
      {std::string(kBass) +
           "instrument lead raw 00 00 00 00 00 00 00 00 00 00 00 00\n"
           "order 0 1 0\npattern 0\n" +
           row("@lead") + row("C-4 bass") + "pattern 1\n" + row("@bass"),
       9, "channel 0 holds lead, not bass when order position 0 plays it"},
      {"tempo 5\n", 1, "expected instrument, order or pattern"},
      {"order 0\npattern 0\ntail 00\n  1G\n", 4, "'1G' is not a hex byte"},
      {"order 0\npattern 0\ntail\ntail 00\n", 4, "a second tail (the first is at line 3)"},
      {"order 0\ntail\n", 1, "order position 0 names pattern 0, which is not defined"},
  };
  for (const Case& c : cases) {
    tunec::CompileResult result = tunec::Compile(c.source);
    EXPECT_FALSE(result.ok) << c.source;
    EXPECT_EQ(result.line, c.line) << c.source << result.reason;
    EXPECT_NE(result.reason.find(c.reason), std::string::npos)
        << "wanted '" << c.reason << "', got '" << result.reason << "'\n"
        << c.source;
  }
}

// Position 0 plays pattern 1, which loads bass, so pattern 0 receives bass both the first time and
// after the loop back.
TEST(TuneCompiler, ChecksNoteInstrumentsAlongThePlayOrder) {
  // The loop back from position 1 to 0 arrives at pattern 0 holding bass: the note is right.
  const std::string source = std::string(kBass) +
                             "order 1 0\n"
                             "pattern 0\n"
                             "C-4 bass | --- | --- | --- | --- | --- | --- | --- | ---\n"
                             "pattern 1\n"
                             "@bass | --- | --- | --- | --- | --- | --- | --- | ---\n";
  tunec::CompileResult result = tunec::Compile(source);
  EXPECT_TRUE(result.ok) << result.line << ": " << result.reason;
}

TEST(TuneCompiler, ToolReportsFileLineAndReason) {
  const std::string dir = e2e::OutputFolder("tunec_tool") + "/";
  const std::string source = dir + "bad_tune.txt";
  {
    std::ofstream out(source);
    out << "order 0\npattern 0\nC-4 | --- | ---\n";
  }
  const e2e::RunResult refused = e2e::RunBinary(KORVENTA_TUNEC, {source, dir + "bad.hsc"});
  EXPECT_EQ(refused.exit_code, 1);
  EXPECT_EQ(refused.err, source + ":3: a row has 9 cells separated by '|', this one has 3\n");
}

// A fixed seed keeps the random module the same on every run.
TEST(ModuleLister, ListsAnyModuleAsASourceThatCompilesBack) {
  // Every byte random, so raw cells, raw instruments and raw order entries all occur.
  std::mt19937 random(1234);
  Bytes module(tunec::kPatternOffset + 3 * tunec::kPatternBytes + 1);
  for (std::uint8_t& byte : module) byte = static_cast<std::uint8_t>(random());
  for (std::size_t i = 0; i < tunec::kOrderEntries; ++i) {
    std::uint8_t& entry = module[tunec::kOrderOffset + i];
    // Entries from 0x80 up are kept as they are, so jumps and end marks appear along with pattern
    // numbers.
    if (entry < 0x80) entry %= 3;  // only patterns the file holds
  }
  // A final zero byte is the closing byte, so nothing here is listed as a tail.
  module.back() = 0;

  tunec::ListResult listing = tunec::List(module);
  ASSERT_TRUE(listing.ok) << listing.reason;
  tunec::CompileResult again = tunec::Compile(listing.text);
  ASSERT_TRUE(again.ok) << again.line << ": " << again.reason;
  EXPECT_EQ(again.module, module);
}

// Modules tunec would not make: every one lists as a source that compiles back to its bytes.
TEST(ModuleLister, ListsOddModulesAsSourcesThatCompileBack) {
  // `patterns` patterns of cells that run through every note byte with many effect bytes, every
  // instrument slot filled, the order list as given (the rest FFh), then `tail`.
  auto make = [](std::size_t patterns, const Bytes& order, const Bytes& tail) {
    Bytes m(tunec::kPatternOffset + patterns * tunec::kPatternBytes, 0);
    // Fills every byte before the order list, so every instrument slot is nonzero somewhere.
    for (std::size_t i = 0; i < tunec::kOrderOffset; ++i) m[i] = static_cast<std::uint8_t>(i * 13 + i / 12);
    for (std::size_t i = 0; i < tunec::kOrderEntries; ++i) {
      m[tunec::kOrderOffset + i] = i < order.size() ? order[i] : tunec::kOrderEnd;
    }
    // Note bytes count up and wrap at 256, so every note value from 0 to 255 appears with varied
    // effect bytes.
    for (std::size_t i = 0; i < patterns * tunec::kPatternBytes / 2; ++i) {
      m[tunec::kPatternOffset + 2 * i] = static_cast<std::uint8_t>(i);
      m[tunec::kPatternOffset + 2 * i + 1] = static_cast<std::uint8_t>(i * 7 + i / 256);
    }
    m.insert(m.end(), tail.begin(), tail.end());
    return m;
  };
  // 300 bytes after fifty patterns, the most the pattern numbers 0..49 reach, must be listed as a
  // tail.
  const Bytes past_fifty(300, 0xAB);
  struct Case {
    const char* what;
    Bytes module;
    const char* shows;  // in the listing
  };
  // Order entries the file has no pattern for, jumps and marks other than FFh are written as $ and
  // two hex digits; FFh is written "end", and named patterns in decimal.
  const Case cases[] = {
      {"no closing byte", make(1, {0}, {}), "\ntail\n"},
      {"a closing byte other than 0", make(1, {0}, {0x1A}), "\ntail\n  1A\n"},
      {"part of a pattern after the last", make(2, {0, 1}, Bytes(700, 0x55)), "\ntail\n  55 55"},
      {"no pattern at all", make(0, {}, {}), "\norder end\n"},
      {"no pattern, a few bytes", make(0, {0}, {1, 2, 3}), "\ntail\n  01 02 03\n"},
      {"no pattern, the one closing zero byte", make(0, {0}, {0}), "\ntail\n  00\n"},
      {"order entries naming patterns the file lacks", make(1, {0, 3, 49, 0x7F, 0}, {0}), "\norder 0 $03 $31 $7F 0\n"},
      {"jumps and end marks", make(3, {0x81, 0, 0x80, 1, 0xB1, 0xC0, 0xFE, 0xFF, 2}, {0}),
       "\norder $81 0 $80 1 $B1 $C0 $FE end 2\n"},
      {"more patterns than the order list reaches", make(4, {0}, {0}), "\npattern 3\n"},
      {"more bytes than fifty patterns take", make(50, {0, 49}, past_fifty), "\ntail\n  AB AB"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const tunec::ListResult listing = tunec::List(c.module);
    ASSERT_TRUE(listing.ok) << listing.reason;
    EXPECT_NE(listing.text.find(c.shows), std::string::npos) << listing.text.substr(0, 4000);
    const tunec::CompileResult again = tunec::Compile(listing.text);
    ASSERT_TRUE(again.ok) << again.line << ": " << again.reason;
    EXPECT_EQ(again.module, c.module);
  }
  // A module as tunec makes it, with its one zero byte, lists without a tail.
  EXPECT_EQ(tunec::List(make(1, {0}, {0})).text.find("\ntail"), std::string::npos);
}

// The listing must show the source's own spelling, so the round trip also goes through the files
// the two binaries read and write.
TEST(ModuleLister, RoundTripsASmallModuleThroughBothTools) {
  tunec::CompileResult small = tunec::Compile(kSmall);
  ASSERT_TRUE(small.ok);
  const std::string dir = e2e::OutputFolder("hsclist_round_trip") + "/";
  WriteBytes(dir + "small.hsc", small.module);
  const e2e::RunResult listed = e2e::RunBinary(KORVENTA_HSCLIST, {dir + "small.hsc"});
  ASSERT_EQ(listed.exit_code, 0);
  const std::string& listing = listed.out;
  std::ofstream(dir + "small.txt", std::ios::binary) << listing;
  // Rows as a reader sees them: row number, nine cells.
  EXPECT_NE(listing.find("\n01: C#4 att=8"), std::string::npos) << listing;
  EXPECT_NE(listing.find("| --- down=15 "), std::string::npos) << listing;
  EXPECT_NE(listing.find("\norder 1 0 end 1\n"), std::string::npos) << listing;
  ASSERT_EQ(e2e::RunBinary(KORVENTA_TUNEC, {dir + "small.txt", dir + "again.hsc"}).exit_code, 0);
  EXPECT_EQ(ReadBytes(dir + "again.hsc"), small.module);
}

TEST(ModuleLister, RefusesFilesItCannotList) {
  // A file shorter than kPatternOffset cannot hold the instruments and order list, so it is
  // refused; exactly that size lists with no patterns.
  EXPECT_FALSE(tunec::List(Bytes(tunec::kPatternOffset - 1, 0)).ok);
  EXPECT_TRUE(tunec::List(Bytes(tunec::kPatternOffset, 0)).ok);  // no patterns, but well formed

  const std::string dir = e2e::OutputFolder("hsclist_refusals") + "/";
  WriteBytes(dir + "short.hsc", Bytes(100, 0));
  const std::string tool = KORVENTA_HSCLIST;
  const e2e::RunResult too_short = e2e::RunBinary(tool, {dir + "short.hsc"});
  EXPECT_EQ(too_short.exit_code, 1);
  EXPECT_NE(too_short.err.find("too short"), std::string::npos);
  const e2e::RunResult missing = e2e::RunBinary(tool, {dir + "missing.hsc"});
  EXPECT_EQ(missing.exit_code, 1);
  EXPECT_NE(missing.err.find("cannot read"), std::string::npos);
  const e2e::RunResult folder = e2e::RunBinary(tool, {dir});
  EXPECT_EQ(folder.exit_code, 1);
  EXPECT_NE(folder.err.find("cannot read"), std::string::npos);
  // /dev/zero never ends, so the lister must stop at the largest module size instead of reading it
  // whole.
  const e2e::RunResult endless = e2e::RunBinary(tool, {"/dev/zero"});  // cut off, not read whole
  EXPECT_EQ(endless.exit_code, 1);
  EXPECT_NE(endless.err.find("no module is that large"), std::string::npos);
  // A listing that cannot be written is a failure, not a success.
  WriteBytes(dir + "empty.hsc", Bytes(tunec::kPatternOffset, 0));
  const e2e::RunResult full =
      e2e::RunBinary("/bin/sh", {"-c", "exec \"$0\" \"$1\" >/dev/full", tool, dir + "empty.hsc"});
  EXPECT_EQ(full.exit_code, 1);
  EXPECT_NE(full.err.find("cannot write the listing"), std::string::npos);
}

TEST(ShippedTune, HasTheShapeTheViewerPlays) {
  tunec::CompileResult result = tunec::Compile(ReadText(KORVENTA_TUNE_SOURCE));
  ASSERT_TRUE(result.ok) << "tune.txt:" << result.line << ": " << result.reason;
  const Bytes& m = result.module;
  // The size is the header, ten patterns and one zero byte.
  ASSERT_EQ(m.size(), 13108u);  // instruments, order list, ten patterns, one zero byte
  EXPECT_EQ(m.back(), 0);

  const Bytes order(m.begin() + tunec::kOrderOffset, m.begin() + tunec::kPatternOffset);
  // The expected order list, one entry per position; patterns 4, 5, 7 and 9 repeat.
  const std::array<std::uint8_t, 17> played = {0, 1, 2, 3, 4, 4, 5, 5, 6, 7, 7, 8, 4, 4, 9, 9, 2};
  Bytes expected(tunec::kOrderEntries, 0xFF);  // the rest of the list unused
  for (std::size_t i = 0; i < played.size(); ++i) expected[i] = played[i];
  EXPECT_EQ(order, expected);

  std::array<int, tunec::kChannels> notes{};
  for (std::size_t p = 0; p < 10; ++p) {
    for (std::size_t row = 0; row < tunec::kRows; ++row) {
      for (std::size_t c = 0; c < tunec::kChannels; ++c) {
        const std::uint8_t note = m[Cell(p, row, c)];
        const std::uint8_t effect = m[Cell(p, row, c) + 1];
        // The effect byte of an instrument change holds a slot, so it is not checked as an effect.
        if (note & tunec::kInstrumentChange) continue;  // the effect byte is an instrument
        if (note >= 1 && note <= tunec::kHighestNote) ++notes[c];
        EXPECT_TRUE(note <= tunec::kHighestNote || note == tunec::kNoteOff)
            << "pattern " << p << " row " << row << " channel " << c;
        // It plays at the starting speed from start to end, every pattern to its last row.
        EXPECT_FALSE(effect == 0x01 || (effect >> 4) == 0xD || (effect >> 4) == 0xF)
            << "pattern " << p << " row " << row << " channel " << c << " effect " << +effect;
      }
    }
  }
  // Each channel must play at least one note somewhere in the ten patterns.
  for (std::size_t c = 0; c < tunec::kChannels; ++c) {
    EXPECT_GT(notes[c], 0) << "channel " << c << " carries no note";
  }
}
