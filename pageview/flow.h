// The viewer from start to end: start-up, the frame loop with its glides, and the exit.
//
// Start-up: run-time start-up, the keyboard unit's start-up, the music unit's start-up (credit
// switch); cursor off, blinking off for a page drawn with bright backgrounds, keyboard handler
// in, music started in polling mode, character set loaded, view buffer taken from the heap and
// blanked, white flash in, page unpacked, first window, flash out, title.
// One frame: retrace, meters (the only place the music moves), the key tests Up, Down, PgDn,
// PgUp, the window copy, the fall of the flash level, DAC entry 0, the Esc test.
// Exit: keyboard handler out, buffer released, music fading, closing flash in and out with the
// meters still running, music stopped, text mode 3, cursor back, exit code 0.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "pageview/keytable.h"
#include "pageview/meters.h"
#include "pageview/music.h"
#include "pageview/resources.h"
#include "pageview/screen.h"

namespace vpc {
class Pc;
}

namespace pageview {

inline constexpr std::size_t kViewBufferBytes = kViewCells * sizeof(Cell);  // 48640
inline constexpr std::uint16_t kLastOffset = 0xAF00;       // 44800: Down stops, page rows 280..303
inline constexpr std::uint16_t kGlideStopOffset = 0xAE60;  // 44640: a PgDn glide stops, rows 279..302
inline constexpr int kGlideSteps = 25;
inline constexpr std::uint8_t kBumpRise = 20;        // Up or Down against an end...
inline constexpr std::uint8_t kBumpBelow = 43;       // ...while the level is below this
inline constexpr std::uint8_t kGlideBumpBelow = 63;  // a glide step against an end: +1 below this
inline constexpr std::uint8_t kFlashTop = 63;        // the start and exit ramps run 0..63
inline constexpr std::uint8_t kBackgroundEntry = 0;  // DAC entry of background colour 0
inline constexpr std::uint16_t kCursorHidden = 0x2607;  // start line 26h: bit 5 hides it
inline constexpr std::uint16_t kCursorNormal = 0x0506;
inline constexpr std::uint8_t kTextMode = 0x03;
inline constexpr int kNoViewBuffer = 203;  // run-time error: the heap cannot give the buffer

static_assert(kLastOffset == (kPageRows - kWindowRows) * kRowBytes);
static_assert(kGlideStopOffset == kLastOffset - kRowBytes);

// All the viewer's state, living for the whole run.
struct Viewer {
  explicit Viewer(vpc::Pc& pc) : music(pc) {}

  KeyboardUnit keyboard;
  MusicUnit music;
  MeterLine meter_line;
  std::span<std::uint8_t> view_block;  // the heap block behind ViewBuffer
  std::span<Cell> ViewBuffer;          // 304 rows of 80 cells
  std::uint16_t ScrollOffset = 0;      // byte offset of the page row on screen row 0
  std::uint8_t FlashLevel = 0;         // grey level of DAC entry 0, 0..63
  bool bright_backgrounds = PageWantsBrightBackgrounds();  // blinking off at start
};

// Runs the whole viewer on `viewer`, fresh from its constructor. Returns after the exit
// sequence; a failure ends the program through FatalError.
void RunViewer(vpc::Pc& pc, Viewer& viewer);

// The program's main block.
void Main(vpc::Pc& pc);

}  // namespace pageview
