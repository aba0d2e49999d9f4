// The recording's encoders and container live in a module of their own, korventa-record.so,
// loaded on the first recording (record_loader.h), so that FFmpeg's libraries are needed only by
// someone who records: the programs themselves link none of them.
//
// This is all the programs and the module share: plain C++ types, nothing of FFmpeg. The module
// hands out one RecordModule through the C function kRecordModuleEntry; the program gives it
// frames through RecordFrame, whose picture the program draws (on the module's first asking), so
// the module needs nothing of the machine. Both sides are built from this source tree by one
// compiler: the module is found beside the program or in the install's library folder, never one
// of another build.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "platform/host/capture/output_file.h"
#include "platform/host/capture/record_format.h"
#include "platform/host/picture/rasterizer.h"
#include "platform/scheduler.h"

namespace vpc::host {

// A presented frame as a recording sees it (presented_frame.h).
class RecordFrame {
 public:
  virtual ~RecordFrame() = default;
  virtual Nanos time() const = 0;
  // Whether it looks different from the frame before; unknown counts as changed.
  virtual std::optional<bool> changed() const = 0;
  // Its RGB picture, drawn on the first call.
  virtual const Image& picture() const = 0;
  // The machine's colours of the frame: the DAC's 256 in a graphics mode, else the 16 text
  // colours. Every pixel of the picture is one of them.
  virtual std::span<const Rgb8> palette() const = 0;
};

// One recording under way, from its file being opened to its trailer (recorder.h tells the
// timing): its encoders start with the first frame.
class RecordEncoding {
 public:
  virtual ~RecordEncoding() = default;
  // The file has been emptied; the sound comes at `sample_rate`.
  virtual void Begin(int sample_rate) = 0;
  virtual void Frame(const RecordFrame& frame) = 0;
  // The sound card's 16-bit stereo samples; those before the first frame are left out.
  virtual void Samples(std::span<const std::int16_t> interleaved_stereo) = 0;
  // Drains the encoders and completes the container at machine time `end`; false when anything
  // failed on the way (error()).
  virtual bool Finish(Nanos end) = 0;
  // "PATH: what went wrong"; empty while all is well.
  virtual const std::string& error() const = 0;
  virtual std::uint64_t encoded() const = 0;
};

class RecordModule {
 public:
  // Why the installed libraries cannot write `format` (a muxer or an encoder they lack); empty
  // when they can.
  virtual std::string Problem(RecordFormat format) const = 0;
  // A recording of `format` to `file`, which is open and stays its owner's.
  virtual std::unique_ptr<RecordEncoding> Start(RecordFormat format, OutputFile& file) const = 0;

 protected:
  ~RecordModule() = default;
};

// The module's one exported function: its RecordModule, which lives as long as the module.
inline constexpr const char* kRecordModuleEntry = "korventa_record_module";
using RecordModuleEntry = const RecordModule* (*)();
inline constexpr const char* kRecordModuleFile = "korventa-record.so";

}  // namespace vpc::host
