// The command lines every tool shares: --help answers on stdout, a wrong command line is refused.
#include <gtest/gtest.h>

#include <string>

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
                                           Tool{"tunec", TUNEC_PATH}, Tool{"bannerc", BANNERC_PATH},
                                           Tool{"hsclist", HSCLIST_PATH}, Tool{"hscrender", HSCRENDER_PATH}),
                         [](const auto& test) { return std::string(test.param.name); });

}  // namespace
