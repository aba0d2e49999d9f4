// Run-time services: command line, fatal report, random numbers, console keys, start-up mode.
#include <gtest/gtest.h>

#include <map>

#include "platform/display.h"
#include "platform/host/key_table.h"
#include "platform/keyboard.h"
#include "platform/pc.h"
#include "tests/platform/core_testing.h"
#include "platform/runtime.h"
#include "platform/timing.h"

namespace vpc {
namespace {

// LastArgument returns the last token of the command tail, or the program path when the tail has
// none. Spaces, tabs and control bytes such as \x01 all separate tokens, and quotes do not group
// words, so "\"a b\"" gives "b\"".
TEST(Runtime, LastArgument) {
  struct Case {
    const char* tail;
    const char* last;
  };
  const Case cases[] = {
      {"", "C:\\PROG.EXE"},        {"   ", "C:\\PROG.EXE"},   {"/#", "/#"},
      {" /# ", "/#"},              {"/# x", "x"},             {"a\t/#", "/#"},
      {"/#x", "/#x"},              {"\"a b\"", "b\""},         {"one\x01two", "two"},
  };
  // The tail is printed in brackets so that tails made only of spaces show up in a failure
  // message.
  for (const Case& c : cases) EXPECT_EQ(LastArgument(c.tail, "C:\\PROG.EXE"), c.last) << '[' << c.tail << ']';
}

// The error number is padded to three decimal digits and the address is written as four-digit
// uppercase hex segment:offset, followed by CR LF.
TEST(Runtime, FatalErrorReportText) {
  EXPECT_EQ(FatalErrorReport(203, 0x0000, 0x00A3), "Runtime error 203 at 0000:00A3.\r\n");
  EXPECT_EQ(FatalErrorReport(5, 0x1F2E, 0xBEEF), "Runtime error 005 at 1F2E:BEEF.\r\n");
}

// Run returns the code the program ended with, and FatalError ends it with the error number.
TEST(Runtime, FatalErrorWritesTheReportAndEndsWithTheNumber) {
  Pc pc;
  CapturedOutput out;
  pc.SetStandardOutput(&out);
  const int code = pc.Run([](Pc& p) { FatalError(p, 203); });
  EXPECT_EQ(code, 203);
  EXPECT_TRUE(out.text.starts_with("Runtime error 203 at ")) << out.text;
  EXPECT_TRUE(out.text.ends_with(".\r\n"));
  // The address varies, so only its length is checked, against a template with a four-digit
  // segment and a four-digit offset.
  EXPECT_EQ(out.text.size(), std::string("Runtime error 203 at 0000:0000.\r\n").size());
}

// The program's entry ends a main block that returns as EndProgram ends one early: the standard
// output flushed once, the start-up's break hook undone, and the code.
TEST(Runtime, MainBlockEndsThroughTheRuntimeEitherWay) {
  // Only Flush is overridden, so output is still captured while the calls are counted.
  struct CountedFlushes : CapturedOutput {
    void Flush() override { ++flushes; }
    int flushes = 0;
  };
  // A value of -1 lets the block return normally, which must end with code 0; 7 ends early through
  // EndProgram.
  for (const int ended_with : {-1, 7}) {
    Pc pc;
    CountedFlushes out;
    pc.SetStandardOutput(&out);
    const int code = RunMainBlock(pc, [&](Pc& p) {
      StartRuntime(p, true);
      EXPECT_NE(p.ReadVector(kBreakVector), Vector{});
      if (ended_with >= 0) EndProgram(p, ended_with);
    });
    EXPECT_EQ(code, ended_with >= 0 ? ended_with : 0);
    EXPECT_EQ(pc.ReadVector(kBreakVector), Vector{}) << ended_with;
    EXPECT_EQ(out.flushes, 1) << ended_with;
  }
}

// When a write is short (3 of 5 bytes) it is reported as error 101. A handle error is passed on as
// its own code, 6 here. `fail_next` affects one write only, so the third call succeeds.
TEST(Runtime, FailedWritesAreReported) {
  Pc pc;
  CapturedOutput out;
  pc.SetStandardOutput(&out);
  out.fail_next = true;
  out.failure = {3, 0};  // short write
  EXPECT_EQ(WriteStandardOutput(pc, "hello").error, 101);
  out.fail_next = true;
  out.failure = {0, 6};  // invalid handle
  EXPECT_EQ(WriteStandardOutput(pc, "hello").error, 6);
  EXPECT_TRUE(WriteStandardOutput(pc, "ok").ok);
}

// Two machines seeded from the same time of day draw identical sequences. Over 60000 draws below
// 6, each value must land within 500 of 10000, which is 5%.
TEST(Runtime, RandomBelowRangeDeterminismAndSpread) {
  Pc a(AtTime(4321));
  Pc b(AtTime(4321));
  SeedRandom(a);
  SeedRandom(b);
  for (int i = 0; i < 1000; ++i) ASSERT_EQ(RandomBelow(a, 320), RandomBelow(b, 320));
  EXPECT_EQ(RandomBelow(a, 1), 0);
  std::map<int, int> counts;
  for (int i = 0; i < 60000; ++i) {
    const int v = RandomBelow(a, 6);
    ASSERT_LT(v, 6);
    ++counts[v];
  }
  for (auto [value, n] : counts) EXPECT_NEAR(n, 10000, 500) << value;
  Pc c(AtTime(4322));
  SeedRandom(c);
  // `a` is reseeded from 4321 so that it is compared from a fresh start against `c`, which was
  // seeded one hundredth later.
  SeedRandom(a);
  int same = 0;
  for (int i = 0; i < 100; ++i) same += RandomBelow(a, 65535) == RandomBelow(c, 65535);
  EXPECT_LT(same, 5) << "another time of day draws other numbers";
}

// Every draw takes one number from the generator, a draw below 1 too, so the numbers that follow
// do not depend on the ranges asked for before.
TEST(Runtime, RandomBelowOneStillTakesItsDraw) {
  Pc a(AtTime(4321));
  Pc b(AtTime(4321));
  SeedRandom(a);
  SeedRandom(b);
  // `a` draws below 1 and `b` draws below 7. Each takes exactly one number, so the next ten draws
  // on both machines match.
  EXPECT_EQ(RandomBelow(a, 1), 0);
  RandomBelow(b, 7);
  for (int i = 0; i < 10; ++i) ASSERT_EQ(RandomBelow(a, 1000), RandomBelow(b, 1000)) << i;
}

TEST(Runtime, TakeKeyGivesExtendedKeysInTwoParts) {
  Pc pc;
  // An extended key's press and release come first, then a plain key's. TakeKey must give 0 and
  // then 0x48 for the extended key, and the character for the plain one.
  pc.keyboard().SendBytes({0xE0, 0x48, 0xE0, 0xC8, 0x1E, 0x9E}, 0);
  // The key may not be decoded yet, so the check waits 20 ms before asking again. The comma
  // operator runs the wait and then yields the second KeyWaiting.
  EXPECT_TRUE(KeyWaiting(pc) || (TimedWait(pc, 20000), KeyWaiting(pc)));
  // A further wait lets the remaining bytes reach the buffer before any key is taken.
  TimedWait(pc, 20000);
  EXPECT_EQ(TakeKey(pc), 0);
  EXPECT_TRUE(KeyWaiting(pc));
  EXPECT_EQ(TakeKey(pc), 0x48);
  EXPECT_EQ(TakeKey(pc), 'a');
  EXPECT_FALSE(KeyWaiting(pc));
}

TEST(Runtime, CtrlBreakEndsWithCaretCAnd255AndLeavesTheMode) {
  Pc pc;
  // With the break hook installed, TakeKey returns 3 and then ends the program with 255. The
  // ADD_FAILURE line is reached only if it does not.
  const int code = pc.Run([](Pc& p) {
    StartRuntime(p, true);
    SetVideoMode(p, 0x13);
    p.keyboard().KeyDown(*host::KeyByName("Ctrl"), p.scheduler().now());
    p.keyboard().KeyDown(*host::KeyByName("Break"), p.scheduler().now());
    while (!KeyWaiting(p)) TimedWait(p, 1000);
    EXPECT_EQ(TakeKey(p), 3);
    ADD_FAILURE() << "TakeKey should have ended the program";
  });
  EXPECT_EQ(code, 255);
  // Ending on Ctrl+Break does not restore the start-up mode, so mode 13h is still set.
  EXPECT_EQ(pc.vga().mode, 0x13);
  EXPECT_TRUE(pc.bios_keyboard().Empty());
  EXPECT_EQ(pc.ReadVector(kBreakVector), Vector{}) << "the break hook is undone";
  // "^C" drawn at the top left in the 8 x 8 set.
  bool drawn = false;
  // Scans the top 8 rows and the first 16 pixels of the 320-pixel-wide buffer, room for two
  // 8-pixel glyphs, for any nonzero pixel.
  for (std::size_t y = 0; y < 8; ++y)
    for (std::size_t x = 0; x < 16; ++x) drawn |= pc.vga().graphics()[y * 320 + x] != 0;
  EXPECT_TRUE(drawn);
}

// StartMode gives the mode found at start-up, adding 0x0100 when text had 50 rows. Mode 13h at
// start is reported as text mode 3 and restored as 3 with 25 rows.
TEST(Runtime, StartModeAndItsRestoration) {
  struct Case {
    std::uint8_t mode;
    bool tall;
    std::uint16_t start_mode;
    std::uint8_t restored;
    int rows;
  };
  const Case cases[] = {
      {0x03, false, 0x0003, 0x03, 25},
      {0x03, true, 0x0103, 0x03, 50},
      {0x01, false, 0x0001, 0x01, 25},
      {0x07, false, 0x0007, 0x07, 25},
      {0x13, false, 0x0003, 0x03, 25},
  };
  for (const Case& c : cases) {
    Pc pc;
    SetVideoMode(pc, c.mode);
    // Loading the 8x8 ROM font makes 50 rows, which is the "tall" start the case describes.
    if (c.tall) LoadRomFont8x8(pc, 0);
    pc.Run([&](Pc& p) {
      StartRuntime(p, true);
      EXPECT_EQ(StartMode(p), c.start_mode);
      SetVideoMode(p, 0x13);
      RestoreStartMode(p);
    });
    EXPECT_EQ(pc.vga().mode, c.restored);
    EXPECT_EQ(pc.vga().rows, c.rows);
  }
}

// A fatal error gives the cursor shape found at start-up back; a normal end leaves the cursor to
// the program, which puts it back itself.
TEST(Runtime, FatalErrorPutsTheStartCursorShapeBack) {
  struct Case {
    bool console;
    bool fatal;
    std::uint8_t start, end;
  };
  // The cursor starts as 0x0607 (start 6, end 7) and the program sets 0x2607. A fatal error gives
  // 06/07 back whether or not the console flag is set; a normal end leaves the start line at 0x26.
  const Case cases[] = {{false, true, 0x06, 0x07}, {true, true, 0x06, 0x07}, {false, false, 0x26, 0x07}};
  for (const Case& c : cases) {
    Pc pc;
    SetCursorShape(pc, 0x0607);
    pc.Run([&](Pc& p) {
      StartRuntime(p, c.console);
      SetCursorShape(p, 0x2607);
      if (c.fatal) FatalError(p, 203);
    });
    EXPECT_EQ(pc.vga().cursor_start, c.start) << c.console << c.fatal;
    EXPECT_EQ(pc.vga().cursor_end, c.end) << c.console << c.fatal;
  }
}

// Of a 50000-byte heap, a 48640-byte block leaves at most 1360 bytes, too little for 2000.
// Releasing the block lets the same size fit again, and a heap one byte smaller refuses it.
TEST(Runtime, HeapRefusesWhatDoesNotFit) {
  Pc pc(WithHeap(50000));
  auto block = AllocateHeap(pc, 48640);
  EXPECT_EQ(block.size(), 48640u);
  EXPECT_TRUE(AllocateHeap(pc, 2000).empty());
  ReleaseHeap(pc, block);
  EXPECT_EQ(AllocateHeap(pc, 48640).size(), 48640u);
  Pc small(WithHeap(48639));
  EXPECT_TRUE(AllocateHeap(small, 48640).empty());
}

}  // namespace
}  // namespace vpc
