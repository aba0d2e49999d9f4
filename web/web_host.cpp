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
//   korventaPresent(frame, pointer, width, height, changed, first, last)
//                                a presented frame; when `changed`, its RGBA picture at `pointer`,
//                                of which only rows `first`..`last` differ from the picture sent
//                                before (all of them after a change of size)
//   korventaSound(pointer, count, now)
//                                the sound card's register writes since the last call: `count`
//                                triplets of doubles (machine time in ms, register, value) at
//                                `pointer`, sent at machine time `now` ms (the page's audio
//                                worklet plays them on its own chip)
//   korventaEnded(code)          the program ended with exit code `code`
#include <emscripten.h>

#include <cstdint>
#include <cstring>
#include <ctime>
#include <vector>

#include "platform/host/host.h"
#include "platform/host/picture/presented_frame.h"
#include "platform/pc.h"
#include "platform/runtime.h"
#include "web/page_keys.h"

namespace {

EM_JS(int, WebStarted, (), { return Module.korventaStarted() ? 1 : 0; });
EM_JS(int, WebVirtualClock, (), { return Module.korventaVirtualClock() ? 1 : 0; });
EM_JS(void, WebStart, (int time_of_day), { Module.korventaStart(time_of_day); });
EM_JS(int, WebNextKey, (), { return Module.korventaNextKey(); });
EM_JS(void, WebKeyGiven, (double frame), { Module.korventaKeyGiven(frame); });
EM_JS(void, WebPresent,
      (double frame, const std::uint8_t* pixels, int width, int height, int changed, int first, int last),
      { Module.korventaPresent(frame, pixels, width, height, changed, first, last); });
EM_JS(void, WebSound, (const double* writes, int count, double now),
      { Module.korventaSound(writes, count, now); });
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

// Every presented frame: the keys queued since the last, the sound card's writes, then the
// picture when it changed.
class PageSink : public vpc::FrameSink {
 public:
  void Listen(vpc::MachineView& machine) {
    machine.ListenToRegisters([this](vpc::Nanos when, std::uint8_t reg, std::uint8_t value) {
      writes_.push_back(static_cast<double>(when) / kNanosPerMs);
      writes_.push_back(reg);
      writes_.push_back(value);
    });
  }

  void SendSound(vpc::MachineView& machine) {
    if (writes_.empty()) return;
    WebSound(writes_.data(), static_cast<int>(writes_.size() / 3), static_cast<double>(machine.now()) / kNanosPerMs);
    writes_.clear();
  }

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
    const bool changed = unshown_ && !(behind && !rgba_.empty());
    int first = 0, last = -1;
    if (changed) {
      unshown_ = false;
      const vpc::host::Image& image = presented.picture();
      const bool resized = image.width != width_ || image.height != height_;
      width_ = image.width;
      height_ = image.height;
      const auto row_pixels = static_cast<std::size_t>(width_);
      rgba_.resize(row_pixels * static_cast<std::size_t>(height_) * 4);
      row_.resize(row_pixels * 4);
      // Only the rows that differ from the page's copy go over, as one band.
      for (int y = 0; y < height_; ++y) {
        const std::uint8_t* from = image.Pixel(0, y);
        for (std::size_t x = 0; x < row_pixels; ++x) {
          row_[x * 4] = from[x * 3];
          row_[x * 4 + 1] = from[x * 3 + 1];
          row_[x * 4 + 2] = from[x * 3 + 2];
          row_[x * 4 + 3] = 0xFF;
        }
        std::uint8_t* to = &rgba_[static_cast<std::size_t>(y) * row_pixels * 4];
        if (!resized && std::memcmp(to, row_.data(), row_.size()) == 0) continue;
        std::memcpy(to, row_.data(), row_.size());
        if (last < first) first = y;
        last = y;
      }
    }
    WebPresent(static_cast<double>(frame), rgba_.data(), width_, height_, last >= first ? 1 : 0, first, last);
    // On the virtual clock nothing waits: the browser gets its turn once a frame.
    if (machine.clock() == vpc::ClockKind::kVirtual) emscripten_sleep(0);
  }

 private:
  vpc::web::PageKeys keys_;
  vpc::host::PresentedFrames frames_;
  bool unshown_ = false;        // the page has not drawn the screen as it stands
  int width_ = 0, height_ = 0;  // of the picture drawn last
  std::vector<std::uint8_t> rgba_;  // the picture as the page has it
  std::vector<std::uint8_t> row_;   // one row on its way into rgba_
  std::vector<double> writes_;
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
  WebStart(static_cast<int>(config.time_of_day_hundredths));
  int code = 0;
  {
    Pc pc(config);
    PageSink sink;
    sink.Listen(pc.view());
    pc.SetFrameSink(&sink);
    code = RunMainBlock(pc, program);
    sink.SendSound(pc.view());  // the last writes, such as the keys let go of at the end
    pc.SetFrameSink(nullptr);
  }
  WebEnded(code);
  return code;
}

}  // namespace vpc::host
