// The browser's host: runs a program on the virtual PC inside a web page.
//
// The same RunProgram as the native host (host.h), built with Emscripten. The machine keeps its
// blocking loops: every wait of the real clock is a sleep that hands control back to the browser
// (Asyncify), so the page stays responsive and the machine's time follows the browser's clock.
// The page's script (korventa.js) shows the pictures and queues the keys; this side talks
// to it through a few functions on `Module`:
//
//   korventaStarted()            1 once the visitor has started the machine (or ?autostart=1)
//   korventaVirtualClock()       1 when the page asks for the virtual clock (?clock=virtual, for
//                                tests: as fast as the browser allows and repeatable, frame for
//                                frame the same as a headless run)
//   korventaStart(timeOfDay)     the machine starts, its DOS clock at `timeOfDay` hundredths
//   korventaNextKey()            the next key the visitor pressed or let go, (down << 16 |
//                                extended << 8 | scan code), or -1 when none; PageKeys
//                                (page_keys.h) decides when each reaches the machine
//   korventaKeyGiven(frame)      the oldest key taken and not yet given reached the machine in
//                                presented frame `frame`
//   korventaShownWidth(), korventaShownHeight()
//                                the size the page shows the picture at, in device pixels
//   korventaPresent(frame, pointer, width, height, shown, shown_width, shown_height, shown_first,
//                   shown_last)
//                                a presented frame: at `pointer` the picture as the page has it,
//                                width x height RGB (valid until the next call; the page reads it
//                                only when asked for it); at `shown` the picture enlarged sharp
//                                to shown_width x shown_height (RGBA), of which rows
//                                `shown_first`..`shown_last` are drawn anew (none when
//                                shown_last < shown_first)
//   korventaAudioRate()          the sample rate the page plays sound at, or 0 for no sound
//   korventaSoundStarts(first)   the program wrote to its sound card for the first time, at
//                                sample number `first` of the run: the sound from here on is
//                                to play (as in the window, there is none before)
//   korventaSound(pointer, count, now)
//                                the sound card's next `count` samples (mono floats from -1 to
//                                1, the first channel) at `pointer`, sent at machine time `now`
//                                ms; sample k of the run is at machine time k / rate, and the
//                                first sent is sample `first` of korventaSoundStarts
//   korventaEnded(code)          the program ended with exit code `code`
#include <emscripten.h>

#include <cstdint>
#include <cstring>
#include <ctime>
#include <span>
#include <vector>

#include "platform/host/host.h"
#include "platform/host/picture/presented_frame.h"
#include "platform/host/picture/sharp_scaler.h"
#include "platform/pc.h"
#include "platform/runtime.h"
#include "web/page_keys.h"

namespace {

EM_JS(int, WebStarted, (), { return Module.korventaStarted() ? 1 : 0; });
EM_JS(int, WebVirtualClock, (), { return Module.korventaVirtualClock() ? 1 : 0; });
EM_JS(void, WebStart, (int time_of_day), { Module.korventaStart(time_of_day); });
EM_JS(int, WebNextKey, (), { return Module.korventaNextKey(); });
EM_JS(void, WebKeyGiven, (double frame), { Module.korventaKeyGiven(frame); });
EM_JS(int, WebShownWidth, (), { return Module.korventaShownWidth(); });
EM_JS(int, WebShownHeight, (), { return Module.korventaShownHeight(); });
EM_JS(void, WebPresent,
      (double frame, const std::uint8_t* pixels, int width, int height, const std::uint32_t* shown, int shown_width,
       int shown_height, int shown_first, int shown_last),
      { Module.korventaPresent(frame, pixels, width, height, shown, shown_width, shown_height, shown_first, shown_last); });
EM_JS(int, WebAudioRate, (), { return Module.korventaAudioRate(); });
EM_JS(void, WebSoundStarts, (double first), { Module.korventaSoundStarts(first); });
EM_JS(void, WebSound, (const float* samples, int count, double now),
      { Module.korventaSound(samples, count, now); });
EM_JS(void, WebEnded, (int code), { Module.korventaEnded(code); });

constexpr int kStartPollMs = 50;

// The browser's local time of day, in hundredths of a second after midnight.
std::uint32_t LocalTimeOfDay() {
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  std::tm local{};
  const std::time_t seconds = now.tv_sec;
  ::localtime_r(&seconds, &local);
  return static_cast<std::uint32_t>((local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec) * 100 +
                                    now.tv_nsec / 10'000'000);
}

constexpr double kNanosPerMs = 1e6;

// The sound card's output for the page: the machine's own chip, rendered in step with machine
// time as for the window from the program's first write to the card on (before it, the card
// renders nothing), kept until the next presented frame hands it over.
class PageSound : public vpc::AudioOutput {
 public:
  void Samples(std::span<const std::int16_t> interleaved_stereo) override {
    for (std::size_t i = 0; i + 1 < interleaved_stereo.size(); i += 2) {
      samples_.push_back(static_cast<float>(interleaved_stereo[i]) / 32768.0f);
    }
  }

  void Send(vpc::MachineView& machine) {
    if (samples_.empty()) return;
    WebSound(samples_.data(), static_cast<int>(samples_.size()), static_cast<double>(machine.now()) / kNanosPerMs);
    samples_.clear();
  }

