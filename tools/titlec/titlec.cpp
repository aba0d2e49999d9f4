/*
 * Turns a UTF-8 title into a length byte and its code page 437 codes, or into a one-line reason it
 * cannot.
 */
#include "tools/titlec/titlec.h"

#include <cstdio>

#include "platform/cp437.h"

namespace titlec {

namespace {

// ok stays false and text stays empty.
Result Refused(std::string reason) {
  Result result;
  result.reason = std::move(reason);
  return result;
}

std::string CodePoint(char32_t c) {
  char text[16];
  // Gives at least four hex digits, so 7 gives U+0007.
  std::snprintf(text, sizeof text, "U+%04X", static_cast<unsigned>(c));
  return text;
}

}  // namespace

Result FromUtf8(std::string_view utf8) {
  // Only one line end is dropped. "Hi\r\n" becomes "Hi", but "Hi\n\n" keeps a line feed, which is
  // then refused as a control character.
  if (utf8.ends_with("\n")) utf8.remove_suffix(1);
  if (utf8.ends_with("\r")) utf8.remove_suffix(1);
  const auto characters = cp437::DecodeUtf8(utf8);
  if (!characters) return Refused("not UTF-8 text");
  if (characters->empty()) return Refused("the title is empty");
  // The limit counts decoded characters, not UTF-8 bytes.
  if (characters->size() > kMaxCharacters) {
    return Refused(std::to_string(characters->size()) + " characters; the status line has room for " +
                   std::to_string(kMaxCharacters));
  }
  Result result;
  // The count is at most kMaxCharacters here, so it fits the length byte.
  result.text.push_back(static_cast<std::uint8_t>(characters->size()));
  for (std::size_t i = 0; i < characters->size(); ++i) {
    const char32_t c = (*characters)[i];
    // Control characters are refused before the code page is asked, so they get their own message.
    const auto code = c < 0x20 || c == 0x7F ? std::nullopt : cp437::FromUnicode(c);
    if (!code) {
      std::string reason = "character " + std::to_string(i + 1) + ", " + CodePoint(c);
      if (c < 0x20 || c == 0x7F) return Refused(reason + ", is a control character");
      std::string shown;
      cp437::AppendUtf8(shown, c);
      return Refused(reason + " (" + shown + "), is not in code page 437");
    }
    result.text.push_back(*code);
  }
  result.ok = true;
  return result;
}

}  // namespace titlec
