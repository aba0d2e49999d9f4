// The machine: port dispatch, the event loop that keeps time, and interrupt delivery.
#include "platform/pc.h"

#include <algorithm>

#include "platform/bios/int08_timer.h"
#include "platform/bios/int10_video.h"
#include "platform/hw/ports.h"

namespace vpc {

CapturedOutput::Result CapturedOutput::Write(std::string_view bytes) {
  if (fail_next) {
    fail_next = false;
    text.append(bytes.substr(0, std::min(bytes.size(), failure.written)));
    return failure;
  }
  text.append(bytes);
  return {bytes.size(), 0};
}

Pc::Pc(PcConfig config)
    : config_(std::move(config)),
      scheduler_(config_.clock),
      sound_(config_.audio_rate),
      runtime_(NewRuntimeState()) {
  // The DOS clock at power-on, and the BIOS tick count that goes with it.
  bios_data_.start_hundredths = static_cast<std::uint32_t>(config_.time_of_day_hundredths % kHundredthsPerDay);
  bios_data_.start_ticks =
      static_cast<std::uint32_t>(std::int64_t{bios_data_.start_hundredths} * kPitHz / (kPitDivisor * 100));
  bios_data_.tick_count = bios_data_.start_ticks;
  vectors_[kTimerVector] = {&TimerInterruptHandler, nullptr};
  vectors_[kKeyboardVector] = {&BiosKeyboard::InterruptHandler, nullptr};
  SetVideoMode(*this, 0x03);
}

Pc::~Pc() = default;

int Pc::Run(const std::function<void(Pc&)>& program) {
  int code = 0;
  try {
    program(*this);
  } catch (const ProgramEnd& end) {
    code = end.code;
  }
  sound_.AdvanceTo(scheduler_.now());
  return code;
}

// --- Ports -----------------------------------------------------------------------------------

std::uint8_t Pc::PortIn(std::uint16_t port) {
  if (port == kInputStatusPort) return ReadRetraceStatus();
  Service();
  switch (port) {
    case kPicCommandPort:
    case kPicMaskPort:
      return pic_.PortIn(port);
    case kKeyboardDataPort:
      return keyboard_.ReadData(scheduler_.now());
    case kKeyboardControlPort:
      return keyboard_.port61();
    case kDacReadIndexPort:
    case kDacWriteIndexPort:
    case kDacDataPort:
      return vga_.PortIn(port);
    case kOplAddressPort:
    case kOplDataPort:
      return sound_.PortIn(scheduler_.now(), port);
    default:
      return 0xFF;
  }
}

void Pc::PortOut(std::uint16_t port, std::uint8_t value) {
  Service();
  switch (port) {
    case kPicCommandPort:
    case kPicMaskPort:
      pic_.PortOut(port, value);
      DeliverInterrupts();  // an EOI may free a line that is waiting
      break;
    case kKeyboardControlPort:
      keyboard_.WritePort61(value);
      break;
    case kDacReadIndexPort:
    case kDacWriteIndexPort:
    case kDacDataPort:
      vga_.PortOut(port, value);
      break;
    case kOplAddressPort:
    case kOplDataPort:
      sound_.PortOut(scheduler_.now(), port, value);
      break;
    default:
      break;
  }
}

// Input status register 1 at 3DAh. A program waiting for the retrace reads it in a tight loop;
// the second read in a row that would see the same value stands for the whole spin, so the
// machine moves on (sleeping on the real clock, jumping on the virtual one) to the next change
// of the register or the next event before it answers. Interrupts due in between are delivered
// on the way, as they would break into the loop.
std::uint8_t Pc::ReadRetraceStatus() {
  const bool spinning = last_call_was_status_read_;
  if (look_began_) {
    // Back to wait for the retrace after the one it saw end: its look at its keys is over.
    keyboard_.Looked(*look_began_, scheduler_.now());
    look_began_.reset();
  }
  Service();
  std::uint8_t status = RetraceStatusAt(scheduler_.now());
  if (spinning && status == last_status_) {
    const Nanos now = scheduler_.now();
    const std::uint64_t frame = FrameAt(now);
    const std::int64_t line = LineAt(now);
    const Nanos edge = line < kRetraceStartLine ? LineTime(frame, kRetraceStartLine)
                       : line < kRetraceEndLine ? LineTime(frame, kRetraceEndLine)
                                                : LineTime(frame + 1, kRetraceStartLine);
    WaitForEvent(edge);
    status = RetraceStatusAt(scheduler_.now());
  }
  if ((last_status_ & kVerticalRetrace) != 0 && (status & kVerticalRetrace) == 0) {
    ++retrace_ends_seen_;
    look_began_ = scheduler_.now();
  }
  last_status_ = status;
  last_call_was_status_read_ = true;
  return status;
}

std::uint8_t Pc::RetraceStatusAt(Nanos t) const {
  const std::int64_t line = LineAt(t);
  // Bit 0 (display disabled) is reported for the vertical retrace only: the horizontal blanks
  // come 31 000 times a second, and nothing here waits for them.
  const bool retrace = line >= kRetraceStartLine && line < kRetraceEndLine;
  return retrace ? static_cast<std::uint8_t>(kVerticalRetrace | kDisplayDisabled) : std::uint8_t{0};
}

// --- Interrupts -----------------------------------------------------------------------------

void Pc::DisableInterrupts() {
  Service();
  interrupt_flag_ = false;
}

void Pc::EnableInterrupts() {
  interrupt_flag_ = true;
  Service();
}

void Pc::Interrupt(std::uint8_t number) {
  const Vector vector = vectors_[number];
  if (vector.handler == nullptr) return;
  const bool saved_flag = interrupt_flag_;
  interrupt_flag_ = false;
  ++interrupt_depth_;
  struct Restore {
    Pc& pc;
    bool flag;
    ~Restore() {
      --pc.interrupt_depth_;
      pc.interrupt_flag_ = flag;
    }
  } restore{*this, saved_flag};
  vector.handler(*this, vector.context);
}

void Pc::RaiseIrq(int irq) { pic_.Raise(irq); }

void Pc::DeliverInterrupts() {
  while (interrupt_flag_) {
    const int irq = pic_.Deliverable();
    if (irq < 0) return;
    pic_.Acknowledge(irq);
    Interrupt(static_cast<std::uint8_t>(kFirstIrqVector + irq));
  }
}

// --- Time -------------------------------------------------------------------------------------

void Pc::Service() {
  last_call_was_status_read_ = false;
  const Nanos target = scheduler_.clock() == ClockKind::kReal ? scheduler_.HostElapsed() : scheduler_.now();
  AdvanceTo(target);
  DeliverInterrupts();
}

void Pc::WaitForEvent(Nanos deadline) {
  const Nanos next = std::min({deadline, scheduler_.NextTickTime(), scheduler_.NextPresentTime(),
                               keyboard_.NextEventTime()});
  // The host wakes a little late; the machine still stops at the event it waited for (a retrace
  // lasts only 64 microseconds), and the next platform call catches up with the host's time.
  if (!scheduler_.SleepUntil(next)) {
    // Woken early by the host: the wait ends, short of its event, as an interrupt would end it.
    last_call_was_status_read_ = false;
    if (frame_sink_ != nullptr) frame_sink_->Woken(*this);
    AdvanceTo(std::min(next, scheduler_.HostElapsed()));
    DeliverInterrupts();
    return;
  }
  AdvanceTo(next);
  last_call_was_status_read_ = false;
  DeliverInterrupts();
}

// Handles every event up to time t in time order: presentations at the start of each vertical
// retrace, timer ticks and keyboard bytes. An interrupt raised by an event is delivered before
// the next event when the interrupt flag is set.
void Pc::AdvanceTo(Nanos t) {
  for (;;) {
    const Nanos present = scheduler_.NextPresentTime();
    const Nanos tick = scheduler_.NextTickTime();
    const Nanos key = keyboard_.NextEventTime();
    const Nanos next = std::min({present, tick, key});
    if (next > t) break;
    if (next > scheduler_.now()) scheduler_.set_now(next);
    if (next == present) {
      const std::uint64_t frame = scheduler_.next_frame();
      scheduler_.FrameHandled();
      OnRetraceStart(frame);
    } else if (next == tick) {
      scheduler_.TickHandled();
      OnTimerTick();
    } else if (keyboard_.HandleEvent(next)) {
      RaiseIrq(kKeyboardIrq);
    }
    DeliverInterrupts();
  }
  if (t > scheduler_.now()) scheduler_.set_now(t);
  sound_.AdvanceTo(scheduler_.now());
}

void Pc::OnRetraceStart(std::uint64_t frame) {
  if (frame_sink_ != nullptr) frame_sink_->Present(*this, frame);
  unshown_teletype_.clear();
}

void Pc::NoteTeletype(std::uint8_t character) {
  constexpr std::size_t kKept = 4096;
  if (unshown_teletype_.size() >= kKept) unshown_teletype_.erase(0, unshown_teletype_.size() - kKept + 1);
  unshown_teletype_ += static_cast<char>(character);
}

void Pc::OnTimerTick() { RaiseIrq(kTimerIrq); }

}  // namespace vpc
