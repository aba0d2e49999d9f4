// The files a run writes: snapshots, the frame trace, the WAV and the DRO capture.
//
// All of them are checked and opened before the machine starts, so that a path that cannot be
// written stops the run before anything happens and before any file is changed; a run that cannot
// start removes what it created (output_file.h). An output lost on the way (a full disk, a
// snapshot of a frame never presented) is reported at the end: removed when this run created it,
// else named as incomplete, and the run's exit code says so (kOutputLost).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/host/dro_writer.h"
#include "platform/host/file.h"
#include "platform/host/options.h"
#include "platform/host/output_file.h"
#include "platform/host/rasterizer.h"
#include "platform/host/trace.h"
#include "platform/host/wav_writer.h"
#include "platform/machine_view.h"

namespace vpc::host {

// The exit code of a run that lost an output the person asked for, where the program ended well
// (0) or was stopped by a frame limit (124); a failing program or a signal keeps its own code.
inline constexpr int kOutputLost = 74;

class Outputs {
 public:
  Outputs() = default;
  Outputs(const Outputs&) = delete;
  Outputs& operator=(const Outputs&) = delete;

  // Checks and opens every file the options name, changing none. False with the problem in
  // `error` (one line); what was created is removed again.
  bool Open(const HostOptions& options, int sample_rate, std::string& error);
  // The run starts: files that were there are emptied and the headers written. False with the
  // problem in `error` (one line).
  bool Begin(std::string& error);
  // Closes everything and removes what this run created (the run did not start).
  void Discard();

  // Hooks the WAV and the DRO capture to the machine's sound card.
  void Listen(MachineView& machine);
  // Presented frame `frame` at machine time `now`: its snapshots and its trace line.
  void Present(const Vga& vga, std::uint64_t frame, Nanos now);

  // Finishes and closes everything at machine time `end`; every problem becomes one line in
  // `problems`. False when an output is lost or incomplete.
  bool Close(Nanos end, std::vector<std::string>& problems);

 private:
  struct Snapshot {
    SnapshotRequest request;
    OutputFile file;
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
  OutputFile trace_file_;
  OutputFile wav_file_;
  OutputFile dro_file_;
  std::uint32_t sample_rate_ = 0;
};

}  // namespace vpc::host
