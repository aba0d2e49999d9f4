// hscrender --play: the player and the chip run in the audio device's callback, one player step
// per timer tick of the machine (18.2 a second) counted in the device's samples, so the song
// keeps its time sample-accurately; the terminal shows it a few times a second and takes keys.
#include "tools/hscrender/play.h"

#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <memory>
#include <span>
#include <thread>
#include <utility>

#include "platform/host/audio/quiet_stderr.h"
#include "platform/host/sdl.h"
#include "platform/host/stop_signals.h"
#include "platform/host/terminal/terminal.h"
#include "platform/host/terminal/terminal_keys.h"
#include "platform/hw/opl2.h"
#include "platform/music/hsc_player.h"
#include "platform/printable.h"
#include "platform/timing.h"
#include "tools/hscrender/play_view.h"

namespace hscrender {
namespace {

using Clock = std::chrono::steady_clock;

constexpr auto kRedraw = std::chrono::milliseconds(100);
// An escape sequence broken off for this long will not be finished: a lone Esc was the key.
constexpr int kEscapeWaitMs = 40;
constexpr int kSampleRate = 48000;
// Pause, resume and the end glide over this long, so that they never click.
constexpr double kRampSeconds = 0.005;
// How long the end may wait for the sound to glide out.
constexpr auto kFadeOutLimit = std::chrono::milliseconds(200);
constexpr auto kPitClock = static_cast<std::uint64_t>(vpc::kPitHz);
constexpr auto kTickDivisor = static_cast<std::uint64_t>(vpc::kPitDivisor);


// ---- The terminal -----------------------------------------------------------------------------

// What gives the terminal back, reachable from signal handlers: set before `armed`.
struct Restore {
  std::atomic<bool> armed{false};
  termios saved{};
  std::array<char, 64> bytes{};
  std::size_t length = 0;
};
Restore g_restore;

// Async-signal-safe: write(2) and tcsetattr(3) only.
void RestoreTerminal() {
  if (!g_restore.armed.exchange(false)) return;
  const int saved_errno = errno;
  vpc::host::WriteFully(STDOUT_FILENO, g_restore.bytes.data(), g_restore.length);
  // Keys typed into the view are not the shell's.
  ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &g_restore.saved);
  errno = saved_errno;
}

// A crash or SIGQUIT: the terminal back, then the signal's usual course (installed to run once).
void OnFatalSignal(int number) {
  RestoreTerminal();
  std::raise(number);
}

constexpr int kFatalSignals[] = {SIGQUIT, SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};

// A SIGTSTP from outside asks the view to stop; the loop does it once the terminal is given back.
std::atomic<bool> g_stop_asked{false};
void OnStopAsked(int) { g_stop_asked = true; }
// The terminal changed its size: the view is drawn anew on a cleared screen.
std::atomic<bool> g_resized{false};
void OnResize(int) { g_resized = true; }

// Raw input (no echo, no line editing, Ctrl+C and Ctrl+Z keys like any other), the alternate
// screen, the cursor hidden and lines that do not wrap, for as long as it lives; given back on
// every way out: its end, a crash, and a second SIGINT, SIGTERM or SIGHUP (the first ends the
// view the orderly way, stop_signals.h).
class Takeover {
 public:
  Takeover() = default;
  ~Takeover() { Leave(); }
  Takeover(const Takeover&) = delete;
  Takeover& operator=(const Takeover&) = delete;

