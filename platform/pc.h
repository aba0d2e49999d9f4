// The virtual PC: one object that owns every device both programs talk to.
//
// A program receives a `Pc&` and reaches the machine only through it: ports (PortIn/PortOut),
// the interrupt vector table, video and pixel memory, and the BIOS, DOS and run-time services
// declared in display.h, keyboard.h, timing.h, sound.h and runtime.h (each names the headers
// beside the code, in bios/, dos/ and hw/, that hold them). There are no hidden
// globals: a test builds a fresh Pc, runs a program on it and inspects it afterwards.
//
// Time belongs to one scheduler (scheduler.h). Every platform call first brings the machine up to
// the present and delivers pending interrupts in time order while the interrupt flag is set;
// handlers are plain functions called on the program's own thread, as an interrupt would
// break into the running code.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/bios/bios_data.h"
#include "platform/bios/int09_keyboard.h"
#include "platform/hw/keyboard_controller.h"
#include "platform/hw/pic.h"
#include "platform/hw/sound_card.h"
#include "platform/hw/vga.h"
#include "platform/interrupts.h"
#include "platform/machine_view.h"
#include "platform/scheduler.h"

namespace vpc {

// The run-time's state for the running program (runtime.h). Only runtime.cpp knows its fields;
// the Pc holds it, made and freed there.
struct RuntimeState;
struct RuntimeStateDeleter {
  void operator()(RuntimeState* state) const;
};
std::unique_ptr<RuntimeState, RuntimeStateDeleter> NewRuntimeState();

// Thrown to leave a program from any depth (by the run-time's EndProgram, runtime.h, and by a
// host that stops it), and caught only by Pc::Run. Programs never catch it; they hold no
// resource that needs more than a destructor.
struct ProgramEnd {
  int code;
};

// Where the machine's standard output goes. The host gives the process's stdout; tests a string.
class StandardOutput {
 public:
  virtual ~StandardOutput() = default;
  struct Result {
    std::size_t written = 0;
    int error = 0;  // 0, or the DOS error number of a failed write
  };
  virtual Result Write(std::string_view bytes) = 0;
  virtual void Flush() {}
};

// A StandardOutput that keeps everything written, for tests.
class CapturedOutput : public StandardOutput {
 public:
  Result Write(std::string_view bytes) override;
  std::string text;
  // When set, the next write fails with this result instead.
  bool fail_next = false;
  Result failure{};
};

// Called at the start of every vertical retrace with the machine's view (machine_view.h): the
// hook of the host's session (front ends, snapshots, traces, scripted keys) and of tests.
// `frame` counts presented frames from 0.
class FrameSink {
 public:
  virtual ~FrameSink() = default;
  virtual void Present(MachineView& machine, std::uint64_t frame) = 0;
  // The host woke the machine from a wait between frames (SetWake): the place to end the
  // program (throw ProgramEnd) without waiting for the next frame.
  virtual void Woken(MachineView&) {}
};

struct PcConfig {
  ClockKind clock = ClockKind::kVirtual;
  // The DOS clock at power-on, in hundredths of a second after midnight.
  std::uint32_t time_of_day_hundredths = 12 * 360000;
  // The program's full path and its command tail as DOS passes them.
  std::string program_path = "C:\\PROGRAM.EXE";
  std::string command_tail;
  // Free conventional memory above the program, for its heap.
  std::size_t heap_bytes = 480 * 1024;
  // Output sample rate of the sound card's mixer.
  int audio_rate = 48000;
};

class Pc final : private MachineView {
 public:
  explicit Pc(PcConfig config = {});
  ~Pc();
  Pc(const Pc&) = delete;
  Pc& operator=(const Pc&) = delete;

  // Runs a program to its end and returns its exit code: 0 when it returns, else the code of the
  // ProgramEnd that ended it. The run-time's end steps are the run-time's: a program's main
  // block runs through RunMainBlock (runtime.h), which ends it as EndProgram does when it returns.
  int Run(const std::function<void(Pc&)>& program);

  // --- Ports --------------------------------------------------------------------------------
  std::uint8_t PortIn(std::uint16_t port);
  void PortOut(std::uint16_t port, std::uint8_t value);

  // --- The CPU's interrupt flag and software interrupts --------------------------------------
  void DisableInterrupts();  // CLI
  void EnableInterrupts();   // STI (pending interrupts are delivered at once)
  bool InterruptsEnabled() const { return interrupt_flag_; }
  // INT n: calls the handler in vector n with the interrupt flag cleared, then restores it.
  void Interrupt(std::uint8_t number);

