// A file's kind by its name's extension, as the host and the converters read it: letters in any
// case, the whole extension and nothing but its end.
#include <gtest/gtest.h>

#include <string_view>

#include "platform/file_names.h"

namespace vpc {
namespace {

TEST(HasExtension, MatchesTheEndInAnyCaseAndNothingElse) {
  struct Case {
    std::string_view name;
    std::string_view extension;
    bool has;
  };
  const Case cases[] = {
      {"clip.mp4", ".mp4", true},
      {"dir/A.MKV", ".mkv", true},
      {"x.Gif", ".gif", true},
      {"font.PSF.Gz", ".psf.gz", true},
      {"font.psf.gz", ".psf", false},  // the end only
      {".xb", ".xb", true},            // the extension alone
      {"xb", ".xb", false},            // no dot
      {"x.mp4.txt", ".mp4", false},
      {"x.mp", ".mp4", false},  // shorter than the extension
      {"", ".hsc", false},
      {"TUNE.HSC", ".hsc", true},
  };
  for (const Case& c : cases) EXPECT_EQ(HasExtension(c.name, c.extension), c.has) << c.name << " " << c.extension;
}

}  // namespace
}  // namespace vpc
