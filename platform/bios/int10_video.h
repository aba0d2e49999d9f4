// The video BIOS, interrupt 10h: modes, the cursor, character sets and teletype output, and the
// screen memories (int10_video.cpp).
#pragma once

#include <cstdint>
#include <span>

namespace vpc {

class Pc;

// Set video mode, AH = 00h. Modes 00h-03h (40/80 x 25 text; 00h and 02h without colour burst,
// shown like 01h and 03h), 07h (80 x 25 monochrome text, shown as colour text) and 13h
// (320 x 200, 256 colours). Clears the screen, loads the standard character set, attribute
// palette and DAC, homes the cursor and gives the standard cursor shape. Bit 7 of the mode keeps
// the memory. Any other mode number is ignored.
void SetVideoMode(Pc& pc, std::uint8_t mode);
// Get video mode, AH = 0Fh (the number in AL).
std::uint8_t GetVideoMode(Pc& pc);
// Set cursor shape, AH = 01h: CH start line (bit 5 hides the cursor), CL end line.
void SetCursorShape(Pc& pc, std::uint16_t shape);
// Read cursor position and shape, AH = 03h: the shape as CH (start line) and CL (end line).
std::uint16_t GetCursorShape(Pc& pc);
// Set cursor position, AH = 02h (page 0).
void SetCursorPosition(Pc& pc, std::uint8_t row, std::uint8_t column);
// Toggle intensity/blinking, AX = 1003h: with `blink` (BL = 1, as every text mode set leaves it)
// attribute bit 7 makes a cell blink; without it (BL = 0) bit 7 selects a bright background, so
// all 16 colours can be backgrounds.
void SetBlinking(Pc& pc, bool blink);
// Load user character set, AX = 1110h: `count` glyphs of `bytes_per_glyph` rows from `table`
// into `block`, starting at glyph `first`; the character height becomes `bytes_per_glyph`, and
// the rows on screen follow (400 / height). The screen shows the new glyphs at once.
void LoadUserFont(Pc& pc, std::span<const std::uint8_t> table, std::uint8_t bytes_per_glyph, std::uint8_t block,
                  std::uint16_t count, std::uint16_t first);
// Load the ROM 8 x 8 character set, AX = 1112h: 50 rows in a 400-line text mode.
void LoadRomFont8x8(Pc& pc, std::uint8_t block);
// Get font information, AX = 1130h: DL, the number of text rows less one.
std::uint8_t GetTextRowsLessOne(Pc& pc);
// Teletype output, AH = 0Eh: writes a character at the cursor and moves on; CR, LF, BS and BEL
// act as controls; the screen scrolls at the bottom. In mode 13h it draws the ROM 8 x 8 glyph in
// `colour`.
void WriteTeletype(Pc& pc, std::uint8_t character, std::uint8_t colour = 0x0F);
// Read character and attribute at the cursor, AH = 08h (text modes): attribute in the high byte.
std::uint16_t ReadCharacterAndAttribute(Pc& pc);

// The screen memories, B800:0000 (text) and A000:0000 (pixels). Writes show at the next frame.
std::span<std::uint8_t> TextMemory(Pc& pc);
std::span<std::uint8_t> GraphicsMemory(Pc& pc);

}  // namespace vpc
