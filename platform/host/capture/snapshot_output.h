// --snapshot=FRAME:PATH.png, any number of them: the picture of a presented frame as a PNG file
// (png.h). A file is emptied only when its frame comes; a frame never presented leaves the file
// that was there as it was (and a file this run created is removed).
#pragma once

#include <algorithm>
#include <string>
#include <vector>

#include "platform/host/capture/output.h"
#include "platform/host/capture/output_requests.h"
#include "platform/host/capture/png.h"
#include "platform/printable.h"

namespace vpc::host {

class SnapshotOutput final : public Output {
 public:
  explicit SnapshotOutput(const std::vector<SnapshotRequest>& requests) {
    for (const SnapshotRequest& request : requests) snapshots_.push_back({request, {}, false, {}});
  }

  void Files(std::vector<OutputRequest>& files) const override {
    for (const Snapshot& snapshot : snapshots_) {
      if (!snapshot.written && snapshot.error.empty()) files.push_back({"--snapshot", snapshot.request.path});
    }
  }

  bool Open(const WaitNote& note, std::string& error) override {
    for (Snapshot& snapshot : snapshots_) {
      if (!OpenOutputFile({"--snapshot", snapshot.request.path}, snapshot.file, note, error)) return false;
    }
    std::stable_sort(snapshots_.begin(), snapshots_.end(),
                     [](const Snapshot& a, const Snapshot& b) { return a.request.frame < b.request.frame; });
    return true;
  }

  bool Begin(int, std::string&) override { return true; }

  void Frame(const PresentedFrame& frame) override {
    for (; next_ < snapshots_.size() && snapshots_[next_].request.frame <= frame.number(); ++next_) {
      Snapshot& snapshot = snapshots_[next_];
      if (snapshot.request.frame != frame.number()) continue;
      std::string why;
      if (!snapshot.file.Empty(why)) {
        snapshot.error = Printable(snapshot.request.path) + ": " + why;
        continue;
      }
      snapshot.written = WritePng(snapshot.file.get(), frame.picture(), snapshot.error);
      if (!snapshot.written) snapshot.error = Printable(snapshot.request.path) + ": " + snapshot.error;
    }
  }

  bool Finish(Nanos, std::vector<std::string>& problems) override {
    bool whole = true;
    for (Snapshot& snapshot : snapshots_) {
      const std::string path = Printable(snapshot.request.path);
      if (snapshot.written) {
        whole &= SettleFile("--snapshot", true, "", snapshot.file, problems);
        continue;
      }
      whole = false;
      if (snapshot.error.empty()) {
        // Never presented: a file that was there was never touched.
        const bool removed = snapshot.file.Remove();
        problems.push_back("--snapshot: frame " + std::to_string(snapshot.request.frame) + " was never presented; " +
                           (removed ? "no " + path : path + " left as it was"));
      } else {
        problems.push_back("--snapshot: " + snapshot.error + SettleLost(snapshot.file));
      }
    }
    snapshots_.clear();
    return whole;
  }

  void Discard() override {
    for (Snapshot& snapshot : snapshots_) snapshot.file.Remove();
    snapshots_.clear();
  }

 private:
  struct Snapshot {
    SnapshotRequest request;
    OutputFile file;
    bool written = false;
    std::string error;
  };

  std::vector<Snapshot> snapshots_;  // by frame, once open
  std::size_t next_ = 0;
};

}  // namespace vpc::host
