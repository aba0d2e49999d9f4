// --trace=PATH: one JSON line a presented frame (trace.h).
#pragma once

#include <string>

#include "platform/host/capture/output.h"
#include "platform/host/capture/trace.h"

namespace vpc::host {

// Writes one trace line for each presented frame through a TraceWriter; its failures reach the
// base class through FinishWriter and writer_error().
class TraceOutput final : public FileOutput {
 public:
  explicit TraceOutput(std::string path) : FileOutput("--trace", std::move(path)) {}

  void Frame(const PresentedFrame& frame) override { trace_.Write(frame.vga(), frame.number(), frame.time()); }

 private:
  // The sample rate is unused here. TraceWriter::Open reports nothing, so a failed write shows
  // only later, in Finish() and error().
  bool StartWriter(int) override {
    trace_.Open(file());
    return true;
  }
  bool FinishWriter(Nanos) override { return trace_.Finish(); }
  const std::string& writer_error() const override { return trace_.error(); }

  TraceWriter trace_;
};

}  // namespace vpc::host
