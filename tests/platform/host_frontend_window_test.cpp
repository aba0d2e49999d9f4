// The window front end on SDL's display-less video driver, and on an X server of the test's own
// for what the window manager reads; the picture's place and size in the window, and the choice
// of front end when none is named.
#include <SDL.h>
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <clocale>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/cp437.h"
#include "platform/display.h"
#include "platform/host/front_end.h"
#include "platform/host/front_end_choice.h"
#include "platform/host/host.h"
#include "platform/host/capture/png.h"
#include "platform/host/picture/rasterizer.h"
#include "platform/host/window/window.h"
#include "platform/host/window/window_size.h"
#include "platform/pc.h"
#include "tests/platform/host_testing.h"

// Last: Xlib's header defines macros with common names.
#include <SDL_syswm.h>

namespace vpc::host {
namespace {

using ::testing::HasSubstr;

void WaitRetrace(Pc& pc) {
  while ((pc.PortIn(0x3DA) & 0x08) == 0) {
  }
  while ((pc.PortIn(0x3DA) & 0x08) != 0) {
  }
}

// An X display number nothing listens on: no socket of that number in the file system or in
// the abstract namespace, and no lock file.
std::string UnusedDisplay() {
  std::ifstream file("/proc/net/unix");
  const std::string sockets((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  for (int n = 200;; ++n) {
    const std::string socket = "/tmp/.X11-unix/X" + std::to_string(n);
    const std::string lock = "/tmp/.X" + std::to_string(n) + "-lock";
    if (::access(socket.c_str(), F_OK) != 0 && ::access(lock.c_str(), F_OK) != 0 &&
        sockets.find(socket + "\n") == std::string::npos) {
      return ":" + std::to_string(n);
    }
  }
}

// The window the front end opened (the one window there is).
SDL_Window* TheWindow() {
  SDL_Window* found = nullptr;
  for (Uint32 id = 1; id < 10000; ++id) {
    if (SDL_Window* window = SDL_GetWindowFromID(id)) found = window;
  }
  return found;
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

// A run of a test program through the host, its output captured: whether the program ran, the
// exit code and what went to stderr.
struct RefusedRun {
  int code = 0;
  bool ran = false;
  std::string err;
};
RefusedRun Refused(const std::vector<std::string>& args) {
  RefusedRun run;
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  run.code = RunWith(args, [&](Pc&) { run.ran = true; });
  testing::internal::GetCapturedStdout();
  run.err = testing::internal::GetCapturedStderr();
  return run;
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
      {{"/#"},
       "testprog: no display and no terminal to show the picture on: choose --video=window, "
       "--video=terminal or --video=none"},
      {{"--video=terminal"}, "testprog: standard output is not a terminal"},
      {{"--video=window"}, "testprog: cannot open a window: "},
  };
  for (const Case& c : cases) {
    const RefusedRun run = Refused(c.args);
    EXPECT_EQ(run.code, 2) << c.args[0];
    EXPECT_FALSE(run.ran) << c.args[0];
    EXPECT_THAT(run.err, HasSubstr(c.err));
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
  }
}

TEST(WindowFrontEnd, ADisplayThatDoesNotAnswerIsNoWindow) {
  // SDL would quietly draw off screen instead: a run with nothing to see.
  const std::string dead = UnusedDisplay();
  const ScopedEnv display("DISPLAY", dead.c_str());
  const ScopedEnv wayland("WAYLAND_DISPLAY", nullptr);
  const ScopedEnv driver("SDL_VIDEODRIVER", nullptr);
  EXPECT_FALSE(DisplayReachable());
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  const Case cases[] = {
      {{"--audio=off"},
       "testprog: no display and no terminal to show the picture on: choose --video=window, "
       "--video=terminal or --video=none\n"},
      {{"--video=window"}, "testprog: cannot open a window: the display " + dead + " does not answer\n"},
  };
  for (const Case& c : cases) {
    const RefusedRun run = Refused(c.args);
    EXPECT_EQ(run.err, c.err);
    EXPECT_EQ(run.code, 2) << c.args[0];
    EXPECT_FALSE(run.ran) << c.args[0];
  }

  // With a terminal to draw in, the picture goes there.
  int master = -1, slave = -1;
  ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  std::fflush(stdout);
  const int saved = ::dup(STDOUT_FILENO);
  ::dup2(slave, STDOUT_FILENO);
  const std::string chosen = ChooseFrontEnd();
  ::dup2(saved, STDOUT_FILENO);
  for (const int fd : {saved, slave, master}) ::close(fd);
  EXPECT_EQ(chosen, "terminal");
}

TEST(WindowFrontEnd, AScaleTooLargeForTheScreenIsReducedWithANotice) {
  const ScopedEnv driver("SDL_VIDEODRIVER", "dummy");  // a screen of 1024x768
  struct Case {
    const char* scale;
    std::string err;
  };
  const Case cases[] = {
      {"--scale=1", ""},
      {"--scale=3", "testprog: --scale=3 does not fit the screen; using 1\n"},
  };
  for (const Case& c : cases) {
    int width = 0;
    testing::internal::CaptureStderr();
    const int code = RunWith({"--video=window", c.scale, "--audio=off", "--clock=virtual"}, [&](Pc& pc) {
      WaitRetrace(pc);
      SDL_GetWindowSize(TheWindow(), &width, nullptr);
    });
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.err) << c.scale;
    EXPECT_EQ(code, 0);
    EXPECT_EQ(width, 720) << c.scale;
  }
}

// The share of a white one-pixel stroke each of `strokes` strokes gets in row `y` of the window,
// in window pixels: the strokes stand every `period` pixels of a `source` pixel wide picture.
std::vector<double> StrokeWidths(SDL_Window* window, int y, int source, int period, int strokes) {
  std::vector<double> widths;
  SDL_Surface* surface = SDL_GetWindowSurface(window);
  if (surface == nullptr || SDL_LockSurface(surface) != 0) return widths;
  const PictureRect fit = FitPicture(surface->w, surface->h);
  const double scale = static_cast<double>(fit.width) / source;
  for (int i = 0; i < strokes; ++i) {
    // From the middle of the gap before the stroke to the middle of the gap after it.
    const int from = fit.x + static_cast<int>(std::lround((i * period - 1) * scale));
    const int to = fit.x + static_cast<int>(std::lround((i * period + 3) * scale));
    double width = 0;
    for (int x = std::max(from, 0); x < to; ++x) {
      const auto* row =
          static_cast<const std::uint8_t*>(surface->pixels) + static_cast<std::ptrdiff_t>(y) * surface->pitch;
      Uint32 pixel = 0;
      std::memcpy(&pixel, row + x * surface->format->BytesPerPixel, surface->format->BytesPerPixel);
      Uint8 r = 0, g = 0, b = 0;
      SDL_GetRGB(pixel, surface->format, &r, &g, &b);
      width += r / 255.0;
    }
    widths.push_back(width);
  }
  SDL_UnlockSurface(surface);
  return widths;
}

TEST(WindowFrontEnd, StrokesComeOutEvenAndFullScreenAndBackGiveTheRightPicture) {
  // The dummy driver draws on the CPU, as a display without a graphics card does, and like a
  // bare X server keeps taking the window for the display's size once out of full screen.
  const ScopedEnv driver("SDL_VIDEODRIVER", "dummy");
  constexpr int kPeriod = 4;  // a white stroke one pixel wide every 4 of the 320
  std::vector<std::vector<double>> widths;
  std::vector<std::pair<int, int>> sizes;
  const int code = RunWith({"--video=window", "--scale=1", "--audio=off", "--clock=virtual"}, [&](Pc& pc) {
    SetVideoMode(pc, 0x13);
    for (int y = 0; y < kGraphicsHeight; ++y) {
      for (int x = 1; x < kGraphicsWidth; x += kPeriod)
        pc.vga().graphics()[static_cast<std::size_t>(y * kGraphicsWidth + x)] = 15;
    }
    auto look = [&] {
      WaitRetrace(pc);
      WaitRetrace(pc);
      SDL_Window* window = TheWindow();
      int width = 0, height = 0;
      SDL_GetWindowSize(window, &width, &height);
      sizes.emplace_back(width, height);
      widths.push_back(StrokeWidths(window, height / 2, kGraphicsWidth, kPeriod, kGraphicsWidth / kPeriod));
    };
    look();
    Push(SDL_KEYDOWN, SDL_SCANCODE_RETURN, 0, KMOD_LALT);  // full screen
    Push(SDL_KEYUP, SDL_SCANCODE_RETURN);
    look();
    Push(SDL_KEYDOWN, SDL_SCANCODE_RETURN, 0, KMOD_LALT);  // and back
    Push(SDL_KEYUP, SDL_SCANCODE_RETURN);
    look();
  });
  EXPECT_EQ(code, 0);
  EXPECT_THAT(sizes, testing::ElementsAre(std::pair(720, 540), std::pair(1024, 768), std::pair(720, 540)));
  ASSERT_EQ(widths.size(), 3u);
  for (std::size_t i = 0; i < widths.size(); ++i) {
    const double expected = sizes[i].first * 1.0 / kGraphicsWidth;  // 2.25 and 3.2 window pixels
    ASSERT_EQ(widths[i].size(), static_cast<std::size_t>(kGraphicsWidth / kPeriod)) << i;
    for (std::size_t s = 1; s < widths[i].size(); ++s) {
      EXPECT_NEAR(widths[i][s], expected, 0.25) << "picture " << i << ", stroke " << s;
    }
  }
}

// The host's keys in the window: Ctrl+F5 saves the frame being presented to a numbered PNG and
// says so in the title for a second; the PC sees Ctrl come and go, never F5.
TEST(WindowFrontEnd, CtrlF5SavesThePictureAndTheTitleSaysSoForASecond) {
  const ScopedEnv driver("SDL_VIDEODRIVER", "dummy");
  std::string pattern = testing::TempDir() + "window_test_XXXXXX";
  ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
  const std::filesystem::path before = std::filesystem::current_path();
  std::filesystem::current_path(pattern);
  constexpr KeyCode kF5{0x3F, false};
  std::vector<std::string> titles;
  bool f5_down = false;
  Image shown;
  // The note lasts a second of the host's time, however many frames the virtual clock runs in
  // it: no frame limit, so that a busy machine cannot end the run before the title comes back.
  const int code =
      RunWith({"--video=window", "--scale=1", "--audio=off", "--clock=virtual", "--max-frames=0"}, [&](Pc& pc) {
        SetVideoMode(pc, 0x13);
        for (std::size_t i = 0; i < pc.vga().graphics().size(); i += 7) pc.vga().graphics()[i] = 14;
        WaitRetrace(pc);
        RasterizeFrame(pc.vga(), 0, shown);
        Push(SDL_KEYDOWN, SDL_SCANCODE_LCTRL, 0, KMOD_LCTRL);
        Push(SDL_KEYDOWN, SDL_SCANCODE_F5, 0, KMOD_LCTRL);
        WaitRetrace(pc);
        titles.push_back(SDL_GetWindowTitle(TheWindow()));
        Push(SDL_KEYUP, SDL_SCANCODE_LCTRL);
        Push(SDL_KEYUP, SDL_SCANCODE_F5);
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (titles.back() != "testprog" && std::chrono::steady_clock::now() < give_up) {
          WaitRetrace(pc);
          f5_down = f5_down || pc.keyboard().IsDown(kF5);
          titles.push_back(SDL_GetWindowTitle(TheWindow()));
        }
        pc.vga().graphics()[0] = 1;  // changed: the screenshot was of the frame before
        WaitRetrace(pc);
      });
  const std::optional<Image> saved = ReadPng("testprog-0001.png");
  std::filesystem::current_path(before);
  std::filesystem::remove_all(pattern);
  EXPECT_EQ(code, 0);
  ASSERT_TRUE(saved.has_value());
  EXPECT_EQ(saved->width, kGraphicsWidth);
  EXPECT_EQ(saved->rgb, shown.rgb);
  EXPECT_FALSE(f5_down);
  ASSERT_GE(titles.size(), 2u);
  EXPECT_EQ(titles.front(), "testprog \u2014 screenshot testprog-0001.png");
  EXPECT_EQ(titles.back(), "testprog");
}

// The full path of a program on PATH, or empty.
std::string OnPath(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::istringstream folders(path != nullptr ? path : "");
  for (std::string folder; std::getline(folders, folder, ':');) {
    const std::string file = (folder.empty() ? "." : folder) + "/" + name;
    if (::access(file.c_str(), X_OK) == 0) return file;
  }
  return {};
}

// Starts `path` with `args` and `environment`, its output thrown away; its process id.
// `keep_fd` stays open in it.
pid_t Spawn(const std::string& path, const std::vector<std::string>& args, const std::vector<std::string>& environment,
            int keep_fd = -1) {
  std::vector<char*> argv{const_cast<char*>(path.c_str())};
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (const std::string& e : environment) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int null = ::open("/dev/null", O_RDWR);
    ::dup2(null, STDIN_FILENO);
    ::dup2(null, STDOUT_FILENO);
    ::dup2(null, STDERR_FILENO);
    for (int fd = 3; fd < 1024; ++fd) {
      if (fd != keep_fd) ::close(fd);
    }
    ::execve(path.c_str(), argv.data(), envp.data());
    ::_exit(127);
  }
  return pid;
}

// An X server of the test's own (Xvfb, on a display nobody uses), with a window manager
// (openbox) when asked, and a connection to it; all ended with it.
class XServer {
 public:
  explicit XServer(bool window_manager) {
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // The environment without DISPLAY: the server's own display is told to the window manager.
    std::vector<std::string> environment;
    for (char** e = environ; *e != nullptr; ++e) {
      if (std::strncmp(*e, "DISPLAY=", 8) != 0) environment.emplace_back(*e);
    }
    int ready[2];
    if (::pipe(ready) != 0) return;
    // Xvfb picks a free display and writes its number to the pipe once it takes connections.
    xvfb_ = Spawn(OnPath("Xvfb"),
                  {"-displayfd", std::to_string(ready[1]), "-screen", "0", "1024x768x24", "-nolisten", "tcp"},
                  environment, ready[1]);
    ::close(ready[1]);
    std::string number;
    for (char c = 0; std::chrono::steady_clock::now() < give_up;) {
      pollfd p{ready[0], POLLIN, 0};
      if (::poll(&p, 1, 100) <= 0) continue;
      if (::read(ready[0], &c, 1) != 1 || c == '\n') break;
      number += c;
    }
    ::close(ready[0]);
    if (number.empty()) return;
    display_name_ = ":" + number;
    display_ = XOpenDisplay(display_name_.c_str());
    if (display_ == nullptr || !window_manager) return;
    environment.push_back("DISPLAY=" + display_name_);
    openbox_ = Spawn(OnPath("openbox"), {"--sm-disable"}, environment);
    // Ready once it manages a window: one mapped while it is still starting may be passed
    // over for good, so a probe is mapped again until it is taken (WM_STATE set on it).
    const ::Window probe = XCreateSimpleWindow(display_, XDefaultRootWindow(display_), 0, 0, 16, 16, 0, 0, 0);
    bool managed = false;
    while (!managed && std::chrono::steady_clock::now() < give_up) {
      XMapWindow(display_, probe);
      XSync(display_, 0);
      for (int i = 0; i < 20 && !managed; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        managed = !Property(probe, "WM_STATE").empty();
      }
    }
    XDestroyWindow(display_, probe);
    XSync(display_, 0);
    if (!managed) {
      XCloseDisplay(display_);
      display_ = nullptr;
    }
  }
  ~XServer() {
    if (display_ != nullptr) XCloseDisplay(display_);
    for (const pid_t pid : {openbox_, xvfb_}) {
      if (pid <= 0) continue;
      ::kill(pid, SIGTERM);
      ::waitpid(pid, nullptr, 0);
    }
  }
  XServer(const XServer&) = delete;
  XServer& operator=(const XServer&) = delete;

