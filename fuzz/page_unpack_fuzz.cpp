// The viewer's packed-page decoder on any bytes, against a decoder written plainly from the
// format (pageview/resources.h); and the page compiler's packer on any cells, decoded back.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "fuzz/check.h"
#include "pageview/resources.h"
#include "tools/pagec/pagec.h"

namespace {

using pageview::Cell;

// The format read one token at a time, with every rule of a malformed stream spelt out.
std::vector<Cell> Reference(std::span<const std::uint8_t> bytes, std::size_t room) {
  std::vector<Cell> cells;
  std::vector<Cell> words;
  for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) words.push_back(static_cast<Cell>(bytes[i] | bytes[i + 1] << 8));
  room = std::min(room, pageview::kViewCells);
  for (std::size_t w = 0; w < words.size() && cells.size() < room; ++w) {
    if ((words[w] & 0xFF) != 0) {
      cells.push_back(words[w]);
      continue;
    }
    if (w + 1 == words.size()) break;  // a run header without its cell
    const std::size_t count = words[w] >> 8;
    for (std::size_t k = 0; k < count && cells.size() < room; ++k) cells.push_back(words[w + 1]);
    ++w;
  }
  return cells;
}

constexpr Cell kFill = 0xA5A5;  // what the buffer holds before: must stay where nothing is written

void CheckDecode(std::span<const std::uint8_t> bytes, std::uint16_t length, std::size_t buffer_cells) {
  std::vector<Cell> buffer(buffer_cells, kFill);
  const std::uint16_t written = pageview::UnpackPage(bytes, length, buffer);
  const std::vector<Cell> expected =
      Reference(bytes.first(std::min<std::size_t>(length, bytes.size())), buffer_cells);
  FUZZ_CHECK(written == expected.size());
  FUZZ_CHECK(std::equal(expected.begin(), expected.end(), buffer.begin()));
  FUZZ_CHECK(std::all_of(buffer.begin() + written, buffer.end(), [](Cell c) { return c == kFill; }));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> bytes(data, size);

  // The whole input as a page, into the viewer's buffer and into one a little larger; then with
  // a length short of the input and a buffer short of the page, both chosen by the first bytes.
  CheckDecode(bytes, static_cast<std::uint16_t>(std::min<std::size_t>(size, 0xFFFF)), pageview::kViewCells);
  CheckDecode(bytes, static_cast<std::uint16_t>(std::min<std::size_t>(size, 0xFFFF)), pageview::kViewCells + 7);
  if (size >= 4) {
    const auto length = static_cast<std::uint16_t>(data[0] | data[1] << 8);
    const std::size_t room = static_cast<std::size_t>(data[2] | data[3] << 8) % (pageview::kViewCells + 1);
    CheckDecode(bytes.subspan(4), length, room);
  }

  // The same bytes as cells: whatever the packer makes of them decodes to them again.
  std::vector<Cell> cells;
  for (std::size_t i = 0; i + 1 < size && cells.size() < pagec::kMaxCells; i += 2) {
    cells.push_back(static_cast<Cell>(data[i] | data[i + 1] << 8));
  }
  const std::vector<std::uint8_t> packed = pagec::Pack(cells);
  FUZZ_CHECK(packed.size() % 2 == 0);
  FUZZ_CHECK(packed.size() <= 4 * cells.size());
  if (packed.size() > 0xFFFF) return 0;  // more than the viewer's 16-bit page length holds
  std::vector<Cell> decoded(pageview::kViewCells, kFill);
  const std::uint16_t written =
      pageview::UnpackPage(packed, static_cast<std::uint16_t>(packed.size()), decoded);
  FUZZ_CHECK(written == cells.size());
  FUZZ_CHECK(std::equal(cells.begin(), cells.end(), decoded.begin()));
  return 0;
}
