// hscrender --play: the player and the chip run in the audio device's callback, one player step
// per timer tick of the machine (18.2 a second) counted in the device's samples, so the song
// keeps its time sample-accurately; the terminal shows it a few times a second and takes keys.
#include "tools/hscrender/play.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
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

#include "platform/host/audio/audio_device.h"
#include "platform/host/stop_signals.h"
#include "platform/host/terminal/terminal_keys.h"
#include "platform/host/terminal/terminal_takeover.h"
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
    int rate = kSampleRate;
    if (!device_.Open(rate, 1024, &Playback::Callback, this, why)) return false;
    rate_ = static_cast<std::uint64_t>(rate);
    ramp_step_ = static_cast<float>(1.0 / (kRampSeconds * static_cast<double>(rate)));
    chip_ = std::make_unique<vpc::Opl2>(static_cast<std::uint32_t>(rate));
    player_.Start(module_);
    device_.Play(true);
    return true;
  }

  // Runs `f` on the player while the device's thread keeps off it.
  template <typename F>
  void WithPlayer(F f) {
    const vpc::host::AudioDevice::Lock lock(device_);
    f(player_);
  }

  // Paused, the sound glides out and the song holds where it is; resumed, it goes on from there.
  void Pause(bool paused) { paused_.store(paused, std::memory_order_relaxed); }
  bool paused() const { return paused_.load(std::memory_order_relaxed); }

  // The sound glided out, the device closed, the card silenced.
  void Close() {
    if (!device_.is_open()) return;
    Pause(true);
    const auto give_up = Clock::now() + kFadeOutLimit;
    while (!held_.load(std::memory_order_acquire) && Clock::now() < give_up && device_.playing()) {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    device_.Close();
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
  vpc::host::AudioDevice device_;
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
  vpc::host::TerminalTakeover terminal(STDIN_FILENO, STDOUT_FILENO);
  if (!terminal.Open(why) || !terminal.TakeInput(why)) {
    terminal.Leave();
    playback.Close();
    std::fprintf(stderr, "hscrender: %s\n", why.c_str());
    return 1;
  }
  // The view's lines do not wrap while it is on.
  terminal.EnterScreen(vpc::host::EnterSequence(false) + "\x1b[?7l", "\x1b[?7h" + vpc::host::LeaveSequence(false));
  const std::string shown = vpc::Printable(name);
  vpc::host::TerminalInput input;
  std::vector<vpc::host::TermEvent> events;
  std::string drawn;
  auto next_draw = Clock::now();
  int code = -1;
  std::string error;
  bool suspend = false;  // Ctrl+Z
  while (code < 0) {
    if (const int signal = vpc::host::PendingStopSignal(); signal != 0) {
      code = vpc::host::SignalExitCode(signal);
      break;
    }
    if (vpc::host::TerminalTakeover::StopAsked()) suspend = true;
    if (std::exchange(suspend, false)) {
      const bool was_paused = playback.paused();
      playback.Pause(true);
      std::this_thread::sleep_for(std::chrono::milliseconds(20));  // the sound glides out first
      terminal.Suspend();
      playback.Pause(was_paused);
      drawn.clear();
      next_draw = Clock::now();
    }
    if (vpc::host::TerminalTakeover::Resized()) {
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
          suspend = true;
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