  bool Enter(std::string& error) {
    if (::tcgetattr(STDIN_FILENO, &g_restore.saved) != 0) {
      error = "cannot set up the terminal: ";
      error += std::strerror(errno);
      return false;
    }
    termios raw = g_restore.saved;
    raw.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
    raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    raw.c_cc[VMIN] = 0;  // reads return at once, with what there is
    raw.c_cc[VTIME] = 0;
    std::string leave = "\x1b[?7h";
    leave += vpc::host::LeaveSequence(false);
    std::copy(leave.begin(), leave.end(), g_restore.bytes.begin());
    g_restore.length = leave.size();
    g_restore.armed = true;
    for (std::size_t i = 0; i < std::size(kFatalSignals); ++i) {
      struct sigaction action {};
      action.sa_handler = &OnFatalSignal;
      action.sa_flags = static_cast<int>(SA_RESETHAND);
      sigemptyset(&action.sa_mask);
      ::sigaction(kFatalSignals[i], &action, &old_actions_[i]);
    }
    vpc::host::SetImmediateExitHook(&RestoreTerminal);
    // Stopping stays out of reach where the process was started with SIGTSTP ignored (no job
    // control to continue it).
    g_stop_asked = false;
    ::sigaction(SIGTSTP, nullptr, &old_stop_);
    job_control_ = old_stop_.sa_handler != SIG_IGN;
    if (job_control_) {
      struct sigaction action {};
      action.sa_handler = &OnStopAsked;
      action.sa_flags = SA_RESTART;
      sigemptyset(&action.sa_mask);
      ::sigaction(SIGTSTP, &action, nullptr);
    }
    {
      struct sigaction action {};
      action.sa_handler = &OnResize;
      action.sa_flags = SA_RESTART;
      sigemptyset(&action.sa_mask);
      ::sigaction(SIGWINCH, &action, &old_resize_);
    }
    raw_ = raw;
    entered_ = true;
    if (::tcsetattr(STDIN_FILENO, TCSAFLUSH, &raw) != 0) {
      error = "cannot set up the terminal: ";
      error += std::strerror(errno);
      Leave();
      return false;
    }
    std::string enter = vpc::host::EnterSequence(false);
    enter += "\x1b[?7l";
    vpc::host::WriteFully(STDOUT_FILENO, enter.data(), enter.size());
    return true;
  }

  // Gives the terminal back as at the end and stops the process as SIGTSTP does; once it is
  // continued, takes the terminal over again (the caller draws anew). Nothing where no job
  // control could continue it.
  void Suspend() {
    g_stop_asked = false;
    if (!entered_ || !job_control_) return;
    RestoreTerminal();
    struct sigaction usual {};
    struct sigaction ours {};
    usual.sa_handler = SIG_DFL;
    sigemptyset(&usual.sa_mask);
    ::sigaction(SIGTSTP, &usual, &ours);
    ::raise(SIGTSTP);  // stops here until continued
    ::sigaction(SIGTSTP, &ours, nullptr);
    ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &raw_);
    g_restore.armed = true;
    std::string enter = vpc::host::EnterSequence(false);
    enter += "\x1b[?7l";
    vpc::host::WriteFully(STDOUT_FILENO, enter.data(), enter.size());
  }

  void Leave() {
    if (!entered_) return;
    entered_ = false;
    RestoreTerminal();
    if (job_control_) ::sigaction(SIGTSTP, &old_stop_, nullptr);
    ::sigaction(SIGWINCH, &old_resize_, nullptr);
    vpc::host::SetImmediateExitHook(nullptr);
    for (std::size_t i = 0; i < std::size(kFatalSignals); ++i) ::sigaction(kFatalSignals[i], &old_actions_[i], nullptr);
  }

 private:
  bool entered_ = false;
  bool job_control_ = false;
  termios raw_{};
  struct sigaction old_stop_ {};
  struct sigaction old_resize_ {};
  std::array<struct sigaction, std::size(kFatalSignals)> old_actions_{};
};

// ---- The sound ----------------------------------------------------------------------------------

class Playback {
 public:
  explicit Playback(std::vector<std::uint8_t> module)
      : module_(std::move(module)),
        player_([this](std::uint8_t reg, std::uint8_t value) { chip_->Write(reg, value); }) {}
  ~Playback() { Close(); }
  Playback(const Playback&) = delete;
  Playback& operator=(const Playback&) = delete;

  // The default device, playing from the start of the song; false with the reason in `why`.
  bool Open(std::string& why) {
    vpc::host::QuietStderr quiet;
    if (!subsystem_.Init(SDL_INIT_AUDIO)) {
      why = SDL_GetError();
      return false;
    }
    SDL_AudioSpec want{};
    want.freq = kSampleRate;
    want.format = AUDIO_S16SYS;
    want.channels = 2;
    want.samples = 1024;
    want.callback = &Playback::Callback;
    want.userdata = this;
    SDL_AudioSpec have{};
    if (!device_.Open(want, have, SDL_AUDIO_ALLOW_FREQUENCY_CHANGE)) {
      why = SDL_GetError();
      if (why.empty()) why = "the device cannot be opened";
      subsystem_.Quit();
      return false;
    }
    rate_ = static_cast<std::uint64_t>(have.freq);
    ramp_step_ = static_cast<float>(1.0 / (kRampSeconds * static_cast<double>(have.freq)));
    chip_ = std::make_unique<vpc::Opl2>(static_cast<std::uint32_t>(have.freq));
    player_.Start(module_);
    SDL_PauseAudioDevice(device_.id(), 0);
    return true;
  }

