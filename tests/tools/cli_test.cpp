// The command lines every tool shares: --help answers on stdout, a wrong command line is refused.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/e2e/run.h"

namespace {

struct Tool {
  const char* name;
  const char* path;
};

class ToolCommandLine : public ::testing::TestWithParam<Tool> {};

TEST_P(ToolCommandLine, HelpGoesToStandardOutputAndSucceeds) {
  for (const char* flag : {"--help", "-h"}) {
    const e2e::RunResult r = e2e::RunBinary(GetParam().path, {flag});
    EXPECT_EQ(r.exit_code, 0) << flag;
    EXPECT_TRUE(r.out.starts_with(std::string("usage: ") + GetParam().name + " ")) << r.out;
    EXPECT_EQ(r.err, "");
  }
}

TEST_P(ToolCommandLine, NoArgumentsIsAWrongCommandLine) {
  const e2e::RunResult r = e2e::RunBinary(GetParam().path, {});
  EXPECT_EQ(r.exit_code, 2);
  EXPECT_EQ(r.out, "");
  EXPECT_NE(r.err.find(std::string("usage: ") + GetParam().name), std::string::npos) << r.err;
}

INSTANTIATE_TEST_SUITE_P(EveryTool, ToolCommandLine,
                         ::testing::Values(Tool{"fontc", FONTC_PATH}, Tool{"pagec", PAGEC_PATH},
                                           Tool{"tunec", TUNEC_PATH}, Tool{"bannerc", BANNERC_PATH}, Tool{"advertc", ADVERTC_PATH},
                                           Tool{"hsclist", HSCLIST_PATH}, Tool{"hscrender", HSCRENDER_PATH}),
                         [](const auto& test) { return std::string(test.param.name); });

// bannerc drawing from text: a name and a number build the banner; either alone, one given twice
// or a missing or extra output is a wrong command line; text that cannot be drawn is refused in
// one line, and nothing is written.
TEST(BannerFromTextCommandLine, BuildsRefusesAndRejectsWrongCommandLines) {
  const std::string dir = e2e::OutputFolder("bannerc_from_text");
  const std::string out = dir + "/banner.bin";
  const e2e::RunResult built = e2e::RunBinary(BANNERC_PATH, {"--number=555-0100", "--name=Vortex", out});
  EXPECT_EQ(built.exit_code, 0) << built.err;
  EXPECT_EQ(built.out + built.err, "");
  EXPECT_EQ(e2e::ReadFile(out).size(), 11u * 70);

  const std::string refused = dir + "/refused.bin";
  const e2e::RunResult wide = e2e::RunBinary(BANNERC_PATH, {"--name=OOOOOOOOOO", "--number=555", refused});
  EXPECT_EQ(wide.exit_code, 1);
  EXPECT_EQ(wide.err, "bannerc: the name \"OOOOOOOOOO\" is 69 dots wide; the banner has room for 68\n");
  const e2e::RunResult bad = e2e::RunBinary(BANNERC_PATH, {"--name=BBS", "--number=555\x1B", refused});
  EXPECT_EQ(bad.exit_code, 1);
  EXPECT_EQ(bad.err, "bannerc: the number \"555\\x1B\" holds \\x1B; a number takes digits and dashes\n");
  EXPECT_FALSE(std::filesystem::exists(refused));

  const std::vector<std::vector<std::string>> wrong = {
      {"--name=BBS", refused},
      {"--number=555", refused},
      {"--name=BBS", "--number=555"},
      {"--name=BBS", "--number=555", refused, refused},
      {"--name=BBS", "--name=BBS", "--number=555", refused},
  };
  for (const auto& args : wrong) {
    const e2e::RunResult r = e2e::RunBinary(BANNERC_PATH, args);
    EXPECT_EQ(r.exit_code, 2) << args[0];
    EXPECT_NE(r.err.find("usage: bannerc"), std::string::npos) << r.err;
  }
  EXPECT_FALSE(std::filesystem::exists(refused));
}

// fontc on a font that is no drawing: a refusal names the file without a line.
TEST(FontFileCommandLine, RefusesAnUnknownKindAsFileAndReason) {
  const std::string dir = e2e::OutputFolder("fontc_kind");
  const std::string in = dir + "/font.bdf";
  std::ofstream(in) << "STARTFONT 2.1\n";
  const e2e::RunResult r = e2e::RunBinary(FONTC_PATH, {in, dir + "/font.bin"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_TRUE(r.err.starts_with(in + ": unknown kind of font")) << r.err;
  EXPECT_FALSE(std::filesystem::exists(dir + "/font.bin"));
}

// An XBin picture's own 8x16 font becomes the character set; a picture without one is refused,
// or, with --fallback, the fallback is compiled after a note naming the picture.
TEST(FontFileCommandLine, TakesAnXBinPicturesOwnFontOrTheFallback) {
  const std::string dir = e2e::OutputFolder("fontc_xbin");
  std::string glyphs(4096, '\0');
  for (std::size_t i = 0; i < glyphs.size(); ++i) glyphs[i] = static_cast<char>(i * 7);
  const std::string header("XBIN\x1A\x01\x00\x01\x00\x10", 10);
  std::ofstream(dir + "/with.xb", std::ios::binary) << header << '\x02' << glyphs << "A\x07";
  std::ofstream(dir + "/without.xb", std::ios::binary) << header << '\x00' << "A\x07";
  std::ofstream(dir + "/fallback.fnt", std::ios::binary) << std::string(4096, '\x55');

  const e2e::RunResult own = e2e::RunBinary(FONTC_PATH, {dir + "/with.xb", dir + "/own.bin"});
  EXPECT_EQ(own.exit_code, 0) << own.err;
  EXPECT_EQ(e2e::ReadFile(dir + "/own.bin"), glyphs);

  const e2e::RunResult none = e2e::RunBinary(FONTC_PATH, {dir + "/without.xb", dir + "/none.bin"});
  EXPECT_EQ(none.exit_code, 1);
  EXPECT_EQ(none.err, dir + "/without.xb: no font of its own\n");
  EXPECT_FALSE(std::filesystem::exists(dir + "/none.bin"));

  const e2e::RunResult fell = e2e::RunBinary(
      FONTC_PATH, {"--fallback=" + dir + "/fallback.fnt", dir + "/without.xb", dir + "/fell.bin"});
  EXPECT_EQ(fell.exit_code, 0) << fell.err;
  EXPECT_EQ(fell.err, dir + "/without.xb: note: no font of its own; using " + dir + "/fallback.fnt\n");
  EXPECT_EQ(e2e::ReadFile(dir + "/fell.bin"), std::string(4096, '\x55'));
}

// tunec takes a module as it is, once it is one: what reaches no pattern, or is too short or too
// large to be one, is refused with the file's name and nothing is written.
TEST(TuneCommandLine, TakesAModuleAsItIsAndRefusesWhatIsNone) {
  const std::string dir = e2e::OutputFolder("tunec_module");
  std::string module(1587 + 1152, '\0');
  module[1536] = 0;  // position 0 plays pattern 0
  for (std::size_t i = 1537; i < 1587; ++i) module[i] = '\xFF';
  module[1587] = 0x31;  // a note in pattern 0
  std::string unreachable = module;
  unreachable[1536] = 0x05;  // pattern 5, which the file does not hold
  const struct {
    const char* name;
    std::string bytes;
    std::string err;  // after "PATH: "; empty when taken
  } cases[] = {
      {"song.HSC", module, ""},
      {"short.hsc", module.substr(0, 1000),
       "not an HSC module (1000 bytes, shorter than its 1587-byte instrument table and order list)"},
      {"large.hsc", std::string(70000, '\0'), "not an HSC module (larger than 65536 bytes)"},
      {"none.hsc", unreachable, "not an HSC module (its order list reaches no pattern the file holds)"},
  };
  for (const auto& c : cases) {
    const std::string in = dir + "/" + c.name;
    const std::string out = in + ".out";
    std::ofstream(in, std::ios::binary) << c.bytes;
    const e2e::RunResult r = e2e::RunBinary(TUNEC_PATH, {in, out});
    if (c.err.empty()) {
      EXPECT_EQ(r.exit_code, 0) << c.name << ": " << r.err;
      EXPECT_EQ(e2e::ReadFile(out), c.bytes) << c.name;
    } else {
      EXPECT_EQ(r.exit_code, 1) << c.name;
      EXPECT_EQ(r.err, in + ": " + c.err + "\n");
      EXPECT_FALSE(std::filesystem::exists(out)) << c.name;
    }
  }
}

// No converter writes one file twice or writes over what it reads, however the paths are spelt
// and whatever links they go through; a device may take several outputs.
TEST(ConverterCommandLine, RefusesOutputsThatAreOneFileOrTheSource) {
  const std::string dir = e2e::OutputFolder("converter_same_file");
  const std::string art = dir + "/art.ans", out = dir + "/out.bin";
  std::filesystem::create_symlink("out.bin", dir + "/dangle.bin");  // out.bin is not there yet
  const struct {
    const char* tool;
    std::vector<std::string> args;
    std::string output, other;  // refused: OUTPUT is the same file as OTHER
  } cases[] = {
      {PAGEC_PATH, {art, out, "--flags=" + out}, out, out},
      {PAGEC_PATH, {art, out, "--flags=" + dir + "/./out.bin"}, dir + "/./out.bin", out},
      {PAGEC_PATH, {art, out, "--flags=" + dir + "/dangle.bin"}, dir + "/dangle.bin", out},
      {PAGEC_PATH, {art, dir + "/./art.ans"}, dir + "/./art.ans", art},
      {PAGEC_PATH, {"--export=" + dir + "/./art.ans", art}, dir + "/./art.ans", art},
      {FONTC_PATH, {art, dir + "/./art.ans"}, dir + "/./art.ans", art},
      {FONTC_PATH, {"--fallback=" + out, art, dir + "/dangle.bin"}, dir + "/dangle.bin", out},
      {TUNEC_PATH, {art, dir + "/./art.ans"}, dir + "/./art.ans", art},
      {BANNERC_PATH, {art, dir + "/./art.ans"}, dir + "/./art.ans", art},
      {PAGEC_PATH, {art, "/dev/null", "--flags=/dev/null"}, "", ""},
  };
  for (const auto& c : cases) {
    std::ofstream(art, std::ios::binary) << "hi\r\n";
    const e2e::RunResult r = e2e::RunBinary(c.tool, c.args);
    if (c.output.empty()) {
      EXPECT_EQ(r.exit_code, 0) << c.args.back() << ": " << r.err;
      continue;
    }
    EXPECT_EQ(r.exit_code, 2) << c.args.back();
    EXPECT_EQ(r.err, c.output + ": cannot write: the same file as " + c.other + "\n");
    EXPECT_EQ(e2e::ReadFile(art), "hi\r\n") << c.args.back();
    EXPECT_FALSE(std::filesystem::exists(out)) << c.args.back();
  }
}

}  // namespace
