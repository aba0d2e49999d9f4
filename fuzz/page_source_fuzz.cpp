// The page compiler on any source. A page it takes stays within the viewer's buffer and
// character set, packs into what the viewer's decoder turns back into the same cells, and,
// written out again as a source, compiles to the same cells.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/check.h"
#include "pageview/resources.h"
#include "platform/cp437.h"
#include "tools/pagec/pagec.h"

namespace {

// The cells as a source: full rows closed by '|', the last by ']', each with a colour row that
// marks every change of foreground and a background row every change of background and blink.
std::string Source(const std::vector<pagec::Cell>& cells) {
  std::string text;
  std::uint8_t attribute = pagec::kStartAttribute;
  for (std::size_t start = 0; start < cells.size() || start == 0; start += pagec::kRowCells) {
    const std::size_t end = std::min(start + pagec::kRowCells, cells.size());
    std::string row = "|", colours = ":", backgrounds = "=";
    for (std::size_t i = start; i < end; ++i) {
      cp437::AppendUtf8(row, cp437::ToUnicode(static_cast<std::uint8_t>(cells[i] & 0xFF)));
      const auto a = static_cast<std::uint8_t>(cells[i] >> 8);
      colours += (a & 0x0F) == (attribute & 0x0F) ? ' ' : "0123456789ABCDEF"[a & 0xF];
      backgrounds += (a >> 4) == (attribute >> 4) ? ' ' : "0123456789ABCDEF"[a >> 4];
      attribute = a;
    }
    text += row;
    text += end == cells.size() ? "]\n" : "|\n";
    text += colours;
    text += "\n";
    text += backgrounds;
    text += "\n";
    if (end == cells.size()) break;
  }
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view source(reinterpret_cast<const char*>(data), size);
  const pagec::ParseResult page = pagec::Parse(source);
  if (!page.ok) {
    FUZZ_CHECK(!page.reason.empty());
    FUZZ_CHECK(page.line >= 1 || source.empty());  // a line to point at, where there is one
    return 0;
  }
  FUZZ_CHECK(page.cells.size() <= pagec::kMaxCells);
  for (const pagec::Cell cell : page.cells) {
    const auto code = static_cast<std::uint8_t>(cell & 0xFF);
    FUZZ_CHECK(code < pagec::kFirstMeterBar || code > pagec::kLastMeterBar);
    FUZZ_CHECK(code != 0);      // no source character stands for code 0
  }

  const std::vector<std::uint8_t> packed = pagec::Pack(page.cells);
  FUZZ_CHECK(packed.size() <= 2 * page.cells.size());  // no cell needs more than a word
  std::vector<pageview::Cell> view(pageview::kViewCells, 0);
  const std::uint16_t written = pageview::UnpackPage(packed, static_cast<std::uint16_t>(packed.size()), view);
  FUZZ_CHECK(written == page.cells.size());
  FUZZ_CHECK(std::equal(page.cells.begin(), page.cells.end(), view.begin()));

  const pagec::ParseResult again = pagec::Parse(Source(page.cells));
  FUZZ_CHECK(again.ok);
  FUZZ_CHECK(again.cells == page.cells);
  return 0;
}
