// hscrender: plays an HSC-Tracker module on the emulated OPL2 and writes the
// sound to a WAV file, optionally the register writes to a DRO capture; or
// plays it through the audio device with a live view in the terminal.
//
//   hscrender MODULE OUT.wav [--seconds N] [--dro OUT.dro]
//   hscrender --play MODULE
//
// One player step per PC timer tick (18.2 a second), 48000 Hz output. Where standard error is a
// terminal, a line there shows the seconds rendered of the whole while it works (progress.h).
// Exit code 0 on success, 1 when a file cannot be read or written, 2 on a wrong command line
// or a file that is not a module (too short for its instrument table and order list, or an
// order list that reaches no pattern the file holds: it would play nothing, or noise). SIGINT,
// SIGTERM and SIGHUP end a render where it is, with its files finished as they stand (their
// headers true) and exit code 128 + the signal's number, as they end the programs
// (stop_signals.h); one while an output waits for its reader (a FIFO) removes what the render
// had made.
//
// --play (play.h) takes the terminal over: the order position, pattern, row and speed, and for
// every channel the note it played last, its instrument and its meter level, redrawn ten times a
// second. Space pauses and resumes (the sound glides out and the song holds), Left and Right go
// to row 0 of the order position before or after, q or Esc quits (exit code 0). The terminal is
// given back on every way out. Standard input or output no terminal: exit code 2; no audio
// device: one line naming why, exit code 1.
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/host/capture/dro_writer.h"
#include "platform/host/capture/output_file.h"
#include "platform/host/progress.h"
#include "platform/host/stop_signals.h"
#include "platform/host/capture/wav_writer.h"
#include "platform/hw/opl2.h"
#include "platform/music/hsc_module.h"
#include "platform/music/hsc_player.h"
#include "platform/printable.h"
#include "platform/timing.h"
#include "tools/hscrender/play.h"

namespace {

constexpr std::uint32_t kSampleRate = 48000;
// The machine's timer: a tick every kPitDivisor cycles of its kPitHz clock.
constexpr auto kPitClock = static_cast<std::uint64_t>(vpc::kPitHz);
constexpr auto kTickDivisor = static_cast<std::uint64_t>(vpc::kPitDivisor);
constexpr double kDefaultSeconds = 120.0;
// A WAV holds at most 4 GiB of samples (its sizes are 32-bit): 22369 seconds of 16-bit stereo.
constexpr double kMaxSeconds = static_cast<double>((0xFFFFFFFFull - 44) / (4 * kSampleRate));

const char kUsage[] =
    "usage: hscrender MODULE OUT.wav [--seconds N] [--dro OUT.dro]\n"
    "       hscrender --play MODULE\n";
const char kHelp[] =
    "Renders an HSC module to a 16-bit stereo WAV file at 48000 Hz (120 seconds unless --seconds\n"
    "says otherwise), with --dro its register writes as a DRO 2.0 capture too.\n"
    "--play plays it through the audio device with a live view in the terminal:\n"
    "  Space pause/resume   Left/Right previous/next order position   q or Esc quit\n";

struct Options {
  std::string module_path;
  std::string wav_path;
  std::string dro_path;
  double seconds = kDefaultSeconds;
  bool play = false;
};

constexpr int kFailed = 1;
constexpr int kRefused = 2;

int Fail(const std::string& message, int code = kFailed) {
  std::fprintf(stderr, "hscrender: %s\n", message.c_str());
  return code;
}

bool ParseSeconds(const char* text, double& seconds) {
  char* end = nullptr;
  errno = 0;
  const double value = std::strtod(text, &end);
  if (errno != 0 || end == text || *end != '\0' || !std::isfinite(value) || value <= 0 ||
      value > kMaxSeconds) {
    return false;
  }
  seconds = value;
  return true;
}

// Returns 0 when parsed, else the exit code.
int ParseArgs(int argc, char** argv, Options& opt) {
  std::vector<std::string> positional;
  bool seconds_given = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      std::fputs(kUsage, stdout);
      std::fputs(kHelp, stdout);
      std::exit(0);
    } else if (arg == "--play") {
      if (opt.play) {
        std::fprintf(stderr, "hscrender: --play given twice\n");
        return 2;
      }
      opt.play = true;
    } else if (arg == "--seconds" || arg == "--dro") {
      if (i + 1 >= argc) {
        std::fprintf(stderr, "hscrender: %s needs a value\n%s", argv[i], kUsage);
        return 2;
      }
      const bool again = arg == "--dro" ? !opt.dro_path.empty() : seconds_given;
      if (again) {
        std::fprintf(stderr, "hscrender: %s given twice\n", argv[i]);
        return 2;
      }
      const char* value = argv[++i];
      if (arg == "--dro") {
        opt.dro_path = value;
        if (opt.dro_path.empty()) {
          std::fprintf(stderr, "hscrender: --dro needs a file name\n");
          return 2;
        }
      } else if (!ParseSeconds(value, opt.seconds)) {
        std::fprintf(stderr, "hscrender: --seconds wants a number above 0 and up to %.0f, not '%s'\n",
                     kMaxSeconds, vpc::Printable(value).c_str());
        return 2;
      } else {
        seconds_given = true;
      }
    } else if (arg.size() > 1 && arg[0] == '-') {
      std::fprintf(stderr, "hscrender: unknown option '%s'\n%s", vpc::Printable(arg).c_str(), kUsage);
      return 2;
    } else {
      positional.emplace_back(arg);
    }
  }
  if (opt.play) {
    if (seconds_given || !opt.dro_path.empty()) {
      std::fprintf(stderr, "hscrender: --play writes no file: it takes no --seconds or --dro\n%s", kUsage);
      return 2;
    }
    if (positional.size() != 1 || positional[0].empty()) {
      std::fputs(kUsage, stderr);
      return 2;
    }
    opt.module_path = positional[0];
    return 0;
  }
  if (positional.size() != 2 || positional[1].empty()) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  opt.module_path = positional[0];
  opt.wav_path = positional[1];
  return 0;
}

