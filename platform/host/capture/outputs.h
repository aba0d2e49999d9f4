// The files a run writes: snapshots, the frame trace, the WAV, the DRO capture and the video
// recording (recorder.h), which can also be started and stopped while the program runs.
//
// All of them are checked and opened before the machine starts, so that a path that cannot be
// written stops the run before anything happens and before any file is changed; a run that cannot
// start removes what it created (output_file.h). An output lost on the way (a full disk, a
// snapshot of a frame never presented) is reported at the end: removed when this run created it,
// else named as incomplete, and the run's exit code says so (kOutputLost).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/host/capture/dro_writer.h"
#include "platform/host/capture/file.h"
#include "platform/host/options.h"
#include "platform/host/capture/output_file.h"
#include "platform/host/picture/rasterizer.h"
#include "platform/host/capture/recorder.h"
#include "platform/host/capture/trace.h"
#include "platform/host/capture/wav_writer.h"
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
  // `error` (one line); what was created is removed again. An output that is a FIFO waits for
  // its reader (output_file.h): `note` gets one line ("OPTION output PATH is a FIFO nobody reads
  // yet: waiting for a reader") when the wait grows long; a stop signal ends it, and Open fails.
  bool Open(const HostOptions& options, int sample_rate, std::string& error,
            const std::function<void(const std::string& line)>& note = {});
  // The run starts: files that were there are emptied and the headers written. False with the
  // problem in `error` (one line).
  bool Begin(std::string& error);
  // Closes everything and removes what this run created (the run did not start).
  void Discard();

  // Hooks the WAV, the DRO capture and the recording to the machine's sound card.
  void Listen(MachineView& machine);
  // Presented frame `frame` at machine time `now`: its snapshots, its trace line, and its
  // picture in the recording.
  void Present(const Vga& vga, std::uint64_t frame, Nanos now);

  // Starts a recording to `path` while the program runs (after Listen): the path is checked as
  // at Open, against the other outputs too, and the recording starts with the next frame
  // presented, its sound with it. False with one line in `error` ("cannot write --record
  // output PATH: REASON", or a recording already running); nothing changes on disk then.
  bool StartRecording(const std::string& path, std::string& error);
  // Finishes the recording and closes its file. False with one line in `error` when it is lost
  // (removed when this run created it, else named as incomplete); Close reports it again and
  // the run's exit code says so.
  bool StopRecording(std::string& error);
  bool recording() const { return recorder_.recording(); }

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
  Recorder recorder_;
  MachineView* machine_ = nullptr;
  bool recorder_listens_ = false;
  Nanos now_ = 0;  // of the last presented frame
  std::vector<std::string> lost_recordings_;  // recordings stopped and lost before Close
  std::uint32_t sample_rate_ = 0;
};

}  // namespace vpc::host
