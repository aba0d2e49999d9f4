// --record=FILE, and the recordings started and stopped while the program runs: a video of what
// is presented, with its sound (recorder.h). One recording runs at a time; one that was lost
// when it was stopped is told again at the end, with the other outputs.
#pragma once

#include <string>
#include <vector>

#include "platform/host/capture/output.h"
#include "platform/host/capture/recorder.h"
#include "platform/printable.h"

namespace vpc::host {

class RecordingOutput final : public Output {
 public:
  // `path`: the recording of the whole run; empty for none.
  explicit RecordingOutput(std::string path) : path_(std::move(path)) {}

  void Files(std::vector<OutputRequest>& files) const override {
    if (recorder_.recording()) {
      files.push_back({kOption, recorder_.file().path()});
    } else if (!opened_ && !path_.empty()) {
      files.push_back({kOption, path_});
    }
  }

  bool Open(const WaitNote& note, std::string& error) override {
    opened_ = true;
    if (path_.empty()) return true;
    NoteWaits({kOption, path_}, recorder_.file(), note);
    std::string why;
    if (recorder_.Open(path_, why)) return true;
    error = std::string("cannot write ") + kOption + " output " + Printable(path_) + ": " + why;
    return false;
  }

  bool Begin(int sample_rate, std::string& error) override {
    std::string why;
    if (!recorder_.recording() || recorder_.Begin(sample_rate, why)) return true;
    error = std::string("cannot write ") + kOption + " output " + why;
    return false;
  }

  // Starts a recording to `path` while the program runs, its sound at `sample_rate`; the path
  // is checked before. False with one line in `error`; nothing is left on disk then.
  bool Start(const std::string& path, int sample_rate, std::string& error) {
    std::string why;
    if (!recorder_.Open(path, why)) {
      error = std::string("cannot write ") + kOption + " output " + Printable(path) + ": " + why;
      return false;
    }
    if (!recorder_.Begin(sample_rate, why)) {
      recorder_.Abandon();
      recorder_.file().Remove();
      error = std::string("cannot write ") + kOption + " output " + why;
      return false;
    }
    return true;
  }

  // Finishes the recording at machine time `end` and closes its file. False with one line in
  // `error` when it is lost (removed when this run created it, else named as incomplete); Finish
  // tells it again.
  bool Stop(Nanos end, std::string& error) {
    const bool finished = recorder_.Finish(end);
    std::string why;
    if (finished && recorder_.file().Close(why)) return true;
    const std::string problem =
        finished ? Printable(recorder_.file().path()) + ": write failed: " + why : recorder_.error();
    error = std::string(kOption) + ": " + problem + SettleLost(recorder_.file());
    lost_.push_back(error);
    return false;
  }

  bool recording() const { return recorder_.recording(); }
  const std::string& path() const { return recorder_.file().path(); }

  void Frame(const PresentedFrame& frame) override { recorder_.Frame(frame); }
  bool watches_changes() const override { return recorder_.recording(); }
  bool hears_samples() const override { return recorder_.recording(); }
  void Samples(std::span<const std::int16_t> interleaved_stereo) override { recorder_.Samples(interleaved_stereo); }

  bool Finish(Nanos end, std::vector<std::string>& problems) override {
    bool whole = true;
    if (recorder_.recording()) {
      const bool finished = recorder_.Finish(end);
      whole = SettleFile(kOption, finished, recorder_.error(), recorder_.file(), problems);
    }
    for (std::string& lost : lost_) {
      whole = false;
      problems.push_back(std::move(lost));
    }
    lost_.clear();
    return whole;
  }

  void Discard() override {
    recorder_.Abandon();
    recorder_.file().Remove();
  }

 private:
  static constexpr const char* kOption = "--record";

  Recorder recorder_;
  std::string path_;
  bool opened_ = false;
  std::vector<std::string> lost_;  // recordings stopped and lost before the end
};

}  // namespace vpc::host