// Reads the whole module file; an empty error means success, `refused` set when the file was
// read but is no module.
std::string ReadModule(const std::string& path, std::vector<std::uint8_t>& out, bool& refused) {
  namespace hsc = vpc::hsc;
  const std::string name = vpc::Printable(path);
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return name + ": cannot open: " + std::strerror(errno);
  std::uint8_t buffer[8192];
  std::string error;
  for (;;) {
    const std::size_t n = std::fread(buffer, 1, sizeof buffer, f);
    out.insert(out.end(), buffer, buffer + n);
    if (out.size() > hsc::kMaxModuleFileBytes) {
      error = name + ": not an HSC module (larger than " + std::to_string(hsc::kMaxModuleFileBytes) + " bytes)";
      refused = true;
      break;
    }
    if (n < sizeof buffer) {
      if (std::ferror(f)) error = name + ": cannot read: " + std::strerror(errno);
      break;
    }
  }
  std::fclose(f);
  if (!error.empty()) return error;
  refused = true;
  if (out.size() < hsc::kPatternOffset) {
    return name + ": not an HSC module (" + std::to_string(out.size()) + " bytes, shorter than its " +
           std::to_string(hsc::kPatternOffset) + "-byte instrument table and order list)";
  }
  // Bytes past the last pattern there can be are no part of the song.
  if (out.size() > hsc::kMaxModuleBytes) out.resize(hsc::kMaxModuleBytes);
  if (!vpc::hsc::ReachesAPattern(out)) return name + ": not an HSC module (its order list reaches no pattern the file holds)";
  refused = false;
  return {};
}

}  // namespace

