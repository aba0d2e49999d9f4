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

#include "platform/host/dro_writer.h"
#include "platform/host/front_end.h"
#include "platform/host/options.h"
#include "platform/host/png.h"
#include "platform/host/rasterizer.h"
#include "platform/host/trace.h"
#include "platform/host/wav_writer.h"
#include "platform/pc.h"

namespace vpc::host {
namespace {

constexpr int kBadOption = 2;
constexpr int kStoppedByFrameLimit = 124;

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
        break;
      }
    }
    return result;
  }

 private:
  bool holding_ = false;
  std::string held_;
};

class WavOutput : public AudioOutput {
 public:
  explicit WavOutput(WavWriter& wav) : wav_(wav) {}
  void Samples(std::span<const std::int16_t> interleaved_stereo) override { wav_.Write(interleaved_stereo); }

 private:
  WavWriter& wav_;
};

struct PendingSnapshot {
  SnapshotRequest request;
  std::FILE* file = nullptr;
  bool written = false;
  std::string error;
};

// Everything the host does at a presented frame: the frame limit, scripted keys, the front end,
// snapshots and the trace.
class Session : public FrameSink {
 public:
  Session(const HostOptions& options, FrontEnd& front_end, std::vector<PendingSnapshot>& snapshots,
          TraceWriter& trace)
      : options_(options), front_end_(front_end), snapshots_(snapshots), trace_(trace) {}

  void Present(Pc& pc, std::uint64_t frame) override {
    if (options_.max_frames && frame >= *options_.max_frames) throw ProgramEnd{kStoppedByFrameLimit};
    const Nanos now = pc.scheduler().now();
    for (; next_key_ < options_.keys.size() && options_.keys[next_key_].frame <= frame; ++next_key_) {
      const KeyEvent& event = options_.keys[next_key_];
      if (event.press) {
        pc.keyboard().KeyDown(event.key, now);
      } else {
        pc.keyboard().KeyUp(event.key, now);
      }
    }
    front_end_.Present(pc, frame);
    bool drawn = false;
    for (; next_snapshot_ < snapshots_.size() && snapshots_[next_snapshot_].request.frame <= frame; ++next_snapshot_) {
      PendingSnapshot& snapshot = snapshots_[next_snapshot_];
      if (snapshot.request.frame != frame) continue;
      if (!drawn) RasterizeFrame(pc.vga(), frame, picture_);
      drawn = true;
      snapshot.written = WritePng(snapshot.file, picture_, snapshot.error);
    }
    if (trace_.is_open()) trace_.Write(pc.vga(), frame, now);
  }

 private:
  const HostOptions& options_;
  FrontEnd& front_end_;
  std::vector<PendingSnapshot>& snapshots_;
  TraceWriter& trace_;
  std::size_t next_key_ = 0;
  std::size_t next_snapshot_ = 0;
  Image picture_;
};

std::uint32_t LocalTimeOfDay() {
  timeval now{};
  gettimeofday(&now, nullptr);
  std::tm local{};
  const std::time_t seconds = now.tv_sec;
  localtime_r(&seconds, &local);
  return static_cast<std::uint32_t>(((local.tm_hour * 60 + local.tm_min) * 60 + std::min(local.tm_sec, 59)) * 100 +
                                    now.tv_usec / 10000);
}

// The outputs a run writes, all opened before the machine starts.
struct Outputs {
  std::vector<PendingSnapshot> snapshots;
  TraceWriter trace;
  WavWriter wav;
  DroWriter dro;
  std::vector<std::string> created;

