// The viewer driven by scripted keys and read back through its trace, WAV and standard output.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "pageview/resources.h"
#include "tests/e2e/run.h"

namespace e2e {
namespace {

// Row `row` of the page as the trace writes cells: lower-case hex of the little-endian words.
std::string PageRow(int row) {
  static const std::vector<pageview::Cell> page = [] {
    std::vector<pageview::Cell> cells(pageview::kViewCells, pageview::kBlankCell);
    const auto packed = pageview::PagePart();
    pageview::UnpackPage(packed, static_cast<std::uint16_t>(packed.size()), cells);
    return cells;
  }();
  std::string hex;
  char digits[5];
  for (int column = 0; column < 80; ++column) {
    const pageview::Cell cell = page[static_cast<std::size_t>(row) * 80 + static_cast<std::size_t>(column)];
    std::snprintf(digits, sizeof digits, "%02x%02x", cell & 0xFF, cell >> 8);
    hex += digits;
  }
  return hex;
}

std::string ScreenRow(const TraceFrame& frame, int row) {
  return frame.cells.substr(static_cast<std::size_t>(row) * 320, 320);
}

// The page row on screen row 0 when screen rows 0 to 23 show 24 page rows in order, or -1.
int TopRow(const TraceFrame& frame) {
  for (int top = 0; top + 24 <= 304; ++top) {
    bool all = true;
    for (int row = 0; row < 24 && all; ++row) all = ScreenRow(frame, row) == PageRow(top + row);
    if (all) return top;
  }
  return -1;
}

class PageviewKeys : public testing::Test {
 protected:
  void SetUp() override {
    path_ = ProgramPath("pageview");
    ASSERT_FALSE(path_.empty()) << "pageview is not built";
    folder_ = OutputFolder(testing::UnitTest::GetInstance()->current_test_info()->name());
  }
  std::vector<TraceFrame> RunWithKeys(const std::string& keys, std::vector<std::string> extra = {}) {
    std::vector<std::string> args = {"--video=none", "--trace=" + folder_ + "/trace.jsonl", "--keys=" + keys};
    args.insert(args.end(), extra.begin(), extra.end());
    const RunResult r = RunBinary(path_, args, std::chrono::seconds(60));
    EXPECT_EQ(r.exit_code, 0) << r.err;
    return ReadTrace(folder_ + "/trace.jsonl");
  }
  std::string path_;
  std::string folder_;
};

TEST_F(PageviewKeys, HoldingUpAtTheTopFlashesAndCycles) {
  const auto frames = RunWithKeys("150:+Up;300:-Up;500:+Esc");
  ASSERT_GT(frames.size(), 500u);
  std::size_t first = 130;
  while (first < frames.size() && frames[first].dac0 == 0) ++first;
  ASSERT_LT(first, 160u);
  // The level rises by 20 while below 43 and falls by 1 at the end of every frame.
  int level = 0;
  for (std::size_t n = first; n < 295; ++n) {
    if (level < 43) level += 20;
    level -= 1;
    ASSERT_EQ(frames[n].dac0, level) << "frame " << n;
  }
  EXPECT_EQ(TopRow(frames[295]), 0) << "the page never moves above row 0";
  // Released: down by one a frame to 0, and it stays there.
  std::size_t n = 305;
  for (; frames[n].dac0 > 0; ++n) ASSERT_EQ(frames[n + 1].dac0, std::max(frames[n].dac0 - 1, 0)) << "frame " << n;
  for (std::size_t m = n; m < 495; ++m) ASSERT_EQ(frames[m].dac0, 0) << "frame " << m;
}

TEST_F(PageviewKeys, PageDownGlidesToRow279AndDownReaches280) {
  const auto frames = RunWithKeys("150:+PgDn;152:-PgDn;200:+PgDn;650:-PgDn;700:+Down;800:-Down;850:+Esc");
  ASSERT_GT(frames.size(), 850u);
  EXPECT_EQ(TopRow(frames[149]), 0);
  EXPECT_EQ(TopRow(frames[190]), 25) << "one glide moves 25 rows";
  EXPECT_EQ(TopRow(frames[660]), 279) << "the glides stop one row short of the end";
  int highest = 0;
  for (std::size_t n = 500; n < 660; ++n) highest = std::max(highest, frames[n].dac0);
  EXPECT_EQ(highest, 63) << "gliding against the end raises the level to the top";
  EXPECT_EQ(TopRow(frames[798]), 280) << "Down goes one row further, and no further";
}

TEST_F(PageviewKeys, UpAndDownTogetherLeaveTheWindowInPlace) {
  const auto frames = RunWithKeys("150:+PgDn;152:-PgDn;200:+Up;200:+Down;300:-Up;300:-Down;350:+Esc");
  ASSERT_GT(frames.size(), 350u);
  EXPECT_EQ(TopRow(frames[199]), 25);
  for (std::size_t n = 200; n < 300; ++n) ASSERT_EQ(ScreenRow(frames[n], 0), ScreenRow(frames[199], 0)) << n;
}

// Letters pasted and Esc pressed in one go, all in one frame: the keyboard sends a byte a
// millisecond, and Esc still lasts long enough for the viewer to see it.
TEST_F(PageviewKeys, EscAfterABurstOfLettersEndsTheViewer) {
  for (const int letters : {20, 100}) {
    std::string keys;
    for (int i = 0; i < letters; ++i) {
      const char letter = static_cast<char>('A' + i % 26);
      keys += std::string("150:+") + letter + ";150:-" + letter + ";";
    }
    keys += "150:+Esc;150:-Esc";
    const RunResult r =
        RunBinary(path_, {"--video=none", "--max-frames=3000", "--keys=" + keys}, std::chrono::seconds(60));
    EXPECT_EQ(r.exit_code, 0) << letters << " letters: " << r.err;
  }
}

TEST_F(PageviewKeys, MusicIsSilentThroughTheOpeningFlashThenPlaysAndFades) {
  const auto frames = RunWithKeys("700:+Esc", {"--wav=" + folder_ + "/sound.wav"});
  std::ifstream wav(folder_ + "/sound.wav", std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(wav)), std::istreambuf_iterator<char>());
  ASSERT_GT(bytes.size(), 44u);
  const auto* samples = reinterpret_cast<const std::int16_t*>(bytes.data() + 44);
  const std::size_t count = (bytes.size() - 44) / 2;
  auto loudest = [&](double from, double to) {
    int peak = 0;
    const auto end = std::min(static_cast<std::size_t>(to * 48000) * 2, count);
    for (auto i = static_cast<std::size_t>(from * 48000) * 2; i < end; ++i) {
      peak = std::max(peak, std::abs(static_cast<int>(samples[i])));
    }
    return peak;
  };
  // Frame 128 is the first of the main loop: nothing before it, the tune soon after.
  EXPECT_EQ(loudest(0, frames[128].t), 0);
  EXPECT_GT(loudest(frames[128].t, frames[128].t + 2.0), 300);
  // The closing flash (the last 128 frames) ends quieter than the tune played before it.
  const double end = frames.back().t;
  EXPECT_LT(loudest(end - 0.3, end), loudest(end - 4.0, end - 2.0) / 2);
}

TEST_F(PageviewKeys, NoRoomForTheViewBufferIsRuntimeError203) {
  const RunResult r = RunBinary(path_, {"--video=none", "--memory=40"}, std::chrono::seconds(20));
  EXPECT_EQ(r.exit_code, 203);
  EXPECT_TRUE(r.out.starts_with("Runtime error 203 at ")) << r.out;
}

}  // namespace
}  // namespace e2e
