// --dro=PATH: the FM chip's register writes as a DRO 2.0 capture (dro_writer.h), timed in
// milliseconds of machine time.
#pragma once

#include <string>

#include "platform/host/capture/dro_writer.h"
#include "platform/host/capture/output.h"

namespace vpc::host {

class DroOutput final : public FileOutput {
 public:
  explicit DroOutput(std::string path) : FileOutput("--dro", std::move(path)) {}

  bool hears_registers() const override { return true; }
  void RegisterWrite(Nanos when, std::uint8_t reg, std::uint8_t value) override {
    dro_.Write(static_cast<std::uint32_t>(when / 1'000'000), reg, value);
  }

 private:
  bool StartWriter(int) override { return dro_.Open(file()); }
  bool FinishWriter(Nanos end) override { return dro_.Finish(static_cast<std::uint32_t>(end / 1'000'000)); }
  const std::string& writer_error() const override { return dro_.error(); }

  DroWriter dro_;
};

}  // namespace vpc::host
