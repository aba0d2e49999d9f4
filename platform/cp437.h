// Code page 437, the PC's character set, and its Unicode look-alikes.
//
// Every one of the 256 codes has a Unicode character that looks like its glyph: the
// printable ASCII range is itself, 1..31 and 127 are the pictures the PC shows for them
// (smileys, card suits, arrows, the house), 128..255 the accented letters, box drawing,
// blocks, Greek and maths signs. Code 0 shows as a space and 255 as a no-break space.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace cp437 {

// The Unicode look-alike of a code.
char32_t ToUnicode(std::uint8_t code);

// The ASCII stand-in of a code, a printable character (20h..7Eh).
char ToAscii(std::uint8_t code);

// The code whose look-alike is `c`. A plain space gives 32 (code 0 has no character of its
// own); anything without a look-alike in the code page gives nothing.
std::optional<std::uint8_t> FromUnicode(char32_t c);

// Appends `c` to `out` in UTF-8.
void AppendUtf8(std::string& out, char32_t c);

// The UTF-8 text of `text`, one code after another through ToUnicode.
std::string ToUtf8(std::string_view codes);

// UTF-8 text as code points; nothing when the text is not well-formed UTF-8 (bad lead or
// continuation bytes, overlong forms, surrogates, values past U+10FFFF).
std::optional<std::u32string> DecodeUtf8(std::string_view text);

}  // namespace cp437
