// Text from outside made safe for a one-line message: what garbles a terminal or hides what the
// text holds is shown by its code, and everything a person reads passes as it is.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "platform/printable.h"

namespace vpc {
namespace {

TEST(Printable, ShowsWhatGarblesOrHidesByItsCodeAndPassesTheRest) {
  struct Case {
    std::string_view text;
    std::string_view shown;
  };
  const Case cases[] = {
      {"keys.txt", "keys.txt"},
      {"a\\b 'c'", "a\\b 'c'"},                                   // a backslash stays as it is
      {"line\r", "line\\x0D"},                                    // a CR would hide what came before
      {"two\nlines", "two\\x0Alines"},
      {"\x1b[2Jclear", "\\x1B[2Jclear"},                         // an escape sequence
      {std::string_view("nul\0tab\t", 8), "nul\\x00tab\\x09"},
      {"del\x7f", "del\\x7F"},
      {"\xff\xfe", "\\xFF\\xFE"},                                 // no UTF-8 at all
      {"caf\xc3", "caf\\xC3"},                                    // cut off
      {"\xc3" "A", "\\xC3A"},                                     // a lead byte with no follower
      {"\xc0\xaf", "\\xC0\\xAF"},                                 // overlong '/'
      {"\xe0\x80\xaf", "\\xE0\\x80\\xAF"},                        // overlong '/' in three bytes
      {"\xed\xa0\x80", "\\xED\\xA0\\x80"},                        // a surrogate
      {"\xf4\x90\x80\x80", "\\xF4\\x90\\x80\\x80"},               // past U+10FFFF
      {"\xef\xbb\xbfpage.txt", "U+FEFFpage.txt"},                 // a byte-order mark
      {"evil\xe2\x80\xaetxt.exe", "evilU+202Etxt.exe"},           // a direction override
      {"a\xe2\x81\xa6" "b", "aU+2066b"},                          // a direction isolate
      {"zero\xe2\x80\x8bwidth", "zeroU+200Bwidth"},
      {"next\xc2\x85line", "nextU+0085line"},                     // a C1 control (NEL)
      {"para\xe2\x80\xa9", "paraU+2029"},
      {"Crème brûlée, Ελλάδα, 東京", "Crème brûlée, Ελλάδα, 東京"},
      {"🎵 ♫ 👍🏽 ❤️", "🎵 ♫ 👍🏽 ❤️"},
      {"", ""},
  };
  for (const Case& c : cases) {
    const std::string shown = Printable(c.text);
    EXPECT_EQ(shown, c.shown) << testing::PrintToString(std::string(c.text));
    // Shown again, it stays the same: a message can pass on a part that was made printable.
    EXPECT_EQ(Printable(shown), shown);
  }
  EXPECT_EQ(CodePointName(0xE9), "U+00E9");
  EXPECT_EQ(CodePointName(0x1F3B5), "U+1F3B5");
}

}  // namespace
}  // namespace vpc