  // ":N", empty when the server did not start or the window manager did not come up.
  std::string name() const { return display_ != nullptr ? display_name_ : ""; }

  // A property of a window as text: UTF8_STRING as it is, STRING from Latin-1; empty when the
  // window has none; any other type as "(TYPE)".
  std::string Property(::Window window, ::Atom property) const {
    ::Atom type = 0;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display_, window, property, 0, 4096, 0, AnyPropertyType, &type, &format, &items, &after,
                           &data) != Success) {
      return "(unreadable)";
    }
    std::string text;
    if (type == XInternAtom(display_, "UTF8_STRING", 0) && format == 8) {
      text.assign(reinterpret_cast<const char*>(data), items);
    } else if (type == XA_STRING && format == 8) {
      for (unsigned long i = 0; i < items; ++i) cp437::AppendUtf8(text, data[i]);
    } else if (type != None) {
      char* name = XGetAtomName(display_, type);
      text = std::string("(") + name + ")";
      XFree(name);
    }
    if (data != nullptr) XFree(data);
    return text;
  }
  std::string Property(::Window window, const char* property) const {
    return Property(window, XInternAtom(display_, property, 0));
  }

 private:
  pid_t xvfb_ = -1, openbox_ = -1;
  std::string display_name_;
  ::Display* display_ = nullptr;
};

