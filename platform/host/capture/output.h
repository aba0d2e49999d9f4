// One kind of file a run writes (a snapshot, the trace, the WAV, the DRO capture, a recording), as
// the outputs (outputs.h) drive every kind alike, in this order:
//
//   Files          what it is asked to write and has still to, for the checks before anything is
//                  opened (CheckOutputs, output_file.h)
//   Open           its files opened before the run starts, none of them changed
//   Begin          the run starts: files that were there are emptied and headers written
//   Frame          every presented frame, with its picture drawn at most once (presented_frame.h)
//   Samples        the sound card's samples, while it hears them (hears_samples)
//   RegisterWrite  every write to the FM chip's registers, if it hears them (hears_registers)
//   Finish         the run has ended: everything completed and closed
//   Discard        instead, when the run did not start: closed, and what this run created removed
//
// A problem at Open or Begin is one line, "cannot write OPTION output PATH: REASON"; at Finish
// each lost output is one line in `problems`, the file removed where this run created it, else
// named as incomplete (SettleFile).
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/host/capture/output_file.h"
#include "platform/host/picture/presented_frame.h"
#include "platform/scheduler.h"

namespace vpc::host {

class Output {
 public:
  // Told one line ("OPTION output PATH is a FIFO nobody reads yet: waiting for a reader") when
  // an output has waited long for its FIFO's reader (output_file.h).
  using WaitNote = std::function<void(const std::string& line)>;

  virtual ~Output() = default;

  // Adds the files it still has to write to `files`, as the command line names them.
  virtual void Files(std::vector<OutputRequest>& files) const = 0;
  // Opens its files, checked by CheckOutputs before; false with one line in `error`.
  virtual bool Open(const WaitNote& note, std::string& error) = 0;
  // The run starts, its sound at `sample_rate`; false with one line in `error`.
  virtual bool Begin(int sample_rate, std::string& error) = 0;

  virtual void Frame(const PresentedFrame&) {}
  // Whether it needs to know of each frame whether it changed since the one before
  // (PresentedFrame::changed).
  virtual bool watches_changes() const { return false; }
  virtual bool hears_samples() const { return false; }
  virtual void Samples(std::span<const std::int16_t>) {}
  virtual bool hears_registers() const { return false; }
  virtual void RegisterWrite(Nanos, std::uint8_t, std::uint8_t) {}

  // Completes and closes everything at machine time `end`; what was lost goes to `problems`.
  // False when anything was lost or is incomplete.
  virtual bool Finish(Nanos end, std::vector<std::string>& problems) = 0;
  virtual void Discard() = 0;
};

// Has a long wait of `file` for its FIFO's reader told through `note`, in the words of `request`.
void NoteWaits(const OutputRequest& request, OutputFile& file, const Output::WaitNote& note);
// Opens `file` for `request` (NoteWaits). False with "cannot write OPTION output PATH: REASON" in
// `error`.
bool OpenOutputFile(const OutputRequest& request, OutputFile& file, const Output::WaitNote& note, std::string& error);

// Where a lost output's file ends: "; PATH removed" when this run made it (and it is removed), else
// "; PATH is incomplete".
std::string SettleLost(OutputFile& file);

// Closes the file of output `option` if it is open. Where its writer failed (`finished` false,
// `writer_error` its "PATH: reason") or the close did, one line "OPTION: PATH: REASON; ..." goes
// to `problems` (SettleLost) and the result is false.
bool SettleFile(std::string_view option, bool finished, const std::string& writer_error, OutputFile& file,
                std::vector<std::string>& problems);

// An output of one file, written by a writer of its own between Begin and Finish.
class FileOutput : public Output {
 public:
  void Files(std::vector<OutputRequest>& files) const override { files.push_back(request_); }
  bool Open(const WaitNote& note, std::string& error) override { return OpenOutputFile(request_, file_, note, error); }
  bool Begin(int sample_rate, std::string& error) override;
  bool Finish(Nanos end, std::vector<std::string>& problems) override;
  void Discard() override;

 protected:
  FileOutput(std::string option, std::string path) : request_{std::move(option), std::move(path)} {}

  // The writer starts on file(), emptied; false with its "PATH: reason" in writer_error().
  virtual bool StartWriter(int sample_rate) = 0;
  // The writer completes its file at machine time `end` and is done with it; false when
  // anything failed on the way (writer_error()).
  virtual bool FinishWriter(Nanos end) = 0;
  virtual const std::string& writer_error() const = 0;

  OutputFile& file() { return file_; }

 private:
  OutputRequest request_;
  OutputFile file_;
};

}  // namespace vpc::host
