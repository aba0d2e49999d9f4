// The group's title: what the status line gets for text a person types, and what is refused.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tools/titlec/titlec.h"

namespace {

// The result is a length byte followed by one code page 437 byte per character, so "x" gives {1,
// 'x'}; a trailing CR LF is dropped and not counted.
TEST(Title, TextToCodePage437) {
  struct Case {
    std::string name, utf8;
    std::vector<std::uint8_t> text;
  };
  const std::vector<Case> cases = {
      {"ours", "KORVENTA", {8, 'K', 'O', 'R', 'V', 'E', 'N', 'T', 'A'}},
      {"one character", "x", {1, 'x'}},
      {"accents, box drawing, a shade and a smiley", "\u00c4\u2550\u2592\u263a", {4, 0x8E, 0xCD, 0xB1, 0x01}},
      {"a line end after it", "NIGHT\r\n", {5, 'N', 'I', 'G', 'H', 'T'}},
      {"shell characters are text", "$(x);a`b'", {9, '$', '(', 'x', ')', ';', 'a', '`', 'b', '\''}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const titlec::Result result = titlec::FromUtf8(c.utf8);
    ASSERT_TRUE(result.ok) << result.reason;
    EXPECT_EQ(result.text, c.text);
  }
  // The limit counts characters, not bytes: "éz" is 3 bytes but 2 characters, so 30 copies make 60
  // characters and a result of 61 bytes with the length byte.
  std::string longest;  // 60 characters in 90 bytes
  for (int i = 0; i < 30; ++i) longest += "\u00e9z";
  const titlec::Result sixty = titlec::FromUtf8(longest);
  ASSERT_TRUE(sixty.ok) << sixty.reason;
  EXPECT_EQ(sixty.text.size(), 61u);
}

// Reasons are compared whole, and character positions count from 1, so the '€' in "AB€" is
// character 3.
TEST(Title, Refusals) {
  struct Case {
    std::string name, utf8, reason;
  };
  const std::vector<Case> cases = {
      {"empty", "", "the title is empty"},
      {"only a line end", "\n", "the title is empty"},
      {"61 characters", std::string(61, 'A'), "61 characters; the status line has room for 60"},
      {"not UTF-8", "KOR\xFF", "not UTF-8 text"},
      {"a tab", "A\tB", "character 2, U+0009, is a control character"},
      {"a line end inside", "A\nB", "character 2, U+000A, is a control character"},
      {"a character the code page lacks", "AB\u20ac", "character 3, U+20AC (\u20ac), is not in code page 437"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const titlec::Result result = titlec::FromUtf8(c.utf8);
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.reason, c.reason);
  }
}

}  // namespace
