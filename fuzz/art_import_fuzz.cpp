// Art import on any bytes; the first byte picks the format (ANSI art, binary text, XBin). Art it
// takes fits the page and, written out again as ANSI art (when that can hold it) or binary text,
// imports to the same view of the page. What it refuses it refuses with one line.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/check.h"
#include "tools/common/art.h"
#include "tools/pagec/pagec.h"

namespace {

bool OneLine(const std::string& text) {
  return !text.empty() && std::none_of(text.begin(), text.end(), [](char c) {
    return static_cast<unsigned char>(c) < 0x20 || c == 0x7F;
  });
}

std::vector<art::Cell> View(const std::vector<art::Cell>& cells) {
  std::vector<art::Cell> view(cells);
  view.resize(art::kPageRows * art::kPageColumns, art::kBlankCell);
  return view;
}

void CheckReimport(const art::Exported& out, art::Format format, const art::Art& art) {
  const art::Art again = art::Import(format, std::string_view(reinterpret_cast<const char*>(out.bytes.data()), out.bytes.size()));
  FUZZ_CHECK(again.ok);
  FUZZ_CHECK(again.ice == art.ice);
  FUZZ_CHECK(View(again.cells) == View(art.cells));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  static constexpr art::Format kFormats[] = {art::Format::kAnsi, art::Format::kBinary, art::Format::kXBin};
  const art::Format format = kFormats[data[0] % 3];
  const std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);

  if (format == art::Format::kXBin) {
    const art::XBinFontResult font = art::XBinFont(bytes);
    FUZZ_CHECK(OneLine(font.note));
    FUZZ_CHECK(!font.glyphs || font.glyphs->size() == 4096);
  }

  const art::Art art = art::Import(format, bytes);
  FUZZ_CHECK(art.warnings.size() <= 5);
  for (const std::string& warning : art.warnings) FUZZ_CHECK(OneLine(warning));
  if (!art.ok) {
    FUZZ_CHECK(OneLine(art.reason));
    FUZZ_CHECK(art.reason.size() < 400);
    return 0;
  }
  FUZZ_CHECK(art.rows >= 1 && art.rows <= art::kPageRows);
  FUZZ_CHECK(art.cells.size() == art.rows * art::kPageColumns);

  FUZZ_CHECK(pagec::Pack(art.cells).size() <= 4 * art.cells.size());

  const art::Exported ans = art::ExportAnsi(art.cells, art.ice);
  const bool ans_can_hold = std::none_of(art.cells.begin(), art.cells.end(), [](art::Cell cell) {
    const auto c = static_cast<std::uint8_t>(cell & 0xFF);
    return c == 0x00 || c == 0x0A || c == 0x0D || c == 0x1A || c == 0x1B;
  });
  FUZZ_CHECK(ans.ok == ans_can_hold);
  if (ans.ok) CheckReimport(ans, art::Format::kAnsi, art);
  if (!ans.ok) FUZZ_CHECK(OneLine(ans.reason));

  const art::Exported bin = art::ExportBinary(art.cells, art.ice);
  FUZZ_CHECK(bin.ok);
  CheckReimport(bin, art::Format::kBinary, art);
  return 0;
}
