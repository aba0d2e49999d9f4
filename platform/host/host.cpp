#include "platform/host/host.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <sys/time.h>
#include <vector>

#include "platform/cp437.h"
#include "platform/host/front_end.h"
#include "platform/host/front_end_choice.h"
#include "platform/host/options.h"
#include "platform/host/capture/outputs.h"
#include "platform/host/session.h"
#include "platform/host/stop_signals.h"
#include "platform/pc.h"
#include "platform/runtime.h"

namespace vpc::host {
namespace {

constexpr int kBadOption = 2;

// The machine's standard output is the process's, unbuffered, with failures given back as DOS
// error numbers. While the program's picture fills the same terminal, what it writes is held
// back and shown when the terminal is given back.
class ProcessOutput : public StandardOutput {
 public:
  void HoldBack() { holding_ = true; }

  // Writes what was held back (the program's own flush at its end holds on).
  void Release() {
    if (!holding_) return;
    holding_ = false;
    Write(held_);
    held_.clear();
  }

  Result Write(std::string_view bytes) override {
    if (holding_) {
      held_.append(bytes);
      return {bytes.size(), 0};
    }
    Result result;
    while (result.written < bytes.size()) {
      const ssize_t n = ::write(STDOUT_FILENO, bytes.data() + result.written, bytes.size() - result.written);
      if (n > 0) {
        result.written += static_cast<std::size_t>(n);
      } else if (n < 0 && errno == EINTR) {
        continue;
      } else {
        // A full disk is a short write; anything else a failure of the handle or the device.
        if (n < 0 && errno != ENOSPC) result.error = errno == EBADF ? 6 : errno == EACCES ? 5 : 29;
        if (failure_.empty()) failure_ = n < 0 ? std::strerror(errno) : "nothing could be written";
        break;
      }
    }
    return result;
  }

  // Why the first write that failed did, or empty.
  const std::string& failure() const { return failure_; }

 private:
  bool holding_ = false;
  std::string held_;
  std::string failure_;
};

// What the BIOS teletype left on the screen after the last frame, as text for a terminal or a
// script: the characters as their Unicode look-alikes, CR LF (or LF) as a line end, the cursor
// movements of CR and BS and the bell left out; the text ends with a line end.
std::string TeletypeText(std::string_view written) {
  std::string text;
  for (const char c : written) {
    switch (c) {
      case '\n':
        text += '\n';
        break;
      case '\r':
      case '\b':
      case '\a':
        break;
      default:
        cp437::AppendUtf8(text, cp437::ToUnicode(static_cast<std::uint8_t>(c)));
        break;
    }
  }
  if (!text.empty() && text.back() != '\n') text += '\n';
  return text;
}

std::uint32_t LocalTimeOfDay() {
  timeval now{};
  gettimeofday(&now, nullptr);
  std::tm local{};
  const std::time_t seconds = now.tv_sec;
  localtime_r(&seconds, &local);
  return static_cast<std::uint32_t>(((local.tm_hour * 60 + local.tm_min) * 60 + std::min(local.tm_sec, 59)) * 100 +
                                    now.tv_usec / 10000);
}

}  // namespace

int RunProgram(int argc, char** argv, const ProgramInfo& info, const std::function<void(Pc&)>& program) {
  std::vector<std::string_view> args(argv + std::min(argc, 1), argv + argc);
  ParsedOptions parsed = ParseHostOptions(args);
  if (!parsed.ok()) {
    std::fprintf(stderr, "%s: %s\n", info.name, parsed.error.c_str());
    return kBadOption;
  }
  HostOptions& options = parsed.options;
  if (options.help) {
    std::fputs(Usage(info.name, info.summary).c_str(), stdout);
    return 0;
  }
  if (options.version) {
    std::printf("%s %s\n", info.name, kVersion);
    return 0;
  }
  if (options.video.empty()) {
    options.video = ChooseFrontEnd();
    if (options.video.empty()) {
      std::fprintf(stderr, "%s: no display and no terminal to show the picture on: choose %s\n", info.name,
                   ListFrontEndNames("--video=", ", ", " or ").c_str());
      return kBadOption;
    }
  }

  FrontEndSettings settings{info.name, info.window_title, options.scale, options.fullscreen};
  std::string error;
  std::unique_ptr<FrontEnd> front_end = MakeFrontEnd(options.video, settings, error);
  if (!front_end) {
    std::fprintf(stderr, "%s: %s\n", info.name, error.c_str());
    return kBadOption;
  }

  PcConfig config;
  config.clock = options.Clock();
  config.time_of_day_hundredths = options.time_of_day.value_or(LocalTimeOfDay());
  config.program_path = info.dos_path;
  config.command_tail = options.CommandTail();
  config.heap_bytes = options.memory_kb * 1024;

  // From here on SIGINT, SIGTERM and SIGHUP end the program the orderly way: the outputs are
  // finished and the front end given back.
  StopSignals stop_signals;
  Outputs outputs;
  auto note = [&info](const std::string& line) { std::fprintf(stderr, "%s: %s\n", info.name, line.c_str()); };
  if (!outputs.Open(options, config.audio_rate, error, note)) {
    // A signal while an output waited for its reader ends the run before it started, as a
    // signal ends any run; what it created is gone again.
    if (const int signal = PendingStopSignal()) return SignalExitCode(signal);
    std::fprintf(stderr, "%s: %s\n", info.name, error.c_str());
    return kBadOption;
  }

  // A closed pipe on standard output is a failed write for the program, not the end of the process.
  std::signal(SIGPIPE, SIG_IGN);
  ProcessOutput process_output;
  if (options.video == kTerminalFrontEnd && isatty(STDOUT_FILENO)) process_output.HoldBack();
  auto pc = std::make_unique<Pc>(config);
  pc->SetStandardOutput(&process_output);
  pc->SetWake(stop_signals.wake_fd());
  // From here on the host works through the machine's view alone.
  MachineView& machine = pc->view();
  outputs.Listen(machine);
  Session session(options, info.name, *front_end, outputs);
  pc->SetFrameSink(&session);

  if (!session.Start(machine, error)) {
    outputs.Discard();
    std::fprintf(stderr, "%s: %s\n", info.name, error.c_str());
    return kBadOption;
  }
  if (!outputs.Begin(error)) {
    session.Stop(machine);
    outputs.Discard();
    std::fprintf(stderr, "%s: %s\n", info.name, error.c_str());
    return kOutputLost;
  }
  int code = RunMainBlock(*pc, program);
  session.Stop(machine);

  // The machine has rendered its sound up to the moment it stopped.
  std::vector<std::string> problems;
  const bool outputs_whole = outputs.Close(machine.now(), problems);
  if (!outputs_whole && (code == 0 || code == kStoppedByFrameLimit)) code = kOutputLost;
  process_output.Release();
  // The last words a program writes on the screen as it ends (the "^C" of Ctrl-Break) were in no
  // frame the person saw: they follow on standard output, where the screen's text would be.
  const std::string last_words = TeletypeText(machine.UnshownTeletype());
  if (!last_words.empty()) process_output.Write(last_words);
  for (const std::string& problem : problems) std::fprintf(stderr, "%s: %s\n", info.name, problem.c_str());
  // What the program could not write went nowhere: the reason goes where it can still be read.
  if (!process_output.failure().empty()) {
    std::fprintf(stderr, "%s: standard output failed: %s\n", info.name, process_output.failure().c_str());
  }
  return code;
}

}  // namespace vpc::host