  // The real-mode interrupt vector table at 0000:0000. Reading and writing a vector is two word
  // moves on a real machine: programs do it with interrupts disabled or through the DOS service.
  Vector ReadVector(std::uint8_t number) const { return vectors_[number]; }
  void WriteVector(std::uint8_t number, Vector vector) { vectors_[number] = vector; }

  // --- Devices ---------------------------------------------------------------------------------
  Vga& vga() { return vga_; }
  const Vga& vga() const { return vga_; }
  Pic& pic() { return pic_; }
  KeyboardController& keyboard() { return keyboard_; }
  BiosKeyboard& bios_keyboard() { return bios_keyboard_; }
  Scheduler& scheduler() { return scheduler_; }
  const Scheduler& scheduler() const { return scheduler_; }
  SoundCard& sound() { return sound_; }
  BiosData& bios_data() { return bios_data_; }
  const BiosData& bios_data() const { return bios_data_; }
  RuntimeState& runtime() { return *runtime_; }  // for the run-time's own services
  const PcConfig& config() const { return config_; }

  // --- Host side -------------------------------------------------------------------------------
  // The narrow view the host works through once the machine is built (machine_view.h).
  MachineView& view() { return *this; }
  void SetFrameSink(FrameSink* sink) { frame_sink_ = sink; }
  // A descriptor whose becoming readable wakes the machine from its waits on the real clock and
  // calls the frame sink's Woken; -1: none.
  void SetWake(int fd) { scheduler_.set_wake_fd(fd); }
  void SetStandardOutput(StandardOutput* out) { stdout_ = out; }
  StandardOutput& standard_output() { return *stdout_; }

  // The BIOS teletype (WriteTeletype) notes each character it writes, for UnshownTeletype.
  void NoteTeletype(std::uint8_t character);

  // Brings the machine up to the present and delivers pending interrupts; every platform call
  // begins with it.
  void Service();
  // Waits, without spinning the host CPU, until the next event of the machine (a retrace edge,
  // a timer tick, a key byte) or until `deadline`, whichever comes first, then services.
  void WaitForEvent(Nanos deadline = kForever);

 private:
  // The host's view (MachineView): the picture, the time, the keyboard's keys, the sound card.
  const Vga& video() const override { return vga_; }
  Nanos now() const override { return scheduler_.now(); }
  ClockKind clock() const override { return scheduler_.clock(); }
  Nanos HostElapsed() const override { return scheduler_.HostElapsed(); }
  Nanos NextPresentTime() const override { return scheduler_.NextPresentTime(); }
  void KeyDown(KeyCode key, Nanos when) override { keyboard_.KeyDown(key, when); }
  void KeyUp(KeyCode key, Nanos when) override { keyboard_.KeyUp(key, when); }
  std::uint64_t RetraceEndsSeen() const override { return retrace_ends_seen_; }
  void ListenToRegisters(RegisterListener listener) override { sound_.AddRegisterListener(std::move(listener)); }
  void ListenToSamples(AudioOutput* output) override { sound_.AddOutput(output); }
  std::string_view UnshownTeletype() const override { return unshown_teletype_; }

 private:
  // The event loop: every event up to time t, in time order, with its interrupts delivered.
  void AdvanceTo(Nanos t);
  void OnRetraceStart(std::uint64_t frame);
  void OnTimerTick();
  void RaiseIrq(int irq);
  void DeliverInterrupts();
  std::uint8_t ReadRetraceStatus();
  std::uint8_t RetraceStatusAt(Nanos t) const;

  PcConfig config_;
  std::array<Vector, 256> vectors_{};
  bool interrupt_flag_ = true;
  int interrupt_depth_ = 0;
  Scheduler scheduler_;
  Vga vga_;
  Pic pic_;
  KeyboardController keyboard_;
  BiosKeyboard bios_keyboard_;
  BiosData bios_data_;
  SoundCard sound_;
  std::unique_ptr<RuntimeState, RuntimeStateDeleter> runtime_;
  FrameSink* frame_sink_ = nullptr;
  CapturedOutput default_output_;
  StandardOutput* stdout_ = &default_output_;
  std::string unshown_teletype_;  // written since the last presented frame
  // The last platform call was a read of the input status register that returned this value
  // (see ReadRetraceStatus).
  bool last_call_was_status_read_ = false;
  std::uint8_t last_status_ = 0;
  std::uint64_t retrace_ends_seen_ = 0;  // reads without the retrace bit right after one with it
  std::optional<Nanos> look_began_;      // the last of those, until the program reads the status again
};

}  // namespace vpc
