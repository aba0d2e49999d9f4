// The frame trace: one JSON object a line for every presented frame.
//
//   {"frame":N,"t":SECONDS,"mode":M,"dac0":[R,G,B],"cells":"HEX"}       text modes
//   {"frame":N,"t":SECONDS,"mode":19,"dac0":[R,G,B],"pixels_sha1":"HEX"} mode 13h
//
// `t` is machine time, `mode` the BIOS video mode number, `dac0` DAC register 0 in 6-bit levels,
// `cells` the first 4000 bytes of text memory (25 rows of 80 character/attribute pairs) and
// `pixels_sha1` the SHA-1 of the 64000 visible bytes of pixel memory, both in lower-case hex.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/host/capture/output_file.h"
#include "platform/hw/vga.h"
#include "platform/scheduler.h"

namespace vpc::host {

class TraceWriter {
 public:
  static constexpr std::size_t kTextBytes = 4000;
  static constexpr std::size_t kPixelBytes = 64000;

  TraceWriter() = default;
  TraceWriter(const TraceWriter&) = delete;
  TraceWriter& operator=(const TraceWriter&) = delete;

  // Writes to `file`, which stays open until Finish() and is closed by its owner.
  void Open(OutputFile& file);
  // Writes the line of presented frame `frame` at machine time `t`. A failed write is kept in
  // error() and stops the trace.
  void Write(const Vga& vga, std::uint64_t frame, Nanos t);
  // Flushes; false when anything failed. The writer is done with the file.
  bool Finish();

  // The line alone (with its line end), for tests.
  static std::string Line(const Vga& vga, std::uint64_t frame, Nanos t);

  bool is_open() const { return file_ != nullptr; }
  const std::string& error() const { return error_; }

 private:
  // Formats into `out`, which holds at least kMaxLine bytes; returns the length.
  static std::size_t Format(const Vga& vga, std::uint64_t frame, Nanos t, char* out);
  static constexpr std::size_t kMaxLine = 2 * kTextBytes + 256;

  OutputFile* file_ = nullptr;
  std::string path_;
  std::string error_;
  std::vector<char> line_;
};

}  // namespace vpc::host
