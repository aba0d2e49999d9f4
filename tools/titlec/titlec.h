// titlec: the group's title, as a person types it (UTF-8), to the status line's title: one length
// byte, then the title's characters in code page 437.
//
// The title is 1 to 60 characters, each one with a look-alike in code page 437 (cp437.h): letters,
// digits, punctuation, accented letters, box drawing, blocks, the smileys and card suits. Control
// characters and characters the code page lacks are refused, naming the first by its place and
// code point, as is text that is not well-formed UTF-8. One line feed (with or without a carriage
// return) at the end of the text is not part of the title.
//
// 60 characters is what the status line holds between its two meter groups (columns 0..8 and
// 70..78) when the title is centred at column 40 - n / 2: the longest title takes columns 10..69.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace titlec {

inline constexpr std::size_t kMaxCharacters = 60;

struct Result {
  bool ok = false;
  std::string reason;              // when !ok: one line, printable
  std::vector<std::uint8_t> text;  // the length byte, then the characters
};

Result FromUtf8(std::string_view utf8);

// The titlec command itself: its command line, messages, files and exit code, as the program's
// entry (main.cpp) and the browser's converters module call it. Returns the exit code.
int Main(int argc, char** argv);

}  // namespace titlec
