/*
 * Recorder runs one RecordEncoding from the loaded module at a time. Open checks the format and
 * starts the encoding, and Begin empties the file. Frame and Samples pass through only while an
 * encoding exists, and Finish or Abandon drops it. Each frame reaches the module as a short-lived
 * PresentedRecordFrame, and error_ and encoded_ keep the last encoding's results after it is gone.
 */
#include "platform/host/capture/recorder.h"

#include <array>
#include <optional>

#include "platform/host/capture/record_loader.h"
#include "platform/printable.h"

namespace vpc::host {
namespace {

// A presented frame handed to the recording module.
class PresentedRecordFrame final : public RecordFrame {
 public:
  // Holds only a reference, so it must not outlive the PresentedFrame; Recorder::Frame builds it
  // as a temporary for one call.
  explicit PresentedRecordFrame(const PresentedFrame& frame) : frame_(frame) {}

  Nanos time() const override { return frame_.time(); }
  std::optional<bool> changed() const override { return frame_.changed(); }
  const Image& picture() const override { return frame_.picture(); }
  // Refills the array for the current mode on every call and returns a span into it, valid while
  // this wrapper lives and until palette() is called again.
  std::span<const Rgb8> palette() const override {
    const Vga& vga = frame_.vga();
    if (vga.graphics_mode()) {
      dac_ = DacColours(vga);
      return dac_;
    }
    text_ = TextColours(vga);
    return text_;
  }

 private:
  const PresentedFrame& frame_;
  mutable std::array<Rgb8, 256> dac_{};
  mutable std::array<Rgb8, 16> text_{};
};

}  // namespace

Recorder::Recorder() = default;
Recorder::~Recorder() = default;

bool Recorder::Open(const std::string& path, std::string& error) {
  // An encoding still under way is dropped here without its trailer; the error and count start
  // fresh.
  state_.reset();
  error_.clear();
  encoded_ = 0;
  // The format is checked before the module is loaded, and the module before the file is opened,
  // so an unknown extension loads nothing and a missing module opens no file.
  const std::optional<RecordFormat> format = RecordFormatOf(path);
  if (!format) {
    error = RecordProblem(path);
    return false;
  }
  const RecordModule* module = LoadRecordModule(error);
  if (module == nullptr) return false;
  if (!file_.Open(path, error)) return false;
  state_ = module->Start(*format, file_);
  return true;
}

bool Recorder::Begin(int sample_rate, std::string& error) {
  if (!state_) {
    error = "not open";
    return false;
  }
  std::string why;
  if (!file_.Empty(why)) {
    error = Printable(file_.path()) + ": " + why;
    return false;
  }
  state_->Begin(sample_rate);
  return true;
}

void Recorder::Frame(const PresentedFrame& frame) {
  if (state_) state_->Frame(PresentedRecordFrame(frame));
}

void Recorder::Samples(std::span<const std::int16_t> interleaved_stereo) {
  if (state_) state_->Samples(interleaved_stereo);
}

// Error and count are copied out before the encoding is freed, so error() and frames_encoded()
// still describe this recording afterwards.
bool Recorder::Finish(Nanos end) {
  if (!state_) return true;
  const bool ok = state_->Finish(end);
  error_ = state_->error();
  encoded_ = state_->encoded();
  state_.reset();
  return ok;
}

void Recorder::Abandon() {
  if (state_) encoded_ = state_->encoded();
  state_.reset();
}

bool Recorder::recording() const { return state_ != nullptr; }

const std::string& Recorder::error() const { return state_ ? state_->error() : error_; }

std::uint64_t Recorder::frames_encoded() const { return state_ ? state_->encoded() : encoded_; }

}  // namespace vpc::host
