#include "platform/cp437.h"

#include <array>
#include <string_view>

namespace cp437 {
namespace {

// 0..31: the pictures of the control codes (0 itself shows nothing).
constexpr std::u32string_view kLow =
    U" ☺☻♥♦♣♠•◘○◙♂♀♪♫☼►◄↕‼¶§▬↨↑↓→←∟↔▲▼";

// 128..255, sixteen a line.
constexpr std::u32string_view kHigh =
    U"ÇüéâäàåçêëèïîìÄÅ"
    U"ÉæÆôöòûùÿÖÜ¢£¥₧ƒ"
    U"áíóúñÑªº¿⌐¬½¼¡«»"
    U"░▒▓│┤╡╢╖╕╣║╗╝╜╛┐"
    U"└┴┬├─┼╞╟╚╔╩╦╠═╬╧"
    U"╨╤╥╙╘╒╓╫╪┘┌█▄▌▐▀"
    U"αßΓπΣσµτΦΘΩδ∞φε∩"
    U"≡±≥≤⌠⌡÷≈°∙·√ⁿ²■\u00A0";

// These sizes back the indexing below: code - 128 must stay inside kHigh, and code must stay
// inside kLow.
static_assert(kLow.size() == 32);
static_assert(kHigh.size() == 128);

constexpr char32_t kHouse = U'⌂';  // 127

// The ASCII stand-ins of 0..31 and of 128..255, in the order of the tables above.
constexpr std::string_view kLowAscii = " oo****.#o#oodd*><|!PS_|^v><L-^v";
constexpr std::string_view kHighAscii =
    "CueaaaaceeeiiiAA"
    "EaAooouuyOUcLYPf"
    "aiounNao?--%%!<>"
    ".:#|++++++|+++++"
    "++++-++++++++=++"
    "+++++++++++#####"
    "aBGpSsutFTOd8fen"
    "=+><()/~o..vn2# ";

static_assert(kLowAscii.size() == 32);
static_assert(kHighAscii.size() == 128);

}  // namespace

char32_t ToUnicode(std::uint8_t code) {
  if (code < 32) return kLow[code];
  if (code == 127) return kHouse;
  // Codes 32..126 are their own characters.
  if (code < 128) return code;
  return kHigh[code - 128];
}

char ToAscii(std::uint8_t code) {
  if (code < 32) return kLowAscii[code];
  if (code == 127) return '^';
  if (code < 128) return static_cast<char>(code);
  return kHighAscii[code - 128u];
}

std::optional<std::uint8_t> FromUnicode(char32_t c) {
  // Printable ASCII is checked first, so a space gives 32 and never code 0, whose look-alike is
  // also a space.
  if (c >= 32 && c < 127) return static_cast<std::uint8_t>(c);
  if (c == kHouse) return std::uint8_t{127};
  // The search starts at 1 to skip code 0; the first matching position wins.
  for (std::size_t i = 1; i < kLow.size(); ++i) {
    if (kLow[i] == c) return static_cast<std::uint8_t>(i);
  }
  for (std::size_t i = 0; i < kHigh.size(); ++i) {
    if (kHigh[i] == c) return static_cast<std::uint8_t>(128 + i);
  }
  return std::nullopt;
}

void AppendUtf8(std::string& out, char32_t c) {
  const auto put = [&out](std::uint32_t byte) { out.push_back(static_cast<char>(byte)); };
  const auto v = static_cast<std::uint32_t>(c);
  // The byte count follows the value: U+263A, the smiley of code 1, is below 10000h, so it becomes
  // E2 98 BA.
  if (v < 0x80) {
    put(v);
  } else if (v < 0x800) {
    put(0xC0 | (v >> 6));
    put(0x80 | (v & 0x3F));
  } else if (v < 0x10000) {
    put(0xE0 | (v >> 12));
    put(0x80 | ((v >> 6) & 0x3F));
    put(0x80 | (v & 0x3F));
  } else {
    put(0xF0 | (v >> 18));
    put(0x80 | ((v >> 12) & 0x3F));
    put(0x80 | ((v >> 6) & 0x3F));
    put(0x80 | (v & 0x3F));
  }
}

std::string ToUtf8(std::string_view codes) {
  std::string out;
  // Three bytes a code are reserved up front.
  out.reserve(codes.size() * 3);
  for (const char code : codes) AppendUtf8(out, ToUnicode(static_cast<std::uint8_t>(code)));
  return out;
}

std::optional<std::u32string> DecodeUtf8(std::string_view text) {
  std::u32string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    const auto lead = static_cast<std::uint8_t>(text[i]);
    std::size_t extra = 0;
    std::uint32_t v = 0;
    std::uint32_t min = 0;
    if (lead < 0x80) {
      v = lead;
    } else if ((lead & 0xE0) == 0xC0) {
      extra = 1, v = lead & 0x1F, min = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
      extra = 2, v = lead & 0x0F, min = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
      extra = 3, v = lead & 0x07, min = 0x10000;
    } else {
      return std::nullopt;
    }
    // Fails when fewer than `extra` bytes follow the lead: a lone C3h at the end gives size - i =
    // 1, which is not more than 1.
    if (text.size() - i <= extra) return std::nullopt;
    for (std::size_t k = 1; k <= extra; ++k) {
      const auto next = static_cast<std::uint8_t>(text[i + k]);
      if ((next & 0xC0) != 0x80) return std::nullopt;
      v = (v << 6) | (next & 0x3F);
    }
    // `min` rejects overlong forms, such as C0 80 decoding to 0; leads F5h to F7h give values past
    // 10FFFFh and fail here too.
    if (v < min || v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF)) return std::nullopt;
    out.push_back(static_cast<char32_t>(v));
    i += extra + 1;
  }
  return out;
}

}  // namespace cp437