 private:
  std::vector<float> samples_;
};

// Every presented frame: the sound since the last, the keys queued since the last, then the
// picture when it changed.
class PageSink : public vpc::FrameSink {
 public:
  // With sound at `rate`: from the program's first write to its sound card, the card renders its
  // chip into the page's sound.
  void Listen(vpc::MachineView& machine, int rate) {
    machine.ListenToRegisters([this, &machine, rate](vpc::Nanos when, std::uint8_t, std::uint8_t) {
      if (listening_) return;
      listening_ = true;
      machine.ListenToSamples(&sound_);
      WebSoundStarts(static_cast<double>(vpc::MulDiv(when, rate, 1'000'000'000)));
    });
  }

  void SendSound(vpc::MachineView& machine) { sound_.Send(machine); }

  void Present(vpc::MachineView& machine, std::uint64_t frame) override {
    SendSound(machine);
    for (int key = WebNextKey(); key >= 0; key = WebNextKey()) {
      keys_.Queue({static_cast<std::uint8_t>(key & 0xFF), ((key >> 8) & 1) != 0}, (key >> 16) != 0);
    }
    keys_.Present(machine, frame, [frame](vpc::KeyCode, bool) { WebKeyGiven(static_cast<double>(frame)); });
    // Drawn again only when it looks different (FrameWatch costs next to nothing at rest), and
    // not when the next frame is due already, as when the browser woke the machine late: it
    // would only delay the catching up.
    const vpc::host::PresentedFrame presented = frames_.Make(machine.video(), frame, machine.now(), true);
    unshown_ = unshown_ || *presented.changed();
    const bool behind = machine.clock() == vpc::ClockKind::kReal && machine.HostElapsed() >= machine.NextPresentTime();
    const bool changed = unshown_ && !(behind && page_.width > 0);
    int first = 0, last = -1;
    if (changed) {
      unshown_ = false;
      const vpc::host::Image& image = presented.picture();
      const bool resized = image.width != page_.width || image.height != page_.height;
      if (resized) page_.Resize(image.width, image.height);
      const std::size_t row_bytes = static_cast<std::size_t>(page_.width) * 3;
      // The rows that differ from the page's copy, as one band: only those are enlarged again.
      for (int y = 0; y < page_.height; ++y) {
        const std::uint8_t* from = image.Pixel(0, y);
        std::uint8_t* kept = &page_.rgb[static_cast<std::size_t>(y) * row_bytes];
        if (!resized && std::memcmp(kept, from, row_bytes) == 0) continue;
        std::memcpy(kept, from, row_bytes);
        if (last < first) first = y;
        last = y;
      }
    }
    // The picture at the size the page shows it, in device pixels, enlarged sharp as the
    // window's is: only the rows that show changed ones, all of them at a new size.
    const int shown_width = WebShownWidth(), shown_height = WebShownHeight();
    vpc::host::SharpScaler::Rows drawn;
    if (page_.width > 0 && shown_width > 0 && shown_height > 0) {
      int from = first, to = last;
      if (shown_width != shown_width_ || shown_height != shown_height_) {
        shown_width_ = shown_width;
        shown_height_ = shown_height;
        shown_.assign(static_cast<std::size_t>(shown_width) * static_cast<std::size_t>(shown_height), 0);
        from = 0;
        to = page_.height - 1;
      }
      if (to >= from) {
        drawn = scaler_.Draw(page_, from, to, shown_width_, shown_height_, shown_.data(),
                             static_cast<std::size_t>(shown_width_));
      }
    }
    WebPresent(static_cast<double>(frame), page_.rgb.data(), page_.width, page_.height, shown_.data(), shown_width_,
               shown_height_, drawn.first, drawn.last);
    // On the virtual clock nothing waits: the browser gets its turn once a frame.
    if (machine.clock() == vpc::ClockKind::kVirtual) emscripten_sleep(0);
  }

 private:
  vpc::web::PageKeys keys_;
  vpc::host::PresentedFrames frames_;
  bool unshown_ = false;        // the page has not drawn the screen as it stands
  vpc::host::Image page_;  // the picture as the page has it
  vpc::host::SharpScaler scaler_{vpc::host::SharpScaler::Order::kRgba};
  int shown_width_ = 0, shown_height_ = 0;  // the size the page shows the picture at
  std::vector<std::uint32_t> shown_;        // the picture at that size, RGBA
  PageSound sound_;
  bool listening_ = false;
};

}  // namespace

namespace vpc::host {

int RunProgram(int, char**, const ProgramInfo& info, const std::function<void(Pc&)>& program) {
  // The machine waits for the visitor, so that its opening is not played to nobody.
  while (!WebStarted()) emscripten_sleep(kStartPollMs);
  PcConfig config;
  config.clock = WebVirtualClock() ? ClockKind::kVirtual : ClockKind::kReal;
  config.program_path = info.dos_path;
  config.time_of_day_hundredths = LocalTimeOfDay();
  // The sound follows the real clock only: on the virtual clock the machine runs ahead of any
  // loudspeaker.
  const int rate = config.clock == ClockKind::kReal ? WebAudioRate() : 0;
  if (rate > 0) config.audio_rate = rate;
  WebStart(static_cast<int>(config.time_of_day_hundredths));
  int code = 0;
  {
    Pc pc(config);
    PageSink sink;
    if (rate > 0) sink.Listen(pc.view(), rate);
    pc.SetFrameSink(&sink);
    code = RunMainBlock(pc, program);
    sink.SendSound(pc.view());  // the last writes, such as the keys let go of at the end
    pc.SetFrameSink(nullptr);
  }
  WebEnded(code);
  return code;
}

}  // namespace vpc::host
