/*
 * Builds the list of outputs and drives them through a run. Open rebuilds the list, checks every
 * file, then opens each one. Begin starts them, and Listen hooks samples and register writes from
 * the machine. Present forwards frames, and Close finishes them all. The recording output is
 * always in the list, and `recording_` points into `outputs_`, so the two are always set together
 * by MakeOutputs.
 */
#include "platform/host/capture/outputs.h"

#include "platform/host/capture/dro_output.h"
#include "platform/host/capture/output_file.h"
#include "platform/host/capture/record_loader.h"
#include "platform/host/capture/snapshot_output.h"
#include "platform/host/capture/trace_output.h"
#include "platform/host/capture/wav_output.h"
#include "platform/printable.h"

namespace vpc::host {

std::vector<std::unique_ptr<Output>> MakeOutputs(const OutputRequests& requests, RecordingOutput*& recording) {
  std::vector<std::unique_ptr<Output>> outputs;
  if (!requests.trace_path.empty()) outputs.push_back(std::make_unique<TraceOutput>(requests.trace_path));
  if (!requests.wav_path.empty()) outputs.push_back(std::make_unique<WavOutput>(requests.wav_path));
  if (!requests.dro_path.empty()) outputs.push_back(std::make_unique<DroOutput>(requests.dro_path));
  auto record = std::make_unique<RecordingOutput>(requests.record_path);
  recording = record.get();
  outputs.push_back(std::move(record));
  if (!requests.snapshots.empty()) outputs.push_back(std::make_unique<SnapshotOutput>(requests.snapshots));
  return outputs;
}

// Built with no requests, so `recording_` is never null and recording() works before Open.
Outputs::Outputs() : outputs_(MakeOutputs({}, recording_)) {}

Outputs::~Outputs() = default;

bool Outputs::Open(const OutputRequests& requests, int sample_rate, std::string& error, const Output::WaitNote& note) {
  sample_rate_ = sample_rate;
  // This destroys the outputs made before; `recording_` is repointed in the same call, so it never
  // dangles.
  outputs_ = MakeOutputs(requests, recording_);
  std::vector<OutputRequest> files;
  for (const auto& output : outputs_) output->Files(files);
  // Every file is checked before any is opened, so a refused request leaves the disk unchanged.
  if (!CheckOutputs(files, error)) return false;
  for (const auto& output : outputs_) {
    if (!output->Open(note, error)) {
      // Discard goes over every output, including those not yet opened. Those already opened close
      // and remove what they created.
      Discard();
      return false;
    }
  }
  return true;
}

bool Outputs::Begin(std::string& error) {
  for (const auto& output : outputs_) {
    // Stops at the first failure and leaves later outputs unstarted.
    if (!output->Begin(sample_rate_, error)) return false;
  }
  return true;
}

void Outputs::Discard() {
  for (const auto& output : outputs_) output->Discard();
}

void Outputs::Listen(MachineView& machine) {
  machine_ = &machine;
  bool samples = false;
  bool registers = false;
  for (const auto& output : outputs_) {
    samples |= output->hears_samples();
    registers |= output->hears_registers();
  }
  // Samples are hooked only if some output wants them now. StartRecording hooks them later through
  // HearSamples.
  if (samples) HearSamples();
  if (registers) {
    // Every output gets each write; outputs that do not hear registers keep the empty default.
    machine.ListenToRegisters([this](Nanos when, std::uint8_t reg, std::uint8_t value) {
      for (const auto& output : outputs_) output->RegisterWrite(when, reg, value);
    });
  }
}

void Outputs::HearSamples() {
  // Before Listen there is no machine, so nothing happens. After it, the relay is handed over only
  // once.
  if (machine_ == nullptr || hears_samples_) return;
  machine_->ListenToSamples(&relay_);
  hears_samples_ = true;
}

void Outputs::Relay::Samples(std::span<const std::int16_t> interleaved_stereo) {
  // Interest is asked again on each block rather than fixed at Listen.
  for (const auto& output : outputs_.outputs_) {
    if (output->hears_samples()) output->Samples(interleaved_stereo);
  }
}

bool Outputs::watches_changes() const {
  for (const auto& output : outputs_) {
    if (output->watches_changes()) return true;
  }
  return false;
}

void Outputs::Present(const PresentedFrame& frame) {
  for (const auto& output : outputs_) output->Frame(frame);
  // Kept for StopRecording when no machine is being listened to.
  now_ = frame.time();
}

bool Outputs::StartRecording(const std::string& path, std::string& error) {
  if (recording_->recording()) {
    error = "already recording to " + Printable(recording_->path());
    return false;
  }
  if (const std::string problem = RecordProblem(path); !problem.empty()) {
    error = "cannot write --record output " + Printable(path) + ": " + problem;
    return false;
  }
  // Not one of the files the run writes already.
  std::vector<OutputRequest> files;
  for (const auto& output : outputs_) output->Files(files);
  // The new path joins the run's files, so a path naming an existing output's file is refused.
  files.push_back({"--record", path});
  if (!CheckOutputs(files, error)) return false;
  if (!recording_->Start(path, sample_rate_, error)) return false;
  HearSamples();
  return true;
}

bool Outputs::StopRecording(std::string& error) {
  if (!recording_->recording()) {
    error = "no recording is running";
    return false;
  }
  // Machine time when listening; otherwise the time of the last presented frame.
  return recording_->Stop(machine_ != nullptr ? machine_->now() : now_, error);
}

bool Outputs::Close(Nanos end, std::vector<std::string>& problems) {
  bool whole = true;
  // `&=` rather than `&&`, so every output still finishes and reports after one fails.
  for (const auto& output : outputs_) whole &= output->Finish(end, problems);
  return whole;
}

}  // namespace vpc::host
