/*
 * Opens, feeds and finishes the files a run asks for: a frame trace, a WAV, a DRO capture and PNG
 * snapshots of chosen frames. Open creates every file up front and records each path in created_,
 * so that any failure can undo all of them through Discard. Listen hooks the WAV and the DRO to
 * the machine, and Present is then called once per presented frame to write due snapshots and a
 * trace line. Close finishes each output and turns each loss into one line of `problems`.
 */
#include "platform/host/outputs.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/host/png.h"

namespace vpc::host {

bool Outputs::Open(const HostOptions& options, int sample_rate, std::string& error) {
  // Every failure goes through here. The message names the option, and Discard closes whatever is
  // open and deletes each file created so far, so a failed Open leaves nothing behind.
  auto fail = [&](std::string_view option, const std::string& why) {
    error = "cannot write " + std::string(option) + " output " + why;
    Discard();
    return false;
  };
  if (!options.trace_path.empty()) {
    if (!trace_.Open(options.trace_path)) return fail("--trace", trace_.error());
    created_.push_back(options.trace_path);
  }
  if (!options.wav_path.empty()) {
    if (!wav_.Open(options.wav_path, static_cast<std::uint32_t>(sample_rate))) return fail("--wav", wav_.error());
    created_.push_back(options.wav_path);
  }
  if (!options.dro_path.empty()) {
    if (!dro_.Open(options.dro_path)) return fail("--dro", dro_.error());
    created_.push_back(options.dro_path);
  }
  for (const SnapshotRequest& request : options.snapshots) {
    Snapshot snapshot;
    snapshot.request = request;
    snapshot.file = OpenFile(request.path, "wb");
    if (snapshot.file == nullptr) return fail("--snapshot", request.path + ": " + std::strerror(errno));
    created_.push_back(request.path);
    snapshots_.push_back(std::move(snapshot));
  }
  // Present walks the snapshots in frame order with a single cursor; stable_sort keeps requests
  // for the same frame in the order they were given.
  std::stable_sort(snapshots_.begin(), snapshots_.end(),
                   [](const Snapshot& a, const Snapshot& b) { return a.request.frame < b.request.frame; });
  return true;
}

void Outputs::Discard() {
  trace_.Close();
  wav_.Close();
  dro_.Close(0);
  snapshots_.clear();
  for (const std::string& path : created_) std::remove(path.c_str());
  created_.clear();
}

void Outputs::Listen(MachineView& machine) {
  if (wav_.is_open()) machine.ListenToSamples(&wav_output_);
  if (dro_.is_open()) {
    machine.ListenToRegisters([&dro = dro_](Nanos when, std::uint8_t reg, std::uint8_t value) {
      // Machine time is cut to whole milliseconds for the capture: 2,500,000 becomes 2.
      dro.Write(static_cast<std::uint32_t>(when / 1'000'000), reg, value);
    });
  }
}

void Outputs::Present(const Vga& vga, std::uint64_t frame, Nanos now) {
  bool drawn = false;
  // Every request whose frame is at or before this one is passed for good. A request whose frame
  // went by unpresented is skipped here and stays unwritten, which Close then reports.
  for (; next_snapshot_ < snapshots_.size() && snapshots_[next_snapshot_].request.frame <= frame; ++next_snapshot_) {
    Snapshot& snapshot = snapshots_[next_snapshot_];
    if (snapshot.request.frame != frame) continue;
    // Several snapshots of one frame share a single rasterization into picture_.
    if (!drawn) RasterizeFrame(vga, frame, picture_);
    drawn = true;
    snapshot.written = WritePng(snapshot.file.get(), picture_, snapshot.error);
  }
  if (trace_.is_open()) trace_.Write(vga, frame, now);
}

void Outputs::Close(Nanos end, std::vector<std::string>& problems) {
  if (trace_.is_open() && !trace_.Close()) problems.push_back("--trace: " + trace_.error());
  if (wav_.is_open() && !wav_.Close()) problems.push_back("--wav: " + wav_.error());
  if (dro_.is_open() && !dro_.Close(static_cast<std::uint32_t>(end / 1'000'000))) {
    problems.push_back("--dro: " + dro_.error());
  }
  for (Snapshot& snapshot : snapshots_) {
    const bool closed = CloseFile(snapshot.file);
    const std::string& path = snapshot.request.path;
    // An unwritten snapshot is deleted. An empty error means its frame never came; otherwise the
    // PNG write failed.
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
  snapshots_.clear();
  created_.clear();
}

}  // namespace vpc::host
