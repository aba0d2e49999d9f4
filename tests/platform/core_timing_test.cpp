// Time on the virtual PC: ticks, retrace, the timed wait and the DOS clock.
#include <gtest/gtest.h>

#include "platform/display.h"
#include "platform/hw/ports.h"
#include "platform/pc.h"
#include "tests/platform/core_testing.h"
#include "platform/runtime.h"
#include "platform/timing.h"

namespace vpc {
namespace {

// Waits for the retrace bit to rise and then fall, so it returns just after a retrace ends.
void WaitRetrace(Pc& pc) {
  while ((pc.PortIn(kInputStatusPort) & kVerticalRetrace) == 0) {
  }
  while ((pc.PortIn(kInputStatusPort) & kVerticalRetrace) != 0) {
  }
}

// The clock ratios are exact to the nanosecond, also days into a run.
TEST(Timing, EventTimesAreExactFarIntoARun) {
  // One tick is kPitDivisor/kPitHz seconds, rounded to 54,925,401 ns.
  EXPECT_EQ(TickTime(1), 54'925'401);
  EXPECT_EQ(TickTime(kTicksPerDay), 86'399'853'031'641);  // a day's worth of ticks, 1800B0h
  // A frame of 900 × 449 dots at 28.322 MHz lasts 14,268,060 ns. Ten million frames come to
  // 142,680,601,652,425 ns, not ten million times the rounded frame, so fractions are not lost to
  // rounding on each frame.
  EXPECT_EQ(LineTime(1, 0), 14'268'060);
  EXPECT_EQ(LineTime(10'000'000, 0), 142'680'601'652'425);
  const Nanos ten_days = 10LL * 86'400'000'000'000 + 12'345;
  EXPECT_EQ(FrameAt(ten_days), 60'554'832u);
  EXPECT_EQ(LineAt(ten_days), 432);
  // -21 / 2 is -10.5, which MulDiv truncates to -10 rather than flooring to -11.
  EXPECT_EQ(MulDiv(-7, 3, 2), -10);  // toward zero, as integer division
}

TEST(Timing, TickCountOverAVirtualHour) {
  Pc pc(AtTime(0));
  const std::uint32_t start = pc.bios_data().tick_count;
  TimedWait(pc, 3'600'000'000u);
  // An hour is about 65,543 ticks, and the count must be within one tick of that.
  const double expected = 3600.0 * static_cast<double>(kPitHz) / static_cast<double>(kPitDivisor);
  EXPECT_NEAR(static_cast<double>(pc.bios_data().tick_count - start), expected, 1.0);
}

TEST(Timing, RetraceRateAndPhase) {
  Pc pc;
  WaitRetrace(pc);
  const Nanos first = pc.scheduler().now();
  // The end of a retrace is line 414 of its frame.
  EXPECT_EQ(LineAt(first), kRetraceEndLine);
  // 700 retraces take about 10 s, and the rate is checked to within 0.001 Hz.
  for (int i = 0; i < 700; ++i) WaitRetrace(pc);
  const double seconds = static_cast<double>(pc.scheduler().now() - first) / 1e9;
  EXPECT_NEAR(700.0 / seconds, 28322000.0 / (900.0 * 449.0), 0.001);  // 70.086 Hz
}

TEST(Timing, RetraceBitIsSetForTwoLinesOfEachFrame) {
  Pc pc;
  while ((pc.PortIn(kInputStatusPort) & kVerticalRetrace) == 0) {
  }
  const Nanos rise = pc.scheduler().now();
  while ((pc.PortIn(kInputStatusPort) & kVerticalRetrace) != 0) {
  }
  const Nanos fall = pc.scheduler().now();
  EXPECT_EQ(LineAt(rise), kRetraceStartLine);
  // The bit stays set from kRetraceStartLine to kRetraceEndLine, two lines of about 31.8 µs each,
  // roughly 64 µs in all.
  EXPECT_EQ(fall - rise, LineTime(0, kRetraceEndLine) - LineTime(0, kRetraceStartLine));
}

TEST(Timing, PresentationsCountFramesAtRetraceStart) {
  struct Counter : FrameSink {
    std::vector<Nanos> times;
    void Present(MachineView& machine, std::uint64_t frame) override {
      // Each frame number equals the count of earlier presentations, so no frame is skipped or
      // repeated.
      EXPECT_EQ(frame, times.size());
      times.push_back(machine.now());
    }
  } counter;
  Pc pc;
  pc.SetFrameSink(&counter);
  for (int i = 0; i < 10; ++i) WaitRetrace(pc);
  ASSERT_EQ(counter.times.size(), 10u);
  // The i-th presentation comes exactly at the start of retrace i.
  for (std::size_t i = 0; i < counter.times.size(); ++i) EXPECT_EQ(counter.times[i], RetraceStart(i));
}

// On the real clock the host sleeps through most of a frame and wakes late; a retrace wait must
// still see the 64-microsecond retrace, every frame.
TEST(Timing, RealClockRetraceWaitSeesEveryRetrace) {
  PcConfig config;
  config.clock = ClockKind::kReal;
  Pc pc(config);
  for (int frame = 0; frame < 5; ++frame) {
    int reads = 0;
    // The read count is capped at 50, so a retrace that is never seen fails the test instead of
    // hanging it.
    while ((pc.PortIn(kInputStatusPort) & kVerticalRetrace) == 0 && ++reads < 50) {
    }
    ASSERT_LT(reads, 50) << "frame " << frame << ": the retrace was never seen";
    reads = 0;
    while ((pc.PortIn(kInputStatusPort) & kVerticalRetrace) != 0 && ++reads < 50) {
    }
    ASSERT_LT(reads, 50) << "frame " << frame;
  }
}

TEST(Timing, TimedWaitTakesItsInterval) {
  Pc pc;
  const Nanos before = pc.scheduler().now();
  EXPECT_FALSE(TimedWait(pc, 12287));
  // The interval is in microseconds: 12,287 µs advances the virtual clock by 12,287,000 ns.
  EXPECT_EQ(pc.scheduler().now() - before, 12'287'000);
}

TEST(Timing, TimeOfDayAdvancesWithTheTicks) {
  // The start is 23:59:59.50, which is 8,639,950 hundredths.
  Pc pc(AtTime(23 * 360000 + 59 * 6000 + 59 * 100 + 50));
  TimeOfDay t = GetTimeOfDay(pc);
  EXPECT_EQ((std::array<int, 4>{t.hour, t.minute, t.second, t.hundredths}), (std::array<int, 4>{23, 59, 59, 50}));
  TimedWait(pc, 1'000'000);  // across midnight
  t = GetTimeOfDay(pc);
  EXPECT_EQ(t.hour, 0);
  EXPECT_EQ(t.minute, 0);
  EXPECT_EQ(t.second, 0);
  // The clock moves only once per tick, about 5.5 hundredths, so after one second the reading is
  // within 6 of .50.
  EXPECT_NEAR(t.hundredths, 50, 6);
}

// Accepts HH:MM with optional :SS and .hh, two digits each, and returns hundredths after midnight.
// It returns -1 for an out-of-range field, a one-digit hour, trailing text or empty input.
TEST(Timing, ParseTimeOfDay) {
  struct Case {
    const char* text;
    std::int64_t hundredths;
  };
  const Case cases[] = {{"12:00:00.00", 12 * 360000}, {"00:00", 0},     {"23:59:59.99", 8639999},
                        {"07:08:09", 7 * 360000 + 8 * 6000 + 900},       {"24:00", -1},
                        {"12:60", -1},                {"1:00", -1},     {"12:00:00.00x", -1},
                        {"noon", -1},                 {"", -1}};
  for (const Case& c : cases) EXPECT_EQ(ParseTimeOfDay(c.text), c.hundredths) << c.text;
}

}  // namespace
}  // namespace vpc
