// The files a run writes: snapshots, the frame trace, the WAV, the DRO capture and the video
// recording (recorder.h), which can also be started and stopped while the program runs.
//
// Each kind is one Output (output.h) in a file of its own; the outputs of a run are the list
// MakeOutputs makes of the requests (output_requests.h), one line a kind, and each presented
// frame, sample and register write goes to every one of them. A presented frame's picture is
// drawn once for all of them (presented_frame.h).
//
// All of them are checked and opened before the machine starts, so that a path that cannot be
// written stops the run before anything happens and before any file is changed; a run that cannot
// start removes what it created (output_file.h). An output lost on the way (a full disk, a
// snapshot of a frame never presented) is reported at the end: removed when this run created it,
// else named as incomplete, and the run's exit code says so (kOutputLost).
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "platform/host/capture/output.h"
#include "platform/host/capture/output_requests.h"
#include "platform/host/capture/recording_output.h"
#include "platform/host/picture/presented_frame.h"
#include "platform/machine_view.h"
#include "platform/hw/sound_card.h"

namespace vpc::host {

// The exit code of a run that lost an output the person asked for, where the program ended well
// (0) or was stopped by a frame limit (124); a failing program or a signal keeps its own code.
inline constexpr int kOutputLost = 74;

// The outputs `requests` ask for, in the order their problems are told: trace, WAV, DRO, the
// recording, the snapshots. The recording is always there, idle until one is asked for, since one
// can start while the program runs: `recording` is set to it.
std::vector<std::unique_ptr<Output>> MakeOutputs(const OutputRequests& requests, RecordingOutput*& recording);

class Outputs {
 public:
  Outputs();
  ~Outputs();
  Outputs(const Outputs&) = delete;
  Outputs& operator=(const Outputs&) = delete;

  // Checks and opens every file `requests` name, changing none. False with the problem in
  // `error` (one line); what was created is removed again. An output that is a FIFO waits for
  // its reader (output_file.h): `note` gets one line ("OPTION output PATH is a FIFO nobody reads
  // yet: waiting for a reader") when the wait grows long; a stop signal ends it, and Open fails.
  bool Open(const OutputRequests& requests, int sample_rate, std::string& error, const Output::WaitNote& note = {});
  // The run starts: files that were there are emptied and the headers written. False with the
  // problem in `error` (one line).
  bool Begin(std::string& error);
  // Closes everything and removes what this run created (the run did not start).
  void Discard();

  // Hooks the outputs that hear the sound card (the WAV, the DRO capture, the recording) to the
  // machine's.
  void Listen(MachineView& machine);
  // Whether the frames presented must say whether they changed since the frame presented before
  // (PresentedFrame::changed): while recording. Asked before each frame.
  bool watches_changes() const;
  // A presented frame: its snapshots, its trace line, and its picture in the recording, all from
  // the one picture of the frame.
  void Present(const PresentedFrame& frame);

  // Starts a recording to `path` while the program runs (after Listen): the path is checked as
  // at Open, against the other outputs too, and the recording starts with the next frame
  // presented, its sound with it. False with one line in `error` ("cannot write --record
  // output PATH: REASON", or a recording already running); nothing changes on disk then.
  bool StartRecording(const std::string& path, std::string& error);
  // Finishes the recording and closes its file. False with one line in `error` when it is lost
  // (removed when this run created it, else named as incomplete); Close reports it again and
  // the run's exit code says so.
  bool StopRecording(std::string& error);
  bool recording() const { return recording_->recording(); }

  // Finishes and closes everything at machine time `end`; every problem becomes one line in
  // `problems`. False when an output is lost or incomplete.
  bool Close(Nanos end, std::vector<std::string>& problems);

 private:
  // The sound card's samples, to every output that hears them.
  class Relay : public AudioOutput {
   public:
    explicit Relay(Outputs& outputs) : outputs_(outputs) {}
    void Samples(std::span<const std::int16_t> interleaved_stereo) override;

   private:
    Outputs& outputs_;
  };
  // Has the machine's samples relayed, once.
  void HearSamples();

  std::vector<std::unique_ptr<Output>> outputs_;
  RecordingOutput* recording_ = nullptr;
  Relay relay_{*this};
  MachineView* machine_ = nullptr;
  bool hears_samples_ = false;
  Nanos now_ = 0;  // of the last presented frame
  int sample_rate_ = 0;
};

}  // namespace vpc::host