  // Runs `f` on the player while the device's thread keeps off it.
  template <typename F>
  void WithPlayer(F f) {
    SDL_LockAudioDevice(device_.id());
    f(player_);
    SDL_UnlockAudioDevice(device_.id());
  }

  // Paused, the sound glides out and the song holds where it is; resumed, it goes on from there.
  void Pause(bool paused) { paused_.store(paused, std::memory_order_relaxed); }
  bool paused() const { return paused_.load(std::memory_order_relaxed); }

  // The sound glided out, the device closed, the card silenced.
  void Close() {
    if (!device_) return;
    Pause(true);
    const auto give_up = Clock::now() + kFadeOutLimit;
    while (!held_.load(std::memory_order_acquire) && Clock::now() < give_up &&
           SDL_GetAudioDeviceStatus(device_.id()) == SDL_AUDIO_PLAYING) {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    vpc::host::QuietStderr quiet;
    device_.Close();
    subsystem_.Quit();
    player_.Stop();
  }

 private:
  static void Callback(void* self, Uint8* stream, int bytes) {
    static_cast<Playback*>(self)->Fill(std::span<std::int16_t>(reinterpret_cast<std::int16_t*>(stream),
                                                               static_cast<std::size_t>(bytes) / sizeof(std::int16_t)));
  }

  void Fill(std::span<std::int16_t> out) {
    const bool pause = paused_.load(std::memory_order_relaxed);
    if (pause && gain_ == 0) {  // held: the song's time stands still
      std::fill(out.begin(), out.end(), std::int16_t{0});
      held_.store(true, std::memory_order_release);
      return;
    }
    held_.store(false, std::memory_order_release);
    const std::size_t frames = out.size() / 2;
    for (std::size_t done = 0; done < frames;) {
      if (frame_ == next_tick_frame_) {
        player_.Step();
        ++tick_;
        next_tick_frame_ = tick_ * kTickDivisor * rate_ / kPitClock;
      }
      const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(frames - done, next_tick_frame_ - frame_));
      chip_->Render(out.subspan(2 * done, 2 * n));
      done += n;
      frame_ += n;
    }
    const float target = pause ? 0.0f : 1.0f;
    for (std::size_t i = 0; i < frames; ++i) {
      gain_ = gain_ < target ? std::min(target, gain_ + ramp_step_) : std::max(target, gain_ - ramp_step_);
      for (std::size_t side = 0; side < 2; ++side) {
        std::int16_t& sample = out[2 * i + side];
        sample = static_cast<std::int16_t>(static_cast<float>(sample) * gain_);
      }
    }
  }

  std::vector<std::uint8_t> module_;
  std::unique_ptr<vpc::Opl2> chip_;
  vpc::HscPlayer player_;
  // The device's thread only, once open.
  std::uint64_t rate_ = kSampleRate;
  std::uint64_t frame_ = 0;
  std::uint64_t tick_ = 0;
  std::uint64_t next_tick_frame_ = 0;  // the first tick at once: the first row sounds at the start
  float gain_ = 1;
  float ramp_step_ = 1;
  std::atomic<bool> paused_{false};
  std::atomic<bool> held_{false};
  // Declared last, so closed first.
  vpc::host::SdlSubsystem subsystem_;
  vpc::host::SdlAudioDevice device_;
};

// ---- The view -----------------------------------------------------------------------------------

// Writes the view over the last one, each line cleared to its end; false when the terminal
// takes no more.
bool Draw(const std::string& text) {
  std::string frame = "\x1b[H";
  for (std::size_t start = 0; start < text.size();) {
    const std::size_t end = text.find('\n', start);
    frame.append(text, start, end - start);
    frame += "\x1b[K\r\n";
    start = end + 1;
  }
  frame += "\x1b[J";
  for (std::size_t done = 0; done < frame.size();) {
    const ssize_t n = ::write(STDOUT_FILENO, frame.data() + done, frame.size() - done);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
    } else if (n < 0 && (errno == EINTR || errno == EAGAIN)) {
      continue;
    } else {
      return false;
    }
  }
  return true;
}

}  // namespace

