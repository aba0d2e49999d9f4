// The files a run is asked to write, as the command line names them (options.h): what the
// outputs (outputs.h) are made from.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vpc::host {

struct SnapshotRequest {
  std::uint64_t frame = 0;
  std::string path;
  friend bool operator==(const SnapshotRequest&, const SnapshotRequest&) = default;
};

// Empty paths are not asked for.
struct OutputRequests {
  std::vector<SnapshotRequest> snapshots;
  std::string trace_path;
  std::string wav_path;
  std::string dro_path;
  std::string record_path;  // a video file: .mp4, .mkv, .webm or .gif
};

}  // namespace vpc::host
