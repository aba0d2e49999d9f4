// The files a run writes: snapshots, the frame trace, the WAV and the DRO capture.
//
// All of them are created before the machine starts, so that a path that cannot be written
// stops the run before anything happens; a run that cannot start removes them again.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/host/dro_writer.h"
#include "platform/host/file.h"
#include "platform/host/options.h"
#include "platform/host/rasterizer.h"
#include "platform/host/trace.h"
#include "platform/host/wav_writer.h"
#include "platform/machine_view.h"

namespace vpc::host {

class Outputs {
 public:
  Outputs() = default;
  Outputs(const Outputs&) = delete;
  Outputs& operator=(const Outputs&) = delete;

  // Creates every file the options name. False with the problem in `error` (one line); what
  // was created is removed again.
  bool Open(const HostOptions& options, int sample_rate, std::string& error);
  // Closes and removes everything (the run did not start).
  void Discard();

  // Hooks the WAV and the DRO capture to the machine's sound card.
  void Listen(MachineView& machine);
  // Presented frame `frame` at machine time `now`: its snapshots and its trace line.
  void Present(const Vga& vga, std::uint64_t frame, Nanos now);

  // Flushes and closes everything at machine time `end`; every problem becomes one line in
  // `problems`, and a snapshot that was never taken is removed.
  void Close(Nanos end, std::vector<std::string>& problems);

 private:
  struct Snapshot {
    SnapshotRequest request;
    File file;
    bool written = false;
    std::string error;
  };
  class WavOutput : public AudioOutput {
   public:
    explicit WavOutput(WavWriter& wav) : wav_(wav) {}
    void Samples(std::span<const std::int16_t> interleaved_stereo) override { wav_.Write(interleaved_stereo); }

   private:
    WavWriter& wav_;
  };

  std::vector<Snapshot> snapshots_;  // by frame
  std::size_t next_snapshot_ = 0;
  Image picture_;
  TraceWriter trace_;
  WavWriter wav_;
  WavOutput wav_output_{wav_};
  DroWriter dro_;
  std::vector<std::string> created_;
};

}  // namespace vpc::host
