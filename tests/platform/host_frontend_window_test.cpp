// The window front end on SDL's display-less video driver, the picture's place in the window,
// what changes count as a new picture, and the choice of front end when none is named.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <SDL.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/display.h"
#include "platform/host/frame_watch.h"
#include "platform/host/host.h"
#include "tests/platform/host_testing.h"
#include "platform/host/window.h"
#include "platform/pc.h"

namespace vpc::host {
namespace {

using ::testing::HasSubstr;

// Sets an environment variable for the life of the object.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value != nullptr) {
      ::setenv(name, value, 1);
    } else {
      ::unsetenv(name);
    }
  }
  ~ScopedEnv() {
    if (old_) {
      ::setenv(name_, old_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

void WaitRetrace(Pc& pc) {
  while ((pc.PortIn(0x3DA) & 0x08) == 0) {
  }
  while ((pc.PortIn(0x3DA) & 0x08) != 0) {
  }
}

void Push(Uint32 type, SDL_Scancode scancode = SDL_SCANCODE_UNKNOWN, Uint8 repeat = 0, Uint16 mod = KMOD_NONE) {
  SDL_Event event{};
  event.type = type;
  if (type == SDL_KEYDOWN || type == SDL_KEYUP) {
    event.key.keysym.scancode = scancode;
    event.key.keysym.mod = mod;
    event.key.repeat = repeat;
    event.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
  }
  SDL_PushEvent(&event);
}

TEST(WindowFrontEnd, KeysReachTheMachineAndClosingEndsTheProgramAtOnce) {
  const ScopedEnv driver("SDL_VIDEODRIVER", "dummy");
  constexpr KeyCode kDown{0x50, true};
  constexpr KeyCode kEnter{0x1C, false};
  constexpr KeyCode kEsc{0x01, false};
  int frames_after_close = -1;
  std::vector<bool> down;
  const int code = RunWith({"--video=window", "--audio=off", "--clock=virtual"}, [&](Pc& pc) {
    SetVideoMode(pc, 0x13);
    WaitRetrace(pc);
    Push(SDL_KEYDOWN, SDL_SCANCODE_DOWN);
    WaitRetrace(pc);
    down.push_back(pc.keyboard().IsDown(kDown));
    Push(SDL_KEYDOWN, SDL_SCANCODE_DOWN, 1);  // the host's repeat: left to the PC keyboard
    Push(SDL_KEYUP, SDL_SCANCODE_DOWN);
    WaitRetrace(pc);
    down.push_back(pc.keyboard().IsDown(kDown));
    Push(SDL_KEYDOWN, SDL_SCANCODE_RETURN, 0, KMOD_LALT);  // Alt+Enter is the window's
    WaitRetrace(pc);
    down.push_back(pc.keyboard().IsDown(kEnter));
    // A tap shorter than a frame is still seen by a program that looks once a frame.
    Push(SDL_KEYDOWN, SDL_SCANCODE_ESCAPE);
    Push(SDL_KEYUP, SDL_SCANCODE_ESCAPE);
    WaitRetrace(pc);
    down.push_back(pc.keyboard().IsDown(kEsc));
    WaitRetrace(pc);
    down.push_back(pc.keyboard().IsDown(kEsc));
    Push(SDL_QUIT);
    frames_after_close = 0;
    for (;;) {
      WaitRetrace(pc);
      ++frames_after_close;
    }
  });
  EXPECT_EQ(code, 0);
  EXPECT_THAT(down, testing::ElementsAre(true, false, false, true, false));
  EXPECT_LE(frames_after_close, 1);
}

TEST(WindowFrontEnd, NoDisplayAndNoTerminalIsAClearError) {
  const ScopedEnv display("DISPLAY", nullptr);
  const ScopedEnv wayland("WAYLAND_DISPLAY", nullptr);
  const ScopedEnv driver("SDL_VIDEODRIVER", nullptr);
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  // Standard output is captured here, so it is no terminal either.
  const Case cases[] = {
      {{"/#"}, "testprog: no display and no terminal to show the picture on: choose --video=window, "
               "--video=terminal or --video=none"},
      {{"--video=terminal"}, "testprog: standard output is not a terminal"},
      {{"--video=window"}, "testprog: cannot open a window: "},
  };
  for (const Case& c : cases) {
    bool ran = false;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    const int code = RunWith(c.args, [&](Pc&) { ran = true; });
    testing::internal::GetCapturedStdout();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(code, 2) << c.args[0];
    EXPECT_FALSE(ran) << c.args[0];
    EXPECT_THAT(err, HasSubstr(c.err));
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
  }
}

TEST(WindowLayout, FourByThreeCentredAndScalesThatFitTheScreen) {
  struct Fit {
    int width, height;
    PictureRect rect;
  };
  const Fit fits[] = {
      {720, 540, {0, 0, 720, 540}},
      {1920, 1080, {240, 0, 1440, 1080}},  // bars left and right
      {800, 1000, {0, 200, 800, 600}},     // bars above and below
      {1, 1, {0, 0, 1, 0}},
  };
  for (const Fit& f : fits) EXPECT_EQ(FitPicture(f.width, f.height), f.rect) << f.width << "x" << f.height;

  EXPECT_EQ(ScaleToFit(1280, 1024), 1);
  EXPECT_EQ(ScaleToFit(1920, 1080), 1);  // 1440x1080 would leave no room for the title bar
  EXPECT_EQ(ScaleToFit(2560, 1400), 2);
  EXPECT_EQ(ScaleToFit(3840, 2160), 3);
  EXPECT_EQ(ScaleToFit(640, 480), 1);  // never below 1
}

TEST(FrameWatch, ChangesThatShowCountAndOthersDoNot) {
  Pc pc;
  Vga& vga = pc.vga();
  FrameWatch watch;
  EXPECT_TRUE(watch.Changed(vga, 0));  // nothing shown yet
  EXPECT_FALSE(watch.Changed(vga, 1));
  // The blink phase turns (frame 16) with no blinking cell and the cursor hidden: no change.
  vga.cursor_start = 0x20;
  watch.Changed(vga, 2);
  EXPECT_FALSE(watch.Changed(vga, 16));

  std::uint64_t frame = 17;
  struct Case {
    const char* what;
    std::function<void()> change;
  };
  const Case cases[] = {
      {"a character", [&] { vga.text()[100] = 'x'; }},
      {"an attribute", [&] { vga.text()[101] = 0x1F; }},
      {"the status line", [&] { vga.text()[24 * 160 + 10] = 0x85; }},
      {"a glyph", [&] { vga.font()[0x85 * Vga::kGlyphBytes + 3] ^= 0xFF; }},
      {"a DAC entry", [&] { vga.dac()[0] = {63, 63, 63}; }},
      {"the attribute palette", [&] { vga.attribute_palette()[1] = 9; }},
      {"the cursor shown", [&] { vga.cursor_start = 0x0D; }},
      {"the cursor moved", [&] { vga.cursor_column = 5; }},
      {"a blinking cell", [&] { vga.text()[103] = 0x87; }},
      {"the blink phase, with a blinking cell", [&] { frame += 16; }},
      {"the mode", [&] { SetVideoMode(pc, 0x13); }},
      {"a pixel", [&] { vga.graphics()[319 + 199 * 320] = 4; }},
  };
  for (const Case& c : cases) {
    c.change();
    EXPECT_TRUE(watch.Changed(vga, frame)) << c.what;
    EXPECT_FALSE(watch.Changed(vga, frame)) << c.what;
  }
  // Pixels past the visible 64000 are not shown.
  vga.graphics()[64000] = 9;
  EXPECT_FALSE(watch.Changed(vga, frame));
}

}  // namespace
}  // namespace vpc::host
