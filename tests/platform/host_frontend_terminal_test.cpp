// The terminal front end: cells drawn and redrawn, glyphs and half blocks, and the terminal
// given back as it was found.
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
#include <csignal>
#include <string>
#include <thread>
#include <vector>

#include "platform/display.h"
#include "platform/host/terminal.h"
#include "platform/host/terminal_screen.h"
#include "platform/pc.h"
#include "platform/cp437.h"

namespace vpc::host {
namespace {

using ::testing::HasSubstr;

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
};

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
  // A terminal shorter than the screen keeps the bottom rows, where a status line is.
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
        pollfd p{master_, POLLIN, 0};
        if (::poll(&p, 1, 20) <= 0) continue;
        char buffer[4096];
        const ssize_t n = ::read(master_, buffer, sizeof buffer);
        if (n <= 0) break;
        written_.append(buffer, static_cast<std::size_t>(n));
        if (!answered_ && written_.find("\x1b[c") != std::string::npos) {
          const std::string answer = kitty_ ? "\x1b[?0u\x1b[?62;22c" : "\x1b[?62;22c";
          ::write(master_, answer.data(), answer.size());
          answered_ = true;
        }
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
  front_end.Show(Picture{pc.vga(), true, true});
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
