// The page decoder against hand-made streams, good and bad, and against the page built into the
// resource block.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "pageview/resources.h"

namespace pageview {
namespace {

std::vector<std::uint8_t> Words(std::initializer_list<std::uint16_t> words) {
  std::vector<std::uint8_t> bytes;
  for (const std::uint16_t w : words) {
    bytes.push_back(static_cast<std::uint8_t>(w & 0xFF));
    bytes.push_back(static_cast<std::uint8_t>(w >> 8));
  }
  return bytes;
}

constexpr Cell kA = 0x0741, kB = 0x0742, kStar = 0x0B2A, kNul = 0x0F00;
constexpr Cell RunOf(unsigned count) { return static_cast<Cell>(count << 8); }

// A prefilled view buffer with guard cells behind it, so that a stray write shows.
class UnpackTest : public ::testing::Test {
 protected:
  static constexpr std::size_t kGuard = 64;
  static constexpr Cell kGuardCell = 0xDEAD;

  UnpackTest() : memory_(kViewCells + kGuard, kGuardCell) {
    std::fill_n(memory_.begin(), kViewCells, kBlankCell);
  }
  std::span<Cell> View() { return std::span<Cell>(memory_).first(kViewCells); }
  std::uint16_t Unpack(const std::vector<std::uint8_t>& packed, std::size_t length) {
    return UnpackPage(packed, static_cast<std::uint16_t>(length), View());
  }
  // The first `expected.size()` cells, and that everything after them up to the buffer's end
  // still holds the prefill and the guard is untouched.
  void ExpectCells(const std::vector<Cell>& expected) {
    EXPECT_EQ(std::vector<Cell>(memory_.begin(), memory_.begin() + static_cast<std::ptrdiff_t>(expected.size())),
              expected);
    EXPECT_TRUE(std::all_of(memory_.begin() + static_cast<std::ptrdiff_t>(expected.size()),
                            memory_.begin() + kViewCells, [](Cell c) { return c == kBlankCell; }));
    EXPECT_TRUE(std::all_of(memory_.begin() + kViewCells, memory_.end(),
                            [](Cell c) { return c == kGuardCell; }));
  }

  std::vector<Cell> memory_;
};

TEST_F(UnpackTest, LiteralsAndRunsOfCountZeroAndOne) {
  // A run of 0 writes nothing but its words are consumed; a run of 1 holds a character-0 cell.
  const auto packed = Words({kA, RunOf(0), kStar, RunOf(1), kNul, RunOf(3), kB, kA});
  EXPECT_EQ(Unpack(packed, packed.size()), 6);
  ExpectCells({kA, kNul, kB, kB, kB, kA});
}

TEST_F(UnpackTest, RunCrossesTheRowEnd) {
  const auto packed = Words({RunOf(78), kA, RunOf(5), kStar});
  EXPECT_EQ(Unpack(packed, packed.size()), 83);
  EXPECT_EQ(memory_[77], kA);
  for (const std::size_t i : {78u, 79u, 80u, 81u, 82u}) EXPECT_EQ(memory_[i], kStar) << i;
  EXPECT_EQ(memory_[83], kBlankCell);  // row 1, column 3
}

struct BadStream {
  std::string name;
  std::vector<std::uint8_t> packed;
  std::size_t length;
  std::uint16_t written;
  std::vector<Cell> cells;
};

TEST_F(UnpackTest, BadStreamsStopSafely) {
  const std::vector<BadStream> cases = {
      {"zero length", Words({kA, kB}), 0, 0, {}},
      {"odd length drops the last byte", Words({kA, kB}), 3, 1, {kA}},
      {"run header without its cell", Words({kA, RunOf(9)}), 4, 1, {kA}},
      {"length beyond the data", Words({kA, kB}), 1000, 2, {kA, kB}},
      {"run of zero then a lone header", Words({RunOf(0), kA, RunOf(4)}), 6, 0, {}},
  };
  for (const BadStream& c : cases) {
    SCOPED_TRACE(c.name);
    std::fill_n(memory_.begin(), kViewCells, kBlankCell);
    EXPECT_EQ(Unpack(c.packed, c.length), c.written);
    ExpectCells(c.cells);
  }
}

TEST_F(UnpackTest, OverlongStreamStopsAtTheBufferEnd) {
  // 96 runs of 255 are 24480 cells, 160 more than the buffer holds; a literal follows.
  std::vector<std::uint8_t> packed;
  for (int i = 0; i < 96; ++i) {
    const auto run = Words({RunOf(255), kStar});
    packed.insert(packed.end(), run.begin(), run.end());
  }
  const auto tail = Words({kA});
  packed.insert(packed.end(), tail.begin(), tail.end());

  EXPECT_EQ(Unpack(packed, packed.size()), kViewCells);
  ExpectCells(std::vector<Cell>(kViewCells, kStar));
}

TEST_F(UnpackTest, SmallerBufferIsNotOverrun) {
  const auto packed = Words({kA, RunOf(20), kStar});
  EXPECT_EQ(UnpackPage(packed, static_cast<std::uint16_t>(packed.size()), View().first(5)), 5);
  ExpectCells({kA, kStar, kStar, kStar, kStar});
}

// The page built into the program: a well-formed stream, 303 full rows and 77 cells of the last.
TEST_F(UnpackTest, ShippedPage) {
  const std::span<const std::uint8_t> page = PagePart();
  ASSERT_FALSE(page.empty());
  ASSERT_EQ(page.size() % 2, 0u);
  ASSERT_LE(page.size(), 0xFFFFu);

  // Token by token: every run header has its cell and a count of 1..255, and a cell of
  // character 0 appears only inside a run.
  std::size_t at = 0;
  while (at < page.size()) {
    if (page[at] == 0) {
      ASSERT_LE(at + 4, page.size()) << "run header at byte " << at << " without its cell";
      EXPECT_NE(page[at + 1], 0) << "run of zero at byte " << at;
      at += 4;
    } else {
      at += 2;
    }
  }

  EXPECT_EQ(Unpack({page.begin(), page.end()}, page.size()), 24317);
  const std::span<Cell> view = View();
  EXPECT_EQ(view[24317], kBlankCell);
  EXPECT_EQ(view[24318], kBlankCell);
  EXPECT_EQ(view[24319], kBlankCell);
  for (std::size_t i = 0; i < 24317; ++i) {
    const unsigned character = view[i] & 0xFF;
    ASSERT_FALSE(character >= 128 && character <= 143)
        << "meter bar " << character << " at row " << i / kRowCells << ", column " << i % kRowCells;
  }
}

TEST(ResourceBlock, PartsLieBackToBack) {
  EXPECT_EQ(PagePart().data() + PagePart().size(), ModulePart().data());
  EXPECT_EQ(ModulePart().data() + ModulePart().size(), FontPart().data());
  EXPECT_EQ(FontPart().size(), 4096u);
}

}  // namespace
}  // namespace pageview
