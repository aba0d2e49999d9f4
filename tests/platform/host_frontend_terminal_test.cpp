// The terminal front end: cells drawn and redrawn, glyphs and half blocks, the colours and
// characters the terminal offers, a terminal too small, and the terminal given back as it was
// found.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/display.h"
#include "platform/host/key_table.h"
#include "platform/host/terminal/terminal.h"
#include "platform/host/terminal/terminal_screen.h"
#include "platform/pc.h"
#include "platform/cp437.h"
#include "tests/platform/host_testing.h"

namespace vpc::host {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using namespace std::chrono_literals;

// The characters a terminal would print for `out`, escape sequences taken out.
std::u32string Printed(const std::string& out) {
  std::string text;
  for (std::size_t i = 0; i < out.size(); ++i) {
    if (out[i] == '\x1b' && i + 1 < out.size() && out[i + 1] == '[') {
      i += 2;
      while (i < out.size() && !(out[i] >= 0x40 && out[i] <= 0x7E)) ++i;
      continue;
    }
    text += out[i];
  }
  return cp437::DecodeUtf8(text).value_or(U"?");
}

int Count(const std::string& haystack, const std::string& needle) {
  int n = 0;
  for (std::size_t at = haystack.find(needle); at != std::string::npos; at = haystack.find(needle, at + 1)) ++n;
  return n;
}

// An 80x25 text screen: grey on black, with "Hi" in the top-left corner.
struct TextScreen {
  Pc pc;
  GlyphMap glyphs;
  TerminalCanvas canvas;
  TextScreen() {
    auto text = pc.vga().text();
    for (std::size_t i = 0; i < 4000; i += 2) {
      text[i] = ' ';
      text[i + 1] = 0x07;
    }
    text[0] = 'H';
    text[2] = 'i';
    canvas.Resize(80, 25);
  }
  std::string Frame() {
    glyphs.Update(pc.vga().font(), pc.vga().char_height);
    ComposeText(pc.vga(), true, false, glyphs, canvas);
    std::string out;
    canvas.Flush(out);
    return out;
  }
  // The same as the front end shows it, with the note on a terminal too small.
  std::string Screen() {
    glyphs.Update(pc.vga().font(), pc.vga().char_height);
    ComposeScreen(pc.vga(), true, false, glyphs, canvas);
    std::string out;
    canvas.Flush(out);
    return out;
  }
};

// The terminal's environment for one test: TERM, COLORTERM and the locale.
struct TerminalEnvironment {
  ScopedEnv term, colorterm, lc_all, lc_ctype, lang;
  TerminalEnvironment(const char* term_value, const char* colorterm_value, const char* lc_all_value,
                      const char* lang_value = nullptr)
      : term("TERM", term_value),
        colorterm("COLORTERM", colorterm_value),
        lc_all("LC_ALL", lc_all_value),
        lc_ctype("LC_CTYPE", nullptr),
        lang("LANG", lang_value) {}
};

bool AllAscii(const std::string& bytes) {
  return std::all_of(bytes.begin(), bytes.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

TEST(TerminalCanvas, OnlyChangedCellsAreWrittenAgain) {
  TextScreen screen;
  const std::string first = screen.Frame();
  EXPECT_EQ(Printed(first).size(), 80u * 25u);  // the first frame is the whole screen
  EXPECT_EQ(Printed(first).substr(0, 3), U"Hi ");
  EXPECT_EQ(screen.Frame(), "");  // nothing changed, nothing written

  screen.pc.vga().text()[2] = 'o';                 // one character ...
  screen.pc.vga().text()[24 * 160 + 79 * 2] = 'X';  // ... and the last cell of the screen
  const std::string second = screen.Frame();
  EXPECT_EQ(Printed(second), U"oX");
  EXPECT_THAT(second, HasSubstr("\x1b[1;2Ho"));
  EXPECT_THAT(second, HasSubstr("\x1b[25;80HX"));

  // A new colour in the attribute byte redraws that cell in the new colours.
  screen.pc.vga().text()[1] = 0x1E;  // yellow on blue
  const std::string third = screen.Frame();
  EXPECT_EQ(Printed(third), U"H");
  EXPECT_THAT(third, HasSubstr("38;2;255;255;85"));
  EXPECT_THAT(third, HasSubstr("48;2;0;0;170"));
}

// A note of the host's lies over the picture's bottom-right corner; the picture under it is
// kept, and comes back as the note goes.
TEST(TerminalCanvas, ANoteLiesOverTheBottomRightCornerAndThePictureComesBackFromUnderIt) {
  TextScreen screen;
  screen.pc.vga().text()[24 * 160 + 79 * 2] = 'X';
  screen.Frame();
  screen.canvas.set_note("paused");
  std::string out;
  screen.canvas.Flush(out);
  EXPECT_EQ(Printed(out), U" paused ");
  EXPECT_THAT(out, HasSubstr("\x1b[25;73H"));
  EXPECT_THAT(out, HasSubstr("38;2;0;0;0"));
  // The picture changing under the note writes nothing; elsewhere it does.
  screen.pc.vga().text()[24 * 160 + 79 * 2] = 'Y';
  EXPECT_EQ(screen.Frame(), "");
  screen.pc.vga().text()[24 * 160 + 71 * 2] = 'Z';
  EXPECT_EQ(Printed(screen.Frame()), U"Z");
  // A shorter note: the cells it leaves show the picture again.
  screen.canvas.set_note("ok");
  out.clear();
  screen.canvas.Flush(out);
  EXPECT_EQ(Printed(out), U"     ok");  // the last cell is a space either way
  screen.canvas.set_note("");
  out.clear();
  screen.canvas.Flush(out);
  EXPECT_EQ(Printed(out), U"   Y");
  // A note longer than the terminal is wide keeps to it.
  screen.canvas.Resize(10, 3);
  screen.canvas.set_note("screenshot pageview-0001.png");
  out.clear();
  screen.canvas.Flush(out);
  EXPECT_EQ(Printed(out).substr(20), U" screensho");
}

TEST(TerminalCanvas, AFlashOfDacEntryZeroRepaintsEveryCellOnColourZero) {
  TextScreen screen;
  screen.Frame();
  screen.pc.vga().dac()[0] = {63, 63, 63};
  const std::string flash = screen.Frame();
  EXPECT_EQ(Printed(flash).size(), 80u * 25u);
  // One colour change serves the whole screen: the pen is set only where it changes.
  EXPECT_LE(Count(flash, "48;2;255;255;255"), 2);
  EXPECT_EQ(Count(flash, "48;2;0;0;0"), 0);
}

TEST(TerminalCanvas, AResizeDrawsEverythingAgainAtTheNewSize) {
  TextScreen screen;
  screen.Frame();
  screen.canvas.Resize(100, 30);
  const std::string out = screen.Frame();
  EXPECT_EQ(Printed(out).size(), 100u * 30u);
  // The screen is centred: its top-left cell is at row 3, column 11.
  EXPECT_EQ(Printed(out).substr(2 * 100 + 10, 2), U"Hi");
  // A terminal a row short of the screen keeps the status line in its last row.
  screen.pc.vga().text()[24 * 160] = 'S';
  screen.canvas.Resize(80, 24);
  const std::u32string shorter = Printed(screen.Frame());
  EXPECT_EQ(shorter.size(), 80u * 24u);
  EXPECT_EQ(shorter[23 * 80], U'S');
}

TEST(TerminalGlyphs, BarsStandingOnTheCellBottomBecomeBlockHeights) {
  struct Case {
    std::size_t bar;  // rows set from the bottom of a 16-row glyph
    char32_t expected;
  };
  const Case cases[] = {{1, U'\u2581'}, {2, U'\u2581'}, {3, U'\u2581'},  {4, U'\u2582'},  {8, U'\u2584'},
                        {9, U'\u2584'}, {12, U'\u2586'}, {15, U'\u2587'}, {16, U'\u2588'}, {0, 0}};
  for (const Case& c : cases) {
    std::vector<std::uint8_t> rows(16, 0x00);
    for (std::size_t r = 16 - c.bar; r < 16; ++r) rows[r] = 0xFF;
    EXPECT_EQ(BarGlyph(rows), c.expected) << c.bar;
  }
  std::vector<std::uint8_t> gap(16, 0xFF);
  gap[3] = 0x00;  // a hole above the bar
  EXPECT_EQ(BarGlyph(gap), 0u);
  std::vector<std::uint8_t> narrow(16, 0x00);
  narrow[15] = 0x7E;  // not the full width
  EXPECT_EQ(BarGlyph(narrow), 0u);

  // Chosen by the font in the VGA, not by the code: a meter bar loaded at 128..143 shows as
  // a block, while the other codes keep their look-alikes.
  std::vector<std::uint8_t> font(256 * Vga::kGlyphBytes, 0x00);
  for (std::size_t k = 0; k < 16; ++k) {
    for (std::size_t r = 15 - k; r < 16; ++r) font[(128 + k) * Vga::kGlyphBytes + r] = 0xFF;
  }
  font['A' * Vga::kGlyphBytes + 4] = 0x18;
  GlyphMap glyphs;
  glyphs.Update(font, 16);
  EXPECT_EQ(glyphs[128], U'\u2581');
  EXPECT_EQ(glyphs[135], U'\u2584');
  EXPECT_EQ(glyphs[143], U'\u2588');
  EXPECT_EQ(glyphs['A'], U'A');
  EXPECT_EQ(glyphs[0xB0], U'\u2591');
}

TEST(TerminalHalfBlocks, TheLargestFourByThreePictureThatFits) {
  struct Case {
    int columns, rows;
    HalfBlockLayout layout;
  };
  const Case cases[] = {
      {100, 30, {10, 0, 80, 60}},   // limited by height
      {80, 24, {8, 0, 64, 48}},     //
      {60, 40, {1, 9, 58, 44}},     // limited by width
      {400, 200, {40, 40, 320, 240}},  // no larger than 320x240
      {1, 1, {0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FitHalfBlocks(c.columns, c.rows), c.layout) << c.columns << "x" << c.rows;
  }
}

TEST(TerminalHalfBlocks, UpperPixelInTheForegroundLowerInTheBackground) {
  Pc pc;
  SetVideoMode(pc, 0x13);
  pc.vga().dac()[1] = {63, 0, 0};
  pc.vga().dac()[2] = {0, 0, 63};
  auto pixels = pc.vga().graphics();
  // Red above row 93, blue from there; one red dot at the far left of row 195.
  for (std::size_t y = 0; y < 200; ++y) {
    for (std::size_t x = 0; x < 320; ++x) pixels[y * 320 + x] = y < 93 ? 1 : 2;
  }
  pixels[195 * 320] = 1;
  TerminalCanvas canvas;
  canvas.Resize(80, 24);  // 64x48 pixels from column 8
  ComposeGraphics(pc.vga(), canvas);
  std::string out;
  canvas.Flush(out);
  const std::u32string printed = Printed(out);
  // Pixel row y shows source row y * 200 / 48: rows 22 and 23 are 91 and 95, row 47 is 195;
  // pixel column x shows source column x * 5.
  EXPECT_EQ(printed[10 * 80 + 8], U' ');       // red on red
  EXPECT_EQ(printed[11 * 80 + 8], U'\u2580');  // red over blue
  EXPECT_EQ(printed[12 * 80 + 8], U' ');       // blue on blue
  EXPECT_EQ(printed[23 * 80 + 8], U'\u2580');  // blue over the red dot
  EXPECT_EQ(printed[23 * 80 + 9], U' ');
  EXPECT_EQ(printed[11 * 80 + 7], U' ');       // outside the picture
  EXPECT_THAT(out, HasSubstr("38;2;255;0;0;48;2;0;0;255m\u2580"));
}

TEST(TerminalLook, ColoursFromTermAndColorterm) {
  struct Case {
    const char* term;
    const char* colorterm;
    ColourDepth depth;
  };
  const Case cases[] = {
      {"xterm-256color", "truecolor", ColourDepth::kDirect}, {"tmux-256color", "24bit", ColourDepth::kDirect},
      {"xterm", "TrueColor", ColourDepth::kDirect},          {"xterm-direct", "", ColourDepth::kDirect},
      {"xterm-kitty", "", ColourDepth::kDirect},             {"foot", "", ColourDepth::kDirect},
      {"alacritty", "", ColourDepth::kDirect},               {"xterm-256color", "", ColourDepth::kPalette256},
      {"tmux-256color", "", ColourDepth::kPalette256},       {"screen-256color", "yes", ColourDepth::kPalette256},
      {"xterm", "", ColourDepth::kAnsi16},                   {"xterm-16color", "", ColourDepth::kAnsi16},
      {"linux", "", ColourDepth::kAnsi16},                   {"screen", "", ColourDepth::kAnsi16},
      {"", "", ColourDepth::kAnsi16},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ColourDepthOf(c.term, c.colorterm), c.depth) << c.term << " " << c.colorterm;
  }
}

TEST(TerminalLook, Utf8OnlyWhereTheLocaleSaysSo) {
  for (const char* codeset : {"UTF-8", "utf8", "en_GB.UTF-8", "de_DE.utf8@euro", "C.UTF-8"}) {
    EXPECT_TRUE(IsUtf8Codeset(codeset)) << codeset;
  }
  for (const char* codeset : {"ANSI_X3.4-1968", "ISO-8859-1", "en_US.ISO-8859-15", "C", "POSIX", ""}) {
    EXPECT_FALSE(IsUtf8Codeset(codeset)) << codeset;
  }

  struct Case {
    const char* lc_all;
    const char* lang;
    bool utf8;
  };
  const Case cases[] = {
      {"C.UTF-8", nullptr, true},
      {nullptr, "C.UTF-8", true},
      {"C", "C.UTF-8", false},                // LC_ALL comes first
      {nullptr, nullptr, false},              // the C locale is ASCII
      {"xx_XX.UTF-8", nullptr, true},         // not installed: its name says UTF-8
      {"xx_XX.ISO-8859-1", nullptr, false},
  };
  for (const Case& c : cases) {
    TerminalEnvironment environment("xterm", nullptr, c.lc_all, c.lang);
    const TerminalLook look = LookFromEnvironment();
    EXPECT_EQ(look.utf8, c.utf8) << (c.lc_all ? c.lc_all : "-") << " " << (c.lang ? c.lang : "-");
    EXPECT_EQ(look.colours, ColourDepth::kAnsi16);
  }
}

TEST(TerminalColours, TheNearestColourTheTerminalHas) {
  struct PaletteCase {
    Rgb8 colour;
    int number;
  };
  const PaletteCase palette[] = {
      {{0, 0, 0}, 16},       {{255, 255, 255}, 231}, {{255, 0, 0}, 196},     {{0, 0, 170}, 19},
      {{170, 85, 0}, 130},   {{128, 128, 128}, 244}, {{85, 85, 85}, 240},    {{8, 8, 8}, 232},
      {{250, 250, 250}, 231}, {{255, 255, 85}, 227}, {{90, 100, 95}, 59},   {{100, 100, 100}, 241},
  };
  for (const PaletteCase& c : palette) {
    EXPECT_EQ(NearestPaletteColour(c.colour), c.number)
        << int{c.colour.r} << "," << int{c.colour.g} << "," << int{c.colour.b};
  }
  // The PC's text colours are the ANSI colours, numbered the other way round (blue 1, red 4).
  const int ansi_of_pc[16] = {0, 4, 2, 6, 1, 5, 3, 7, 8, 12, 10, 14, 9, 13, 11, 15};
  Pc pc;
  const std::array<Rgb8, 16> pc_colours = TextColours(pc.vga());
  for (std::size_t i = 0; i < 16; ++i) {
    EXPECT_EQ(NearestAnsiColour(pc_colours[i]), ansi_of_pc[i]) << i;
    EXPECT_EQ(ShownColour(pc_colours[i], ColourDepth::kAnsi16), pc_colours[i]) << i;
  }
  EXPECT_EQ(NearestAnsiColour({200, 30, 30}), 1);
  EXPECT_EQ(NearestAnsiColour({250, 250, 240}), 15);
}

TEST(TerminalCanvas, ColoursAreWrittenInTheDepthTheTerminalOffers) {
  struct Case {
    ColourDepth depth;
    std::string yellow_on_blue;
    std::vector<std::string> absent;
  };
  const Case cases[] = {
      {ColourDepth::kDirect, "38;2;255;255;85;48;2;0;0;170mH", {"38;5;", "48;5;"}},
      {ColourDepth::kPalette256, "38;5;227;48;5;19mH", {"38;2;", "48;2;"}},
      {ColourDepth::kAnsi16, "93;44mH", {"38;", "48;"}},
  };
  for (const Case& c : cases) {
    TextScreen screen;
    screen.canvas.set_look({c.depth, true});
    std::string out = screen.Frame();
    screen.pc.vga().text()[1] = 0x1E;  // yellow on blue
    out += screen.Frame();
    EXPECT_THAT(out, HasSubstr(c.yellow_on_blue));
    for (const std::string& absent : c.absent) EXPECT_THAT(out, Not(HasSubstr(absent)));
  }
}

TEST(TerminalGlyphs, WithoutUtf8EveryCharacterIsAnAsciiStandIn) {
  for (int code = 0; code < 256; ++code) {
    const char c = cp437::ToAscii(static_cast<std::uint8_t>(code));
    EXPECT_TRUE(c >= 0x20 && c < 0x7F) << code;
  }
  TextScreen screen;
  // A box, shades and blocks, an accented letter, arrows, and a meter bar the program drew over
  // a letter's glyph (half the cell high) next to the ROM font's own half block.
  const std::uint8_t codes[] = {0xC9, 0xCD, 0xBB, 0xB3, 0xB0, 0xB1, 0xDB, 0xDC, 0x82, 0x18, 0x19, 0x80, 0x00};
  auto text = screen.pc.vga().text();
  for (std::size_t i = 0; i < std::size(codes); ++i) text[160 + 2 * i] = codes[i];
  auto font = screen.pc.vga().font();
  for (std::size_t row = 0; row < Vga::kGlyphBytes; ++row)
    font[0x80 * Vga::kGlyphBytes + row] = row >= 8 && row < 16 ? 0xFF : 0x00;
  screen.glyphs.set_ascii(true);
  screen.canvas.set_look({ColourDepth::kAnsi16, false});
  const std::string out = screen.Frame();
  EXPECT_TRUE(AllAscii(out));
  const std::u32string printed = Printed(out);
  EXPECT_EQ(printed.substr(80, std::size(codes)), U"+=+|.:##e^v4 ");
}

TEST(TerminalHalfBlocks, ThinLitLinesStayInAShrunkPicture) {
  Pc pc;
  SetVideoMode(pc, 0x13);
  pc.vga().dac()[0] = {0, 0, 0};
  pc.vga().dac()[9] = {63, 63, 21};
  auto pixels = pc.vga().graphics();
  std::fill(pixels.begin(), pixels.end(), std::uint8_t{0});
  const int line_rows[] = {0, 10, 57, 101, 123, 199};
  const int line_columns[] = {3, 160, 318};
  for (const int y : line_rows) {
    for (std::size_t x = 0; x < 320; ++x) pixels[static_cast<std::size_t>(y) * 320 + x] = 9;
  }
  for (const int x : line_columns) {
    for (std::size_t y = 0; y < 200; ++y) pixels[y * 320 + static_cast<std::size_t>(x)] = 9;
  }
  const Rgb8 lit{255, 255, 85};

  for (const bool utf8 : {true, false}) {
    TerminalCanvas canvas;
    canvas.Resize(80, 25);
    canvas.set_look({ColourDepth::kDirect, utf8});
    ComposeGraphics(pc.vga(), canvas);
    const HalfBlockLayout layout = FitHalfBlocks(80, 25);  // 66x50 pixels
    // What a picture pixel shows: the upper or lower half of its cell; in ASCII, the cell.
    const auto shown = [&](int x, int y) {
      const TermCell cell = canvas.At(layout.column + x, layout.row + y / 2);
      return y % 2 == 0 && cell.ch == U'\u2580' ? cell.fg : cell.bg;
    };
    // Whether a picture row (column) is one of those a source row (column) shows in.
    const auto covers_row = [&](int y, int source) {
      return y * 200 / layout.height <= source &&
             source < std::max(y * 200 / layout.height + 1, (y + 1) * 200 / layout.height);
    };
    const auto covers_column = [&](int x, int source) {
      return x * 320 / layout.width <= source &&
             source < std::max(x * 320 / layout.width + 1, (x + 1) * 320 / layout.width);
    };
    for (const int source : line_rows) {
      for (int y = 0; y < layout.height; ++y) {
        if (!covers_row(y, source)) continue;
        for (int x = 0; x < layout.width; ++x) {
          EXPECT_EQ(shown(x, y), lit) << "row " << source << " x " << x << " " << utf8;
        }
      }
    }
    for (const int source : line_columns) {
      for (int x = 0; x < layout.width; ++x) {
        if (!covers_column(x, source)) continue;
        for (int y = 0; y < layout.height; ++y) {
          EXPECT_EQ(shown(x, y), lit) << "column " << source << " y " << y << " " << utf8;
        }
      }
    }
    EXPECT_EQ(shown(20, 10), (Rgb8{0, 0, 0}));  // between the lines
  }
}

TEST(TerminalScreen, ATerminalTooSmallShowsTheSizeItNeedsUntilItIsLargeEnough) {
  TextScreen screen;
  screen.canvas.Resize(70, 20);
  std::u32string printed = Printed(screen.Screen());
  const std::u32string note = U"make the terminal at least 80x24; it is 70x20";
  ASSERT_EQ(printed.size(), 70u * 20u);
  EXPECT_EQ(printed.substr(9 * 70 + (70 - note.size()) / 2, note.size()), note);  // centred
  EXPECT_EQ(printed.find(U"Hi"), std::u32string::npos);
  // A terminal narrower than the note has it in lines.
  screen.canvas.Resize(20, 6);
  printed = Printed(screen.Screen());
  EXPECT_EQ(printed.substr(1 * 20, 20), U"make the terminal at");
  EXPECT_EQ(printed.substr(2 * 20, 20), U" least 80x24; it is ");
  EXPECT_EQ(printed.substr(3 * 20, 20), U"        20x6        ");
  // Large enough again: the picture.
  screen.canvas.Resize(80, 25);
  EXPECT_EQ(Printed(screen.Screen()).substr(0, 2), U"Hi");

  // A row or a column short of 80x24, in either mode.
  struct Case {
    int mode, columns, rows;
  };
  const Case cases[] = {{0x03, 80, 23}, {0x03, 79, 24}, {0x13, 80, 23}, {0x13, 79, 25}};
  for (const Case& c : cases) {
    SetVideoMode(screen.pc, static_cast<std::uint8_t>(c.mode));
    screen.canvas.Resize(c.columns, c.rows);
    const std::string size = std::to_string(c.columns) + "x" + std::to_string(c.rows);
    const std::u32string wanted = cp437::DecodeUtf8("make the terminal at least 80x24; it is " + size).value();
    EXPECT_NE(Printed(screen.Screen()).find(wanted), std::u32string::npos) << "mode " << c.mode << ", " << size;
  }
  screen.canvas.Resize(80, 24);
  EXPECT_EQ(Printed(screen.Screen()).find(U"make"), std::u32string::npos);
}

// 80x24, the usual size of a terminal, is a row short of the 25-row screen: the text shows
// without its next-to-last row, the status line in the terminal's last row; the graphics fit it
// as they fit any size. From 80x25 on the text is all there, centred.
TEST(TerminalScreen, TwentyFourRowsShowTheScreenWithoutTheRowAboveTheStatusLine) {
  TextScreen screen;
  for (int row = 0; row < 25; ++row) {
    screen.pc.vga().text()[static_cast<std::size_t>(row * 160)] = static_cast<std::uint8_t>('a' + row);
  }
  struct TextCase {
    int columns, rows;
    std::u32string rows_shown;  // the first column of the screen, from the terminal's top row down
  };
  const TextCase text_cases[] = {
      {80, 24, U"abcdefghijklmnopqrstuvwy"},
      {120, 24, U"abcdefghijklmnopqrstuvwy"},
      {80, 25, U"abcdefghijklmnopqrstuvwxy"},
      {100, 30, U"  abcdefghijklmnopqrstuvwxy   "},
  };
  for (const TextCase& c : text_cases) {
    screen.canvas.Resize(c.columns, c.rows);
    const std::u32string printed = Printed(screen.Screen());
    ASSERT_EQ(printed.size(), static_cast<std::size_t>(c.columns * c.rows)) << c.columns << "x" << c.rows;
    std::u32string shown;
    for (int y = 0; y < c.rows; ++y) shown += printed[static_cast<std::size_t>(y * c.columns + (c.columns - 80) / 2)];
    EXPECT_EQ(shown, c.rows_shown) << c.columns << "x" << c.rows;
  }

  // Mode 13h all red: the picture fills its place, at the size the terminal holds.
  SetVideoMode(screen.pc, 0x13);
  screen.pc.vga().dac()[1] = {63, 0, 0};
  std::fill(screen.pc.vga().graphics().begin(), screen.pc.vga().graphics().end(), std::uint8_t{1});
  struct GraphicsCase {
    int columns, rows;
    int left, width;  // the picture's columns; it takes every row
  };
  const GraphicsCase graphics_cases[] = {{80, 24, 8, 64}, {80, 25, 7, 66}};
  for (const GraphicsCase& c : graphics_cases) {
    screen.canvas.Resize(c.columns, c.rows);
    screen.Screen();
    for (int y = 0; y < c.rows; ++y) {
      for (int x = 0; x < c.columns; ++x) {
        const Rgb8 wanted = x >= c.left && x < c.left + c.width ? Rgb8{255, 0, 0} : Rgb8{0, 0, 0};
        ASSERT_EQ(screen.canvas.At(x, y).bg, wanted) << c.columns << "x" << c.rows << ", cell " << x << "," << y;
      }
    }
  }
}

// A pseudo-terminal standing in for the person's terminal emulator: it answers the questions
// the front end asks at start (as a kitty protocol terminal when `kitty`), and keeps
// everything written to it.
class FakeTerminal {
 public:
  explicit FakeTerminal(bool kitty) : kitty_(kitty) {
    EXPECT_EQ(::openpty(&master_, &slave_, nullptr, nullptr, nullptr), 0);
    winsize size{};
    size.ws_col = 100;
    size.ws_row = 30;
    ::ioctl(slave_, TIOCSWINSZ, &size);
    ::tcgetattr(slave_, &before_);
  }
  ~FakeTerminal() {
    StopAnswering();
    ::close(master_);
    ::close(slave_);
  }

  void StartAnswering() {
    answering_ = true;
    thread_ = std::thread([this] {
      while (answering_) {
        // The question may have come in while nobody answered.
        if (!answered_ && written_.find("\x1b[c") != std::string::npos) {
          const std::string answer = kitty_ ? "\x1b[?0u\x1b[?62;22c" : "\x1b[?62;22c";
          ::write(master_, answer.data(), answer.size());
          answered_ = true;
        }
        pollfd p{master_, POLLIN, 0};
        if (::poll(&p, 1, 20) <= 0) continue;
        char buffer[4096];
        const ssize_t n = ::read(master_, buffer, sizeof buffer);
        if (n <= 0) break;
        written_.append(buffer, static_cast<std::size_t>(n));
      }
    });
  }
  void StopAnswering() {
    answering_ = false;
    if (thread_.joinable()) thread_.join();
    // Whatever is still on its way.
    for (;;) {
      pollfd p{master_, POLLIN, 0};
      if (::poll(&p, 1, 0) <= 0) break;
      char buffer[4096];
      const ssize_t n = ::read(master_, buffer, sizeof buffer);
      if (n <= 0) break;
      written_.append(buffer, static_cast<std::size_t>(n));
    }
  }

  // The terminal's settings are those it had before the front end took it over.
  void ExpectSettingsAsBefore() const {
    termios after{};
    ::tcgetattr(slave_, &after);
    EXPECT_EQ(after.c_iflag, before_.c_iflag);
    EXPECT_EQ(after.c_oflag, before_.c_oflag);
    EXPECT_EQ(after.c_lflag, before_.c_lflag);
    EXPECT_EQ(after.c_cflag, before_.c_cflag);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(after.c_cc), NCCS),
              std::string(reinterpret_cast<const char*>(before_.c_cc), NCCS));
  }

  // What the person types.
  void Type(std::string_view bytes) {
    EXPECT_EQ(::write(master_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  // Keeps what is written until `done` holds, at most `limit`; whether it came to hold. It
  // returns with the terminal not answering.
  template <typename Done>
  bool WaitFor(Done done, std::chrono::milliseconds limit) {
    const auto give_up = std::chrono::steady_clock::now() + limit;
    for (;;) {
      StopAnswering();
      if (done()) return true;
      if (std::chrono::steady_clock::now() > give_up) return false;
      StartAnswering();
      ::usleep(20'000);
    }
  }

  int slave() const { return slave_; }
  const std::string& written() const { return written_; }

 private:
  bool kitty_;
  int master_ = -1, slave_ = -1;
  termios before_{};
  std::thread thread_;
  std::atomic<bool> answering_{false};
  bool answered_ = false;
  std::string written_;
};

// What the session does with a front end at a presented frame: asks for input, shows the picture.
void ShowAFrame(Pc& pc, FrontEnd& front_end) {
  FrontEndInput input;
  front_end.Poll(0, input);
  Image picture;
  front_end.Show(PresentedFrame(pc.vga(), 0, 0, true, picture));
}

TEST(TerminalFrontEnd, GivesTheTerminalBackAsItWasFound) {
  for (const bool kitty : {false, true}) {
    FakeTerminal terminal(kitty);
    terminal.StartAnswering();
    Pc pc;
    auto front_end = MakeTerminalFrontEnd(terminal.slave(), terminal.slave());
    std::string error;
    ASSERT_TRUE(front_end->Open(error)) << error;
    front_end->Start();
    termios raw{};
    ::tcgetattr(terminal.slave(), &raw);
    EXPECT_EQ(raw.c_lflag & (ECHO | ICANON | ISIG), 0u);  // keys as they are typed, Ctrl+C too
    ShowAFrame(pc, *front_end);
    front_end->Stop();
    terminal.StopAnswering();

    terminal.ExpectSettingsAsBefore();
    const std::string& out = terminal.written();
    const std::string enter = EnterSequence(kitty);
    const std::string leave = LeaveSequence(kitty);
    EXPECT_EQ(Count(out, enter), 1) << kitty;
    EXPECT_EQ(out.find("\x1b[?u\x1b[c"), 0u) << kitty;  // the questions come first
    ASSERT_GE(out.size(), leave.size());
    EXPECT_EQ(out.substr(out.size() - leave.size()), leave) << kitty;
    EXPECT_EQ(Count(out, "\x1b[>"), kitty ? 1 : 0);
    EXPECT_LT(out.find(enter), out.find("\x1b[?2026h"));  // the picture drawn in between
  }
  EXPECT_THAT(LeaveSequence(true), HasSubstr("\x1b[<u\x1b[0m\x1b[?25h\x1b[?1049l"));
}

// Ctrl+F5 as a classic terminal and the kitty protocol send it: the host's screenshot key, and
// no key of the PC; the note saying what it did goes to the bottom-right corner.
TEST(TerminalFrontEnd, TheHostsKeysAreActionsAndTheirNotesShowInTheCorner) {
  struct Case {
    bool kitty;
    const char* typed;
    std::vector<InputKey> keys;
  };
  const KeyCode ctrl = KeyByName("Ctrl").value_or(KeyCode{});
  const Case cases[] = {
      {false, "\x1b[15;5~", {}},
      {true, "\x1b[57442;5u\x1b[15;5~\x1b[15;5:3~\x1b[57442;5:3u",
       {{InputKey::Kind::kDown, ctrl}, {InputKey::Kind::kUp, ctrl}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kitty ? "kitty" : "classic");
    FakeTerminal terminal(c.kitty);
    terminal.StartAnswering();
    Pc pc;
    auto front_end = MakeTerminalFrontEnd(terminal.slave(), terminal.slave());
    std::string error;
    ASSERT_TRUE(front_end->Open(error)) << error;
    front_end->Start();
    ShowAFrame(pc, *front_end);
    terminal.Type(c.typed);
    FrontEndInput input, all;
    const auto give_up = std::chrono::steady_clock::now() + 5s;
    while (all.keys.size() < c.keys.size() || all.actions.empty()) {
      if (std::chrono::steady_clock::now() > give_up) break;
      ::usleep(10'000);
      input.Clear();
      front_end->Poll(0, input);
      all.keys.insert(all.keys.end(), input.keys.begin(), input.keys.end());
      all.actions.insert(all.actions.end(), input.actions.begin(), input.actions.end());
    }
    front_end->ShowNote("screenshot testprog-0001.png");
    front_end->Stop();
    terminal.StopAnswering();
    EXPECT_THAT(all.actions, testing::ElementsAre(HostAction::kScreenshot));
    EXPECT_EQ(all.keys, c.keys);
    // 100 columns: the note and a space either side end at the last.
    EXPECT_THAT(terminal.written(), HasSubstr("\x1b[30;71H"));
    EXPECT_NE(Printed(terminal.written()).find(U" screenshot testprog-0001.png "), std::u32string::npos);
  }
}

TEST(TerminalFrontEnd, GivesTheTerminalBackWhenASignalEndsTheProcess) {
  for (const int signal : {SIGTERM, SIGHUP, SIGINT, SIGSEGV, SIGABRT}) {
    FakeTerminal terminal(false);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      const rlimit no_core{0, 0};
      ::setrlimit(RLIMIT_CORE, &no_core);
      Pc pc;
      auto front_end = MakeTerminalFrontEnd(terminal.slave(), terminal.slave());
      std::string error;
      if (!front_end->Open(error)) ::_exit(3);
      front_end->Start();
      ShowAFrame(pc, *front_end);
      std::raise(signal);
      ::_exit(4);  // not reached: the signal ends the process
    }
    terminal.StartAnswering();
    int status = 0;
    ::waitpid(child, &status, 0);
    ::usleep(50'000);
    terminal.StopAnswering();
    ASSERT_TRUE(WIFSIGNALED(status)) << signal << " status " << status;
    EXPECT_EQ(WTERMSIG(status), signal);
    terminal.ExpectSettingsAsBefore();
    const std::string& out = terminal.written();
    const std::string leave = LeaveSequence(false);
    ASSERT_GE(out.size(), leave.size()) << signal;
    EXPECT_EQ(out.substr(out.size() - leave.size()), leave) << signal;
  }
}

// The state of a child process: whether it stopped, by which signal, or its exit code, as it
// is within `limit`.
struct ChildState {
  bool stopped = false;
  int stop_signal = 0;
  int exit_code = -1;  // once it ended
};
ChildState WaitForChild(pid_t child, std::chrono::milliseconds limit) {
  const auto give_up = std::chrono::steady_clock::now() + limit;
  ChildState state;
  while (std::chrono::steady_clock::now() < give_up) {
    int status = 0;
    if (::waitpid(child, &status, WNOHANG | WUNTRACED) == child) {
      if (WIFSTOPPED(status)) {
        state.stopped = true;
        state.stop_signal = WSTOPSIG(status);
      } else {
        state.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
      return state;
    }
    ::usleep(10'000);
  }
  return state;
}

// Ctrl+Z, as raw input brings it (a byte, or a key of the kitty protocol), and a SIGTSTP sent
// from elsewhere stop the process with the terminal given back as at the end. Continued, the
// front end takes the terminal over again and draws the whole picture; the host's clock has
// left out the time stopped, and Ctrl+Z never reached the program as a key.
TEST(TerminalFrontEnd, StopsWithTheTerminalGivenBackAndTakesItOverWhenContinued) {
  struct Case {
    bool kitty;
    const char* typed;  // or nullptr: a SIGTSTP
  };
  const Case cases[] = {{false, "\x1a"}, {true, "\x1b[122;5u"}, {false, nullptr}};
  const KeyCode q = KeyByName("Q").value_or(KeyCode{});
  const KeyCode z = KeyByName("Z").value_or(KeyCode{});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed != nullptr ? testing::PrintToString(std::string(c.typed)) : "SIGTSTP");
    FakeTerminal terminal(c.kitty);
    int report[2];
    ASSERT_EQ(::pipe(report), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // A process group of its own under this process, as a shell starts a job: one that stops.
      ::setpgid(0, 0);
      Pc pc;
      const std::uint8_t hi[] = {'H', 0x07, 'i', 0x07};
      std::copy(std::begin(hi), std::end(hi), pc.vga().text().begin());
      auto front_end = MakeTerminalFrontEnd(terminal.slave(), terminal.slave());
      std::string error;
      if (!front_end->Open(error)) ::_exit(3);
      front_end->Start();
      const Nanos host_start = HostNow();
      const auto steady_start = std::chrono::steady_clock::now();
      bool redrawn = false, z_seen = false, quit = false;
      while (!quit) {
        FrontEndInput input;
        front_end->Poll(0, input);
        redrawn = redrawn || input.redraw;
        for (const InputKey& key : input.keys) {
          z_seen = z_seen || key.key == z;
          quit = quit || key.key == q;
        }
        Image picture;
        front_end->Show(PresentedFrame(pc.vga(), 0, 0, true, picture));
        ::usleep(5'000);
      }
      front_end->Stop();
      const Nanos steady = std::chrono::duration_cast<std::chrono::nanoseconds>(
                               std::chrono::steady_clock::now() - steady_start).count();
      const Nanos skipped = steady - (HostNow() - host_start);
      [[maybe_unused]] const ssize_t n = ::write(report[1], &skipped, sizeof skipped);
      ::_exit(!redrawn ? 4 : z_seen ? 5 : 0);
    }
    ::close(report[1]);
    terminal.StartAnswering();
    ASSERT_TRUE(terminal.WaitFor([&] { return terminal.written().find("\x1b[?2026h") != std::string::npos; }, 5s));
    const std::size_t before_stop = terminal.written().size();
    terminal.StartAnswering();
    if (c.typed != nullptr) {
      terminal.Type(c.typed);
    } else {
      ::kill(child, SIGTSTP);
    }
    const ChildState stopped = WaitForChild(child, 5s);
    if (!stopped.stopped) ::kill(child, SIGKILL);
    ASSERT_TRUE(stopped.stopped) << "exit code " << stopped.exit_code;
    EXPECT_EQ(stopped.stop_signal, SIGTSTP);
    ::usleep(300'000);  // the time stopped
    terminal.StopAnswering();
    terminal.ExpectSettingsAsBefore();
    const std::string leave = LeaveSequence(c.kitty);
    const std::string given_back = terminal.written().substr(before_stop);
    ASSERT_GE(given_back.size(), leave.size());
    EXPECT_EQ(given_back.substr(given_back.size() - leave.size()), leave);

    const std::size_t before_continue = terminal.written().size();
    ::kill(child, SIGCONT);
    terminal.StartAnswering();
    const std::string enter = EnterSequence(c.kitty);
    // Taken over, and the whole picture drawn after it.
    EXPECT_TRUE(terminal.WaitFor(
        [&] {
          const std::size_t at = terminal.written().find(enter, before_continue);
          return at != std::string::npos && Printed(terminal.written().substr(at)).find(U"Hi") != std::u32string::npos;
        },
        5s));
    termios raw{};
    ::tcgetattr(terminal.slave(), &raw);
    EXPECT_EQ(raw.c_lflag & (ECHO | ICANON | ISIG), 0u);
    terminal.StartAnswering();
    terminal.Type("q");
    const ChildState ended = WaitForChild(child, 5s);
    if (ended.exit_code < 0) {
      ::kill(child, SIGKILL);
      ::waitpid(child, nullptr, 0);
    }
    EXPECT_EQ(ended.exit_code, 0);  // 4: never told to draw anew; 5: Ctrl+Z came as a key
    terminal.StopAnswering();
    terminal.ExpectSettingsAsBefore();
    Nanos skipped = 0;
    EXPECT_EQ(::read(report[0], &skipped, sizeof skipped), static_cast<ssize_t>(sizeof skipped));
    ::close(report[0]);
    EXPECT_GE(skipped, 300'000'000);
  }
}

TEST(TerminalFrontEnd, DrawsInTheColoursAndCharactersItsEnvironmentOffers) {
  struct Case {
    const char* term;
    const char* colorterm;
    const char* lc_all;
    std::string present;  // in what it writes
    std::string absent;
    bool utf8;
  };
  const Case cases[] = {
      {"xterm-256color", "truecolor", "C.UTF-8", "38;2;", "38;5;", true},
      {"tmux-256color", nullptr, "C.UTF-8", "38;5;", "38;2;", true},
      {"xterm", nullptr, "C", "\x1b[37m+=+", "38;", false},
  };
  for (const Case& c : cases) {
    TerminalEnvironment environment(c.term, c.colorterm, c.lc_all);
    FakeTerminal terminal(false);
    terminal.StartAnswering();
    Pc pc;
    auto text = pc.vga().text();
    const std::uint8_t box[] = {0xC9, 0x07, 0xCD, 0x07, 0xBB, 0x07};  // ╔═╗, grey on black, below the cursor
    std::copy(std::begin(box), std::end(box), text.begin() + 160);
    auto front_end = MakeTerminalFrontEnd(terminal.slave(), terminal.slave());
    std::string error;
    ASSERT_TRUE(front_end->Open(error)) << error;
    front_end->Start();
    ShowAFrame(pc, *front_end);
    front_end->Stop();
    terminal.StopAnswering();
    const std::string& out = terminal.written();
    EXPECT_THAT(out, HasSubstr(c.present)) << c.term;
    EXPECT_THAT(out, Not(HasSubstr(c.absent))) << c.term;
    EXPECT_EQ(AllAscii(out), !c.utf8) << c.term;
    EXPECT_THAT(out, HasSubstr(c.utf8 ? "\u2554\u2550\u2557" : "+=+")) << c.term;
  }
}

TEST(TerminalFrontEnd, RefusesAnOutputThatIsNoTerminal) {
  int pipe_fds[2];
  ASSERT_EQ(::pipe(pipe_fds), 0);
  auto front_end = MakeTerminalFrontEnd(pipe_fds[0], pipe_fds[1]);
  std::string error;
  EXPECT_FALSE(front_end->Open(error));
  EXPECT_THAT(error, HasSubstr("not a terminal"));
  ::close(pipe_fds[0]);
  ::close(pipe_fds[1]);
}

}  // namespace
}  // namespace vpc::host