int Play(const std::string& name, std::vector<std::uint8_t> module) {
  if (!::isatty(STDIN_FILENO) || !::isatty(STDOUT_FILENO)) {
    std::fputs("hscrender: --play needs a terminal\n", stderr);
    return 2;
  }
  Playback playback(std::move(module));
  std::string why;
  if (!playback.Open(why)) {
    std::string line = "hscrender: no audio device to play on: ";
    line += vpc::Printable(why);
    std::fprintf(stderr, "%s\n", line.c_str());
    return 1;
  }

  vpc::host::StopSignals signals;
  Takeover terminal;
  if (!terminal.Enter(why)) {
    playback.Close();
    std::fprintf(stderr, "hscrender: %s\n", why.c_str());
    return 1;
  }
  const std::string shown = vpc::Printable(name);
  vpc::host::TerminalInput input;
  std::vector<vpc::host::TermEvent> events;
  std::string drawn;
  auto next_draw = Clock::now();
  int code = -1;
  std::string error;
  while (code < 0) {
    if (const int signal = vpc::host::PendingStopSignal(); signal != 0) {
      code = vpc::host::SignalExitCode(signal);
      break;
    }
    if (g_stop_asked) {
      const bool was_paused = playback.paused();
      playback.Pause(true);
      std::this_thread::sleep_for(std::chrono::milliseconds(20));  // the sound glides out first
      terminal.Suspend();
      playback.Pause(was_paused);
      drawn.clear();
      next_draw = Clock::now();
    }
    if (g_resized.exchange(false)) {
      vpc::host::WriteFully(STDOUT_FILENO, "\x1b[2J", 4);
      drawn.clear();
      next_draw = Clock::now();
    }
    if (Clock::now() >= next_draw) {
      std::string text;
      playback.WithPlayer([&](const vpc::HscPlayer& player) { text = ViewText(ViewOf(player, playback.paused()), shown); });
      if (text != drawn) {
        if (!Draw(text)) {
          error = "cannot write to the terminal: ";
          error += std::strerror(errno);
          code = 1;
          break;
        }
        drawn = std::move(text);
      }
      next_draw = Clock::now() + kRedraw;
    }
    int timeout = static_cast<int>(
        std::chrono::duration_cast<std::chrono::milliseconds>(next_draw - Clock::now()).count() + 1);
    if (input.waiting()) timeout = std::min(timeout, kEscapeWaitMs);
    pollfd fds[2] = {{STDIN_FILENO, POLLIN, 0}, {signals.wake_fd(), POLLIN, 0}};
    const int ready = ::poll(fds, signals.wake_fd() >= 0 ? 2 : 1, std::max(timeout, 0));
    if (ready < 0 && errno != EINTR) {
      error = "cannot wait for keys: ";
      error += std::strerror(errno);
      code = 1;
      break;
    }
    events.clear();
    if (ready == 0 && input.waiting()) input.Idle(events);
    if (ready > 0 && (fds[0].revents & POLLIN)) {
      char bytes[256];
      const ssize_t n = ::read(STDIN_FILENO, bytes, sizeof bytes);
      if (n > 0) input.Feed(std::string_view(bytes, static_cast<std::size_t>(n)), events);
    } else if (ready > 0 && (fds[0].revents & (POLLHUP | POLLERR | POLLNVAL))) {
      error = "the terminal is gone";
      code = 1;
      break;
    }
    for (const vpc::host::TermEvent& event : events) {
      if (event.kind != vpc::host::TermEvent::Kind::kPress && event.kind != vpc::host::TermEvent::Kind::kRepeat) continue;
      switch (ActionOf(event.key, event.modifiers)) {
        case PlayAction::kNone:
          continue;
        case PlayAction::kPause:
          playback.Pause(!playback.paused());
          break;
        case PlayAction::kPrevious:
        case PlayAction::kNext: {
          const int direction = ActionOf(event.key, event.modifiers) == PlayAction::kNext ? 1 : -1;
          playback.WithPlayer([&](vpc::HscPlayer& player) { player.GoToPosition(StepPosition(player, direction)); });
          break;
        }
        case PlayAction::kQuit:
          code = 0;
          break;
        case PlayAction::kBreak:
          code = vpc::host::SignalExitCode(SIGINT);
          break;
        case PlayAction::kSuspend:
          g_stop_asked = true;
          break;
      }
      next_draw = Clock::now();  // show what the key did at once
      if (code >= 0) break;
    }
  }
  playback.Close();
  terminal.Leave();
  if (!error.empty()) std::fprintf(stderr, "hscrender: %s\n", error.c_str());
  return code;
}

}  // namespace hscrender