// The names of an X window that window managers read, and the one openbox shows in the title
// bar (_NET_WM_VISIBLE_NAME, which it sets).
struct WindowNames {
  std::string net_wm_name, wm_name, visible_name;
  friend bool operator==(const WindowNames&, const WindowNames&) = default;
};
std::ostream& operator<<(std::ostream& out, const WindowNames& names) {
  return out << "_NET_WM_NAME \"" << names.net_wm_name << "\", WM_NAME \"" << names.wm_name
             << "\", _NET_WM_VISIBLE_NAME \"" << names.visible_name << "\"";
}

// The window's title (a group's, beyond ASCII) and a note after it reach the window manager in
// the locale these programs run in, the C locale, with or without a window manager running.
TEST(WindowFrontEnd, TheTitleAndANoteAfterItReachTheWindowManager) {
  if (OnPath("Xvfb").empty() || OnPath("openbox").empty()) {
    GTEST_SKIP() << "needs Xvfb and openbox (apt-get install xvfb openbox)";
  }
  ASSERT_STREQ(std::setlocale(LC_CTYPE, nullptr), "C");
  const ScopedEnv wayland("WAYLAND_DISPLAY", nullptr);
  const ScopedEnv driver("SDL_VIDEODRIVER", nullptr);
  for (const bool window_manager : {true, false}) {
    SCOPED_TRACE(window_manager ? "with openbox" : "without a window manager");
    const XServer server(window_manager);
    ASSERT_FALSE(server.name().empty()) << "Xvfb or openbox did not start";
    const ScopedEnv display("DISPLAY", server.name().c_str());
    const std::unique_ptr<FrontEnd> front_end = MakeWindowFrontEnd({"testprog", "N\u00c4CHTE \u2592 BBS", 1, false});
    std::string error;
    ASSERT_TRUE(front_end->Open(error)) << error;
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    ASSERT_TRUE(SDL_GetWindowWMInfo(TheWindow(), &info));
    ASSERT_EQ(info.subsystem, SDL_SYSWM_X11);
    const ::Window window = info.info.x11.window;

    struct Case {
      std::string note, title;
    };
    const Case cases[] = {{"", "N\u00c4CHTE \u2592 BBS"}, {"muted", "N\u00c4CHTE \u2592 BBS \u2014 muted"},
                          {"", "N\u00c4CHTE \u2592 BBS"}};
    for (const Case& c : cases) {
      front_end->ShowNote(c.note);
      const WindowNames wanted{c.title, c.title, window_manager ? c.title : ""};
      WindowNames names;
      // However long a busy machine takes to pass the names on.
      const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
      do {
        FrontEndInput input;
        front_end->Poll(0, input);
        names = {server.Property(window, "_NET_WM_NAME"), server.Property(window, XA_WM_NAME),
                 server.Property(window, "_NET_WM_VISIBLE_NAME")};
        if (names == wanted) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      } while (std::chrono::steady_clock::now() < give_up);
      EXPECT_EQ(names, wanted) << "note \"" << c.note << "\"";
    }
    front_end->Stop();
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

  struct Scale {
    int width, height;
    WindowFrame frame;
    int asked;
    ScaleChoice choice;
  };
  const Scale scales[] = {
      {1280, 1024, {}, 0, {1, ""}},
      {1920, 1080, {}, 0, {1, ""}},       // 1440x1080 would leave no room for the title bar
      {1920, 1080, {0, 0}, 0, {2, ""}},   // unless there is none
      {1920, 1110, {2, 25}, 0, {2, ""}},  // a frame smaller than the room kept for an unknown one
      {1442, 1110, {4, 25}, 0, {1, ""}},  // the frame's width counts too
      {2560, 1400, {}, 0, {2, ""}},
      {3840, 2160, {}, 0, {3, ""}},
      {3840, 2160, {}, 2, {2, ""}},
      {640, 480, {}, 0, {1, ""}},  // never below 1
      {640, 480, {}, 1, {1, ""}},
      {1920, 1080, {}, 2, {1, "pageview: --scale=2 does not fit the screen; using 1"}},
      {3840, 2160, {}, 9, {3, "pageview: --scale=9 does not fit the screen; using 3"}},
  };
  for (const Scale& s : scales) {
    const ScaleChoice choice = ChooseScale("pageview", s.asked, s.width, s.height, s.frame);
    EXPECT_EQ(choice.scale, s.choice.scale) << s.width << "x" << s.height << " --scale=" << s.asked;
    EXPECT_EQ(choice.notice, s.choice.notice) << s.width << "x" << s.height << " --scale=" << s.asked;
    if (s.asked == 0) {
      EXPECT_EQ(ScaleToFit(s.width, s.height, s.frame), s.choice.scale);
    }
  }
}

}  // namespace
}  // namespace vpc::host
