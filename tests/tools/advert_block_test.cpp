// The advert block: what advertc puts in comes out of the program's reading unchanged, a block
// that is not whole is refused, and the block's bytes never hold a run of zeros (which a build
// of the browser's programs would drop from their data, changing their layout).
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/advert_block.h"
#include "tests/e2e/run.h"

namespace {

// Copies the string's chars one for one into bytes, so text outside ASCII keeps its encoded bytes
// and the count is bytes, not letters.
std::vector<std::uint8_t> Bytes(const std::string& text) { return {text.begin(), text.end()}; }

// Zero bytes after the header (whose size field holds a few).
std::size_t ZerosInBody(const std::vector<std::uint8_t>& block) {
  // Counting starts at advert::kHeaderBytes, so the block must be at least that long; header zeros
  // (the size field's) are left out on purpose.
  return static_cast<std::size_t>(std::count(block.begin() + advert::kHeaderBytes, block.end(), 0));
}

TEST(AdvertBlock, PartsComeBackAsTheyWentIn) {
  // The banner is all zeros, yet the body must come out with no zero byte at all, so Make cannot
  // copy parts as they are; getting the zeros back below shows Read undoes whatever Make did to
  // them.
  const std::vector<std::uint8_t> zeros(3000, 0);  // a page of character 0 cells, say
  std::string reason;
  // Make takes the block's full size, the (part, bytes) list and a reason string it fills on
  // refusal; its result tests false on refusal and dereferences to the block's bytes.
  const auto block = advert::Make(advert::kBurstadBlockBytes,
                                   {{advert::kBanner, zeros}, {advert::kWindow, Bytes("NÄCHTE information page")}}, reason);
  ASSERT_TRUE(block) << reason;
  // The block is always the size asked for, not the size its parts need.
  EXPECT_EQ(block->size(), advert::kBurstadBlockBytes);
  EXPECT_EQ(ZerosInBody(*block), 0u);
  advert::Block read;
  ASSERT_TRUE(read.Read(*block, reason)) << reason;
  EXPECT_EQ(read.parts(), 2u);
  EXPECT_EQ(std::vector<std::uint8_t>(read.Get(advert::kBanner).begin(), read.Get(advert::kBanner).end()), zeros);
  EXPECT_EQ(read.Text(advert::kWindow), "NÄCHTE information page");
  // A part that was never given reads back empty instead of failing the read.
  EXPECT_TRUE(read.Get(advert::kPage).empty());

  // With no parts at all the block still has its full size and still no zero in its body.
  const auto empty = advert::Make(advert::kPageviewBlockBytes, {}, reason);
  ASSERT_TRUE(empty);
  EXPECT_EQ(ZerosInBody(*empty), 0u);
  ASSERT_TRUE(read.Read(*empty, reason));
  EXPECT_EQ(read.parts(), 0u);
}

TEST(AdvertBlock, RefusesWhatDoesNotFitOrIsNotWhole) {
  std::string reason;
  // One 40-byte part is counted as taking 76 bytes, so what a part takes in the block is more than
  // its data alone.
  EXPECT_FALSE(advert::Make(64, {{advert::kBanner, std::vector<std::uint8_t>(40, 1)}}, reason));
  EXPECT_EQ(reason, "the parts take 76 bytes; the block holds 64");
  EXPECT_FALSE(advert::Make(4096, {{advert::kBanner, {1}}, {advert::kBanner, {2}}}, reason));
  EXPECT_EQ(reason, "the part BANR twice");

  const auto good = advert::Make(256, {{advert::kWindow, Bytes("KORVENTA")}}, reason);
  ASSERT_TRUE(good);
  // Each case either flips bit 0 of one byte or cuts the block short, and names the reason Read
  // must give.
  struct Case {
    const char* what;
    std::size_t at;       // byte to change (or the length to cut to, for a cut)
    bool cut;
    const char* reason;
  };
  // Worked numbers: flipping byte 18 turns the size 256 into 65792, which is 256 + 65536, so byte
  // 18 carries bits 16 to 23 of the size; flipping byte 23 turns the count 1 into 16777217, which
  // is 1 + 2^24.
  const Case cases[] = {
      {"mark", 3, false, "no advert block mark"},
      {"size", 18, false, "the block's size says 65792 bytes, not 256"},
      {"cut", 200, true, "the block's size says 256 bytes, not 200"},
      {"part count", 23, false, "a block of 16777217 parts"},
      {"part offset", 30, false, "the part WIND lies outside the block"},
  };
  for (const Case& c : cases) {
    // Every case starts from a fresh copy of the good block, so only one change is tested at a
    // time.
    std::vector<std::uint8_t> bad = *good;
    if (c.cut) bad.resize(c.at);
    else bad[c.at] ^= 0x01;
    advert::Block read;
    EXPECT_FALSE(read.Read(bad, reason)) << c.what;
    EXPECT_EQ(reason, c.reason) << c.what;
    // A refused read reports no parts.
    EXPECT_EQ(read.parts(), 0u) << c.what;
  }
}

// advertc takes exactly its program's parts, each of a size the program takes.
TEST(Advertc, RefusesMissingStrayAndMisSizedParts) {
  // Each run writes into a folder named for this test.
  const std::string dir = e2e::OutputFolder("advertc");
  // Writes a file of `size` 'x' bytes and returns its path.
  const auto write = [&](const std::string& name, std::size_t size) {
    std::ofstream(dir + "/" + name, std::ios::binary) << std::string(size, 'x');
    return dir + "/" + name;
  };
  // The font is 4000 bytes on purpose: the last case needs it to be short of the 4096 the part
  // takes.
  const std::string banner = write("banner.bin", 770), window = write("window.txt", 8), font = write("font.bin", 4000);
  const std::string out = dir + "/block.bin";
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  // The cases give a missing part, a part the program has no use for, a part given twice, and a
  // part of the wrong size; each must exit with 1 and write exactly that line to stderr.
  const Case cases[] = {
      {{"--program=burstad", out, "banner=" + banner}, "advertc: burstad needs its part window=\n"},
      {{"--program=burstad", out, "banner=" + banner, "window=" + window, "font=" + font},
       "advertc: burstad has no part font\n"},
      {{"--program=burstad", out, "banner=" + banner, "window=" + window, "window=" + window},
       "advertc: the part window is given twice\n"},
      {{"--program=pageview", out, "page=" + window, "tune=" + window, "font=" + font, "flags=" + write("flags", 1),
        "status=" + window, "window=" + window},
       "advertc: " + font + ": 4000 bytes; the part font takes 4096\n"},
  };
  for (const Case& c : cases) {
    const e2e::RunResult r = e2e::RunBinary(ADVERTC_PATH, c.args);
    EXPECT_EQ(r.exit_code, 1) << c.err;
    EXPECT_EQ(r.err, c.err);
    // Checked after every case: no refused run may leave the output file behind.
    EXPECT_FALSE(std::filesystem::exists(out));
  }
  // Parts may be given in any order; here window comes before banner.
  const e2e::RunResult made = e2e::RunBinary(ADVERTC_PATH, {"--program=burstad", out, "window=" + window, "banner=" + banner});
  EXPECT_EQ(made.exit_code, 0) << made.err;
  std::ifstream in(out, std::ios::binary);
  const std::vector<std::uint8_t> block((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  advert::Block read;
  std::string reason;
  ASSERT_TRUE(read.Read(block, reason)) << reason;
  EXPECT_EQ(read.Text(advert::kWindow), "xxxxxxxx");
  EXPECT_EQ(read.Get(advert::kBanner).size(), 770u);
}

}  // namespace
