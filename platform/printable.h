// Text from outside (a path, an option, a line of a file) made safe to show in a one-line message.
//
// Printable UTF-8 passes as it is. A byte that is a control character (a CR, a newline, an
// escape) or no part of valid UTF-8 shows as \xHH, and an invisible character that can turn or
// hide text (a byte-order mark, a zero-width space, a direction override, a C1 control) as
// U+XXXX, so a message is always one line that says what the input really held. A backslash
// stays a backslash.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

namespace vpc {

namespace printable_detail {

inline bool Invisible(char32_t c) {
  return (c >= 0x80 && c <= 0x9F) || c == 0xAD || c == 0x061C || (c >= 0x200B && c <= 0x200F) ||
         (c >= 0x2028 && c <= 0x202E) || (c >= 0x2060 && c <= 0x206F) || c == 0xFEFF ||
         (c >= 0xFFF9 && c <= 0xFFFB);
}

// The code point of the valid UTF-8 sequence at the start of `s` and its length; 0 when the
// bytes there are no valid sequence (an overlong form, a surrogate, a cut-off sequence).
inline std::size_t DecodeUtf8(std::string_view s, char32_t& c) {
  const auto b0 = static_cast<std::uint8_t>(s[0]);
  std::size_t n = 0;
  char32_t min = 0;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    n = 2, c = b0 & 0x1Fu, min = 0x80;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    n = 3, c = b0 & 0x0Fu, min = 0x800;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    n = 4, c = b0 & 0x07u, min = 0x10000;
  } else {
    return 0;
  }
  if (s.size() < n) return 0;
  for (std::size_t i = 1; i < n; ++i) {
    const auto b = static_cast<std::uint8_t>(s[i]);
    if ((b & 0xC0) != 0x80) return 0;
    c = (c << 6) | (b & 0x3Fu);
  }
  if (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return 0;
  return n;
}

}  // namespace printable_detail

// A character by its number, as U+XXXX (four hex digits at least).
inline std::string CodePointName(char32_t c) {
  char code[16];
  std::snprintf(code, sizeof code, "U+%04X", static_cast<unsigned>(c));
  return code;
}

inline std::string Printable(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  char code[16];
  while (!text.empty()) {
    const auto byte = static_cast<std::uint8_t>(text[0]);
    if (byte >= 0x20 && byte < 0x7F) {
      out += text[0];
      text.remove_prefix(1);
      continue;
    }
    char32_t c = 0;
    const std::size_t n = byte < 0x80 ? 0 : printable_detail::DecodeUtf8(text, c);
    if (n == 0) {
      std::snprintf(code, sizeof code, "\\x%02X", byte);
      out += code;
      text.remove_prefix(1);
    } else if (printable_detail::Invisible(c)) {
      out += CodePointName(c);
      text.remove_prefix(n);
    } else {
      out.append(text.substr(0, n));
      text.remove_prefix(n);
    }
  }
  return out;
}

}  // namespace vpc
