// The built viewer run headless as a script would run it: snapshots, the trace, the credit line.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "platform/host/capture/png.h"
#include "tests/e2e/run.h"

namespace e2e {
namespace {

class PageviewE2e : public testing::Test {
 protected:
  void SetUp() override {
    path_ = ProgramPath("pageview");
    ASSERT_FALSE(path_.empty()) << "pageview is not built";
  }
  std::string path_;
};

TEST_F(PageviewE2e, ShowsThePageAndLeavesOnEsc) {
  const std::string folder = OutputFolder("PageviewE2e.esc");
  const RunResult r = RunBinary(path_, {"--video=none", "--snapshot=140:" + folder + "/shot.png", "--keys=150:+Esc"},
                                std::chrono::seconds(30));
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, "");
  const auto shot = vpc::host::ReadPng(folder + "/shot.png");
  ASSERT_TRUE(shot.has_value());
  // The page on its black background: mostly dark, with lit glyph pixels.
  std::size_t lit = 0;
  const std::size_t pixels = static_cast<std::size_t>(shot->width) * static_cast<std::size_t>(shot->height);
  for (std::size_t i = 0; i < pixels; ++i) lit += shot->rgb[3 * i] + shot->rgb[3 * i + 1] + shot->rgb[3 * i + 2] > 0;
  EXPECT_GT(lit, pixels / 50);
  EXPECT_LT(lit, pixels / 2);
}

TEST_F(PageviewE2e, PrintsTheCreditLineOnlyForALastWordOfSlashHash) {
  struct Case {
    std::vector<std::string> args;
    std::string out;
  };
  const Case cases[] = {
      {{"--video=none", "--max-frames=1", "/#"}, "- MusicUnit 1.8 Ash&Yo\r\n"},
      {{"--video=none", "--max-frames=1", "/#", "x"}, ""},
      {{"--video=none", "--max-frames=1", "/#x"}, ""},
  };
  for (const Case& c : cases) {
    const RunResult r = RunBinary(path_, c.args, std::chrono::seconds(20));
    EXPECT_EQ(r.exit_code, 124) << r.err;
    EXPECT_EQ(r.out, c.out) << c.args.back();
  }
}

TEST_F(PageviewE2e, TraceShowsTheFlashRampsAndTheTitle) {
  const std::string folder = OutputFolder("PageviewE2e.trace");
  const RunResult r = RunBinary(path_, {"--video=none", "--trace=" + folder + "/trace.jsonl", "--keys=200:+Esc"},
                                std::chrono::seconds(30));
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const std::vector<TraceFrame> frames = ReadTrace(folder + "/trace.jsonl");
  ASSERT_GT(frames.size(), 300u);

  // Opening flash: frame n shows the level set after the retrace before it.
  for (std::size_t n = 1; n <= 64; ++n) EXPECT_EQ(frames[n].dac0, static_cast<int>(n) - 1) << "frame " << n;
  for (std::size_t n = 65; n <= 128; ++n) EXPECT_EQ(frames[n].dac0, 128 - static_cast<int>(n)) << "frame " << n;
  // The title in the status line, white on background colour 0.
  const std::string title_cells = frames[140].cells.substr(2 * (24 * 160 + 36 * 2), 32);
  EXPECT_EQ(title_cells, "4b0f4f0f520f560f450f4e0f540f410f");
  // Closing flash: the run ends with a rise to 63 and a fall, one level a frame.
  const std::size_t last = frames.size() - 1;
  for (std::size_t i = 0; i < 63; ++i) {
    EXPECT_EQ(frames[last - i].dac0, static_cast<int>(i) + 1) << "from the end " << i;
  }
  for (std::size_t i = 0; i < 64; ++i) EXPECT_EQ(frames[last - 63 - i].dac0, 63 - static_cast<int>(i));
}

}  // namespace
}  // namespace e2e