int main(int argc, char** argv) {
  Options opt;
  if (const int rc = ParseArgs(argc, argv, opt); rc != 0) return rc;

  std::vector<std::uint8_t> module;
  bool refused = false;
  if (std::string error = ReadModule(opt.module_path, module, refused); !error.empty()) {
    return Fail(error, refused ? kRefused : kFailed);
  }
  if (opt.play) return hscrender::Play(opt.module_path, std::move(module));

  // From here on a signal ends the render the orderly way.
  const vpc::host::StopSignals stop_signals;
  auto stopped = [] { return vpc::host::PendingStopSignal(); };

  // Every output is checked before any is opened, and a failure takes away only what this run
  // created; a file that was there before is named as incomplete instead.
  const bool capture = !opt.dro_path.empty();
  std::vector<vpc::host::OutputRequest> requests = {{"WAV", opt.wav_path}};
  if (capture) requests.push_back({"--dro", opt.dro_path});
  std::string error;
  if (!vpc::host::CheckOutputs(requests, error)) return Fail(error);
  vpc::host::OutputFile wav_file, dro_file;
  for (auto [file, request] : {std::pair{&wav_file, &requests.front()}, std::pair{&dro_file, &requests.back()}}) {
    file->SetWaitNote([line = request->option + " output " + vpc::Printable(request->path) +
                              " is a FIFO nobody reads yet: waiting for a reader"] { Fail(line); });
  }
  if (!wav_file.Open(opt.wav_path, error)) {
    if (const int signal = stopped()) return vpc::host::SignalExitCode(signal);
    return Fail("cannot write WAV output " + vpc::Printable(opt.wav_path) + ": " + error);
  }
  if (capture && !dro_file.Open(opt.dro_path, error)) {
    wav_file.Remove();
    if (const int signal = stopped()) return vpc::host::SignalExitCode(signal);
    return Fail("cannot write --dro output " + vpc::Printable(opt.dro_path) + ": " + error);
  }
  vpc::WavWriter wav;
  vpc::DroWriter dro;
  bool wav_done = false, dro_done = !capture;
  const auto total_time = static_cast<vpc::Nanos>(std::llround(opt.seconds * 1e9));
  vpc::host::Progress progress = vpc::host::Progress::Seconds("hscrender", total_time);
  auto fail_and_settle = [&](const std::string& message) {
    progress.Finish();
    wav.Finish();
    dro.Finish(0);
    std::string lines = message;
    for (auto [file, done] : {std::pair{&wav_file, wav_done}, std::pair{&dro_file, dro_done}}) {
      if (done) continue;
      const std::string name = vpc::Printable(file->path());
      lines += file->Remove() ? "; " + name + " removed" : "; " + name + " is incomplete";
    }
    // A signal keeps its own exit code.
    const int signal = stopped();
    return Fail(lines, signal != 0 ? vpc::host::SignalExitCode(signal) : kFailed);
  };
  if (!wav_file.Empty(error) || (capture && !dro_file.Empty(error))) {
    return fail_and_settle("cannot write: " + error);
  }
  if (!wav.Open(wav_file, kSampleRate)) return fail_and_settle(wav.error());
  if (capture && !dro.Open(dro_file)) return fail_and_settle(dro.error());

  vpc::Opl2 opl(kSampleRate);
  std::uint32_t now_ms = 0;
  bool capture_ok = true;
  vpc::HscPlayer player([&](std::uint8_t reg, std::uint8_t value) {
    opl.Write(reg, value);
    if (capture && capture_ok) capture_ok = dro.Write(now_ms, reg, value);
  });
  player.Start(module);

  const std::uint64_t total_frames =
      static_cast<std::uint64_t>(std::llround(opt.seconds * kSampleRate));
  std::vector<std::int16_t> buffer;
  std::uint64_t frame = 0;
  // Tick t falls on frame floor(t * kTickDivisor * rate / kPitClock); the first
  // tick is at time 0 so the first row sounds at once.
  for (std::uint64_t tick = 0; frame < total_frames && stopped() == 0; ++tick) {
    now_ms = static_cast<std::uint32_t>(tick * kTickDivisor * 1000 / kPitClock);
    player.Step();
    const std::uint64_t next_tick_frame =
        std::min(total_frames, (tick + 1) * kTickDivisor * kSampleRate / kPitClock);
    buffer.resize(2 * (next_tick_frame - frame));
    opl.Render(buffer);
    if (!wav.Write(buffer)) return fail_and_settle(wav.error());
    frame = next_tick_frame;
    progress.Frame(tick, static_cast<vpc::Nanos>(frame * 1'000'000'000 / kSampleRate));
  }
  player.Stop();
  progress.Finish();

  auto close = [&](vpc::host::OutputFile& file, bool& done) {
    done = file.Close(error);
    if (!done) error = vpc::Printable(file.path()) + ": write failed: " + error;
    return done;
  };
  if (!wav.Finish()) return fail_and_settle(wav.error());
  if (!close(wav_file, wav_done)) return fail_and_settle(error);
  if (capture) {
    const auto total_ms = static_cast<std::uint32_t>(frame * 1000 / kSampleRate);
    if (!capture_ok || !dro.Finish(total_ms)) return fail_and_settle(dro.error());
    if (!close(dro_file, dro_done)) return fail_and_settle(error);
  }
  if (const int signal = stopped()) return vpc::host::SignalExitCode(signal);
  return 0;
}