  // False with the problem in `error`; whatever was created is removed again.
  bool Open(const HostOptions& options, int sample_rate, std::string& error) {
    auto fail = [&](std::string_view option, const std::string& why) {
      error = "cannot write " + std::string(option) + " output " + why;
      Discard();
      return false;
    };
    if (!options.trace_path.empty()) {
      if (!trace.Open(options.trace_path)) return fail("--trace", trace.error());
      created.push_back(options.trace_path);
    }
    if (!options.wav_path.empty()) {
      if (!wav.Open(options.wav_path, static_cast<std::uint32_t>(sample_rate))) return fail("--wav", wav.error());
      created.push_back(options.wav_path);
    }
    if (!options.dro_path.empty()) {
      if (!dro.Open(options.dro_path)) return fail("--dro", dro.error());
      created.push_back(options.dro_path);
    }
    for (const SnapshotRequest& request : options.snapshots) {
      PendingSnapshot snapshot;
      snapshot.request = request;
      snapshot.file = std::fopen(request.path.c_str(), "wb");
      if (snapshot.file == nullptr) return fail("--snapshot", request.path + ": " + std::strerror(errno));
      created.push_back(request.path);
      snapshots.push_back(std::move(snapshot));
    }
    std::stable_sort(snapshots.begin(), snapshots.end(), [](const PendingSnapshot& a, const PendingSnapshot& b) {
      return a.request.frame < b.request.frame;
    });
    return true;
  }

  void Discard() {
    trace.Close();
    wav.Close();
    dro.Close(0);
    for (PendingSnapshot& snapshot : snapshots) {
      if (snapshot.file != nullptr) std::fclose(snapshot.file);
    }
    snapshots.clear();
    for (const std::string& path : created) std::remove(path.c_str());
    created.clear();
  }

  // Flushes and closes everything; every problem becomes one line in `problems`.
  void Close(std::uint32_t total_ms, std::vector<std::string>& problems) {
    if (trace.is_open() && !trace.Close()) problems.push_back("--trace: " + trace.error());
    if (wav.is_open() && !wav.Close()) problems.push_back("--wav: " + wav.error());
    if (dro.is_open() && !dro.Close(total_ms)) problems.push_back("--dro: " + dro.error());
    for (PendingSnapshot& snapshot : snapshots) {
      const bool closed = std::fclose(snapshot.file) == 0;
      const std::string& path = snapshot.request.path;
      if (!snapshot.written) {
        std::remove(path.c_str());
        problems.push_back(snapshot.error.empty()
                               ? "--snapshot: frame " + std::to_string(snapshot.request.frame) +
                                     " was never presented; no " + path
                               : "--snapshot: " + path + ": " + snapshot.error);
      } else if (!closed) {
        problems.push_back("--snapshot: " + path + ": " + std::strerror(errno));
      }
    }
    snapshots.clear();
  }
};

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
      std::fprintf(stderr,
                   "%s: no display and no terminal to show the picture on: choose --video=window, "
                   "--video=terminal or --video=none\n",
                   info.name);
      return kBadOption;
    }
  }

  FrontEndSettings settings{info.name, options.AudioOn(), options.scale, options.fullscreen};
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

  Outputs outputs;
  if (!outputs.Open(options, config.audio_rate, error)) {
    std::fprintf(stderr, "%s: %s\n", info.name, error.c_str());
    return kBadOption;
  }

  // A closed pipe on standard output is a failed write for the program, not the end of the process.
  std::signal(SIGPIPE, SIG_IGN);
  ProcessOutput process_output;
  if (options.video == "terminal" && isatty(STDOUT_FILENO)) process_output.HoldBack();
  auto pc = std::make_unique<Pc>(config);
  pc->SetStandardOutput(&process_output);
  WavOutput wav_output(outputs.wav);
  if (outputs.wav.is_open()) pc->sound().AddOutput(&wav_output);
  if (outputs.dro.is_open()) {
    pc->sound().AddRegisterListener([&dro = outputs.dro](Nanos when, std::uint8_t reg, std::uint8_t value) {
      dro.Write(static_cast<std::uint32_t>(when / 1'000'000), reg, value);
    });
  }
  Session session(options, *front_end, outputs.snapshots, outputs.trace);
  pc->SetFrameSink(&session);

  if (!front_end->Start(*pc, error)) {
    outputs.Discard();
    std::fprintf(stderr, "%s: %s\n", info.name, error.c_str());
    return kBadOption;
  }
  const int code = pc->Run(program);
  front_end->Stop(*pc);

  // The machine has rendered its sound up to the moment it stopped.
  const Nanos end = pc->scheduler().now();
  std::vector<std::string> problems;
  outputs.Close(static_cast<std::uint32_t>(end / 1'000'000), problems);
  process_output.Release();
  for (const std::string& problem : problems) std::fprintf(stderr, "%s: %s\n", info.name, problem.c_str());
  return code;
}

}  // namespace vpc::host
