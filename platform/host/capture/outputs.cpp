#include "platform/host/capture/outputs.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/host/capture/png.h"
#include "platform/printable.h"

namespace vpc::host {
namespace {

// The end of a lost output: removed when this run made it, else left and named as incomplete.
std::string Settle(OutputFile& file) {
  const std::string path = Printable(file.path());
  if (file.Remove()) return "; " + path + " removed";
  return "; " + path + " is incomplete";
}

}  // namespace

bool Outputs::Open(const HostOptions& options, int sample_rate, std::string& error,
                   const std::function<void(const std::string& line)>& note) {
  sample_rate_ = static_cast<std::uint32_t>(sample_rate);
  std::vector<OutputRequest> requests;
  if (!options.trace_path.empty()) requests.push_back({"--trace", options.trace_path});
  if (!options.wav_path.empty()) requests.push_back({"--wav", options.wav_path});
  if (!options.dro_path.empty()) requests.push_back({"--dro", options.dro_path});
  if (!options.record_path.empty()) requests.push_back({"--record", options.record_path});
  for (const SnapshotRequest& request : options.snapshots) requests.push_back({"--snapshot", request.path});
  if (!CheckOutputs(requests, error)) return false;

  auto tell_wait = [&](const OutputRequest& request, OutputFile& file) {
    if (!note) return;
    file.SetWaitNote([note, line = request.option + " output " + Printable(request.path) +
                                   " is a FIFO nobody reads yet: waiting for a reader"] { note(line); });
  };
  auto open = [&](const OutputRequest& request, OutputFile& file) {
    tell_wait(request, file);
    std::string why;
    if (file.Open(request.path, why)) return true;
    error = "cannot write " + request.option + " output " + Printable(request.path) + ": " + why;
    Discard();
    return false;
  };
  std::size_t at = 0;
  if (!options.trace_path.empty() && !open(requests[at++], trace_file_)) return false;
  if (!options.wav_path.empty() && !open(requests[at++], wav_file_)) return false;
  if (!options.dro_path.empty() && !open(requests[at++], dro_file_)) return false;
  if (!options.record_path.empty()) {
    tell_wait(requests[at], recorder_.file());
    std::string why;
    if (!recorder_.Open(options.record_path, why)) {
      error = "cannot write --record output " + Printable(options.record_path) + ": " + why;
      Discard();
      return false;
    }
    ++at;
  }
  for (const SnapshotRequest& request : options.snapshots) {
    Snapshot snapshot;
    snapshot.request = request;
    snapshots_.push_back(std::move(snapshot));
    if (!open(requests[at++], snapshots_.back().file)) return false;
  }
  std::stable_sort(snapshots_.begin(), snapshots_.end(),
                   [](const Snapshot& a, const Snapshot& b) { return a.request.frame < b.request.frame; });
  return true;
}

bool Outputs::Begin(std::string& error) {
  auto fail = [&](std::string_view option, const std::string& why) {
    error = "cannot write " + std::string(option) + " output " + why;
    return false;
  };
  std::string why;
  for (auto [option, file] : {std::pair<const char*, OutputFile*>{"--trace", &trace_file_},
                              {"--wav", &wav_file_},
                              {"--dro", &dro_file_}}) {
    if (file->is_open() && !file->Empty(why)) return fail(option, Printable(file->path()) + ": " + why);
  }
  if (trace_file_.is_open()) trace_.Open(trace_file_);
  if (wav_file_.is_open() && !wav_.Open(wav_file_, sample_rate_)) return fail("--wav", wav_.error());
  if (dro_file_.is_open() && !dro_.Open(dro_file_)) return fail("--dro", dro_.error());
  if (recorder_.recording() && !recorder_.Begin(static_cast<int>(sample_rate_), why)) return fail("--record", why);
  return true;
}

void Outputs::Discard() {
  trace_.Finish();
  wav_.Finish();
  dro_.Finish(0);
  recorder_.Abandon();
  for (OutputFile* file : {&trace_file_, &wav_file_, &dro_file_, &recorder_.file()}) file->Remove();
  for (Snapshot& snapshot : snapshots_) snapshot.file.Remove();
  snapshots_.clear();
}

void Outputs::Listen(MachineView& machine) {
  machine_ = &machine;
  if (wav_file_.is_open()) machine.ListenToSamples(&wav_output_);
  if (recorder_.recording()) {
    machine.ListenToSamples(&recorder_);
    recorder_listens_ = true;
  }
  if (dro_file_.is_open()) {
    machine.ListenToRegisters([&dro = dro_](Nanos when, std::uint8_t reg, std::uint8_t value) {
      dro.Write(static_cast<std::uint32_t>(when / 1'000'000), reg, value);
    });
  }
}

void Outputs::Present(const Vga& vga, std::uint64_t frame, Nanos now) {
  bool drawn = false;
  for (; next_snapshot_ < snapshots_.size() && snapshots_[next_snapshot_].request.frame <= frame; ++next_snapshot_) {
    Snapshot& snapshot = snapshots_[next_snapshot_];
    if (snapshot.request.frame != frame) continue;
    if (!drawn) RasterizeFrame(vga, frame, picture_);
    drawn = true;
    std::string why;
    if (!snapshot.file.Empty(why)) {
      snapshot.error = Printable(snapshot.request.path) + ": " + why;
      continue;
    }
    snapshot.written = WritePng(snapshot.file.get(), picture_, snapshot.error);
    if (!snapshot.written) snapshot.error = Printable(snapshot.request.path) + ": " + snapshot.error;
  }
  if (trace_.is_open()) trace_.Write(vga, frame, now);
  if (recorder_.recording()) recorder_.Frame(vga, frame, now);
  now_ = now;
}

bool Outputs::StartRecording(const std::string& path, std::string& error) {
  if (recorder_.recording()) {
    error = "already recording to " + Printable(recorder_.file().path());
    return false;
  }
  const std::string head = "cannot write --record output " + Printable(path) + ": ";
  if (const std::string problem = RecordProblem(path); !problem.empty()) {
    error = head + problem;
    return false;
  }
  // Not one of the files the run writes already.
  std::vector<OutputRequest> requests;
  for (auto [option, file] : {std::pair<const char*, OutputFile*>{"--trace", &trace_file_},
                              {"--wav", &wav_file_},
                              {"--dro", &dro_file_}}) {
    if (file->is_open()) requests.push_back({option, file->path()});
  }
  for (const Snapshot& snapshot : snapshots_) {
    if (!snapshot.written && snapshot.error.empty()) requests.push_back({"--snapshot", snapshot.request.path});
  }
  requests.push_back({"--record", path});
  if (!CheckOutputs(requests, error)) return false;
  std::string why;
  if (!recorder_.Open(path, why)) {
    error = head + why;
    return false;
  }
  if (!recorder_.Begin(static_cast<int>(sample_rate_), why)) {
    recorder_.Abandon();
    recorder_.file().Remove();
    error = "cannot write --record output " + why;
    return false;
  }
  if (machine_ != nullptr && !recorder_listens_) {
    machine_->ListenToSamples(&recorder_);
    recorder_listens_ = true;
  }
  return true;
}

bool Outputs::StopRecording(std::string& error) {
  if (!recorder_.recording()) {
    error = "no recording is running";
    return false;
  }
  const bool finished = recorder_.Finish(machine_ != nullptr ? machine_->now() : now_);
  std::string why;
  if (finished && recorder_.file().Close(why)) return true;
  const std::string problem = finished ? Printable(recorder_.file().path()) + ": write failed: " + why : recorder_.error();
  error = "--record: " + problem + Settle(recorder_.file());
  lost_recordings_.push_back(error);
  return false;
}

bool Outputs::Close(Nanos end, std::vector<std::string>& problems) {
  bool whole = true;
  // A writer's own failure, else the file's at its close.
  auto settle = [&](const char* option, bool finished, const std::string& writer_error, OutputFile& file) {
    if (!file.is_open()) return;
    std::string why;
    if (finished && file.Close(why)) return;
    whole = false;
    const std::string problem = finished ? Printable(file.path()) + ": write failed: " + why : writer_error;
    problems.push_back(std::string(option) + ": " + problem + Settle(file));
  };
  settle("--trace", trace_.Finish(), trace_.error(), trace_file_);
  settle("--wav", wav_.Finish(), wav_.error(), wav_file_);
  settle("--dro", dro_.Finish(static_cast<std::uint32_t>(end / 1'000'000)), dro_.error(), dro_file_);
  if (recorder_.recording()) {
    const bool finished = recorder_.Finish(end);
    settle("--record", finished, recorder_.error(), recorder_.file());
  }
  for (std::string& lost : lost_recordings_) {
    whole = false;
    problems.push_back(std::move(lost));
  }
  lost_recordings_.clear();
  for (Snapshot& snapshot : snapshots_) {
    const std::string path = Printable(snapshot.request.path);
    if (snapshot.written) {
      settle("--snapshot", true, "", snapshot.file);
      continue;
    }
    whole = false;
    if (snapshot.error.empty()) {
      // Never presented: a file that was there was never touched.
      const bool removed = snapshot.file.Remove();
      problems.push_back("--snapshot: frame " + std::to_string(snapshot.request.frame) + " was never presented; " +
                         (removed ? "no " + path : path + " left as it was"));
    } else {
      problems.push_back("--snapshot: " + snapshot.error + Settle(snapshot.file));
    }
  }
  snapshots_.clear();
  return whole;
}

}  // namespace vpc::host
