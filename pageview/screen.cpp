/*
 * Writes straight into the text memory given by vpc::TextMemory, two bytes per cell, and reaches
 * the VGA through port reads and writes. ShowTitle builds a clamped length-prefixed copy of the
 * title and writes it through WriteText. The font goes through vpc::LoadUserFont, and nothing here
 * keeps state between calls.
 */
#include "pageview/screen.h"

#include <algorithm>

#include "platform/display.h"
#include "platform/hw/ports.h"
#include "platform/pc.h"

namespace pageview {

namespace {

constexpr std::uint8_t kGlyphBytes = 16;
constexpr std::uint16_t kGlyphs = 256;
// 4000 bytes: the 2000 cells of all 25 rows.
constexpr std::size_t kScreenBytes = kScreenCells * sizeof(Cell);

// The low byte goes first, so the character lands at the even byte and the attribute at the odd
// one.
void PutCell(std::span<std::uint8_t> memory, std::size_t at, Cell cell) {
  memory[at] = static_cast<std::uint8_t>(cell & 0xFF);
  memory[at + 1] = static_cast<std::uint8_t>(cell >> 8);
}

}  // namespace

void ShowTitle(vpc::Pc& pc, std::span<const std::uint8_t> title) {
  if (title.empty()) return;
  // The smallest of the length byte, the bytes after it and 60: a length byte of 200 followed by
  // 10 characters gives 10.
  const std::size_t length = std::min<std::size_t>({title[0], title.size() - 1, kMaxTitleLength});
  // The copy carries the clamped length as its own length byte, so WriteText writes just those
  // characters.
  std::array<std::uint8_t, kMaxTitleLength + 1> shown{};
  shown[0] = static_cast<std::uint8_t>(length);
  std::copy_n(title.begin() + 1, length, shown.begin() + 1);
  // A 10-character title gets TitleColumn 35 and takes columns 35..44.
  WriteText(pc, TitleColumn(length), kStatusRow, std::span(shown).first(length + 1), kStatusAttribute);
}

void WriteText(vpc::Pc& pc, std::uint16_t column, std::uint16_t row, std::span<const std::uint8_t> text,
               std::uint8_t attribute) {
  if (text.empty()) return;
  const std::size_t length = std::min<std::size_t>(text[0], text.size() - 1);
  const std::span<std::uint8_t> memory = vpc::TextMemory(pc);
  // Row 24, column 36 gives 24 * 160 + 36 * 2 = 3912.
  std::size_t at = std::size_t{row} * kRowBytes + std::size_t{column} * sizeof(Cell);
  // Writing stops as soon as a cell's attribute byte would fall outside the text memory.
  for (std::size_t i = 1; i <= length && at + 1 < memory.size(); ++i, at += sizeof(Cell)) {
    PutCell(memory, at, static_cast<Cell>(attribute << 8 | text[i]));
  }
}

void LoadFont(vpc::Pc& pc, std::span<const std::uint8_t> font) {
  // 256 glyphs of 16 bytes, 4096 bytes in all, loaded from glyph 0 into block 0.
  vpc::LoadUserFont(pc, font, kGlyphBytes, /*block=*/0, kGlyphs, /*first=*/0);
}

void WaitRetrace(vpc::Pc& pc) {
  // Waiting first for the bit to be set and then for it to clear makes the return come just after
  // a retrace ends, even when the call starts partway through one.
  while ((pc.PortIn(vpc::kInputStatusPort) & vpc::kVerticalRetrace) == 0) {
  }
  while ((pc.PortIn(vpc::kInputStatusPort) & vpc::kVerticalRetrace) != 0) {
  }
}

void ShowWindow(vpc::Pc& pc, std::span<const Cell> first) {
  const std::span<std::uint8_t> memory = vpc::TextMemory(pc);
  // At most 1920 cells, so row 24 stays as it was; a shorter span leaves the cells after it
  // unchanged too.
  const std::size_t cells = std::min(first.size(), kWindowCells);
  for (std::size_t i = 0; i < cells; ++i) PutCell(memory, i * sizeof(Cell), first[i]);
}

void SetDacEntry(vpc::Pc& pc, std::uint8_t index, std::uint8_t red, std::uint8_t green, std::uint8_t blue) {
  // The index goes first; the three data writes that follow set red, green and blue of that entry,
  // in that order.
  pc.PortOut(vpc::kDacWriteIndexPort, index);
  pc.PortOut(vpc::kDacDataPort, red);
  pc.PortOut(vpc::kDacDataPort, green);
  pc.PortOut(vpc::kDacDataPort, blue);
}

void FillScreen(vpc::Pc& pc, Cell cell) {
  const std::span<std::uint8_t> memory = vpc::TextMemory(pc);
  for (std::size_t at = 0; at < kScreenBytes; at += sizeof(Cell)) PutCell(memory, at, cell);
}

}  // namespace pageview
