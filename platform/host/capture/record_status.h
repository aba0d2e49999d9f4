// How a recording is going, shared by its parts (recorder.h): the container and its file
// (record_container.h), the video encoder and the audio encoder.
//
// The first thing that goes wrong is kept, in the run's own words ("PATH: what went wrong"), and
// the recording is failed from then on. A failed read or write of the file is the reason for
// whatever fails after it: an encoder that cannot hand on its packets says the file's reason,
// not its own.
#pragma once

#include <cstring>
#include <string>

extern "C" {
#include <libavutil/error.h>
}

#include "platform/host/capture/output_file.h"
#include "platform/printable.h"

namespace vpc::host {

// FFmpeg's words for error `code`.
inline std::string AvError(int code) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(code, text, sizeof text);
  return text;
}

struct RecordStatus {
  explicit RecordStatus(OutputFile& written) : file(written) {}

  // Fails the recording with `what`, unless it failed before.
  void Fail(const std::string& what) {
    if (!failed) error = Printable(file.path()) + ": " + what;
    failed = true;
  }
  // Fails it with `what` and FFmpeg's `code`, or with the file's reason where its read or write
  // failed; false, to be returned.
  bool Failed(const char* what, int code) {
    if (io_errno != 0) {
      Fail(std::string("write failed: ") + std::strerror(io_errno));
    } else {
      Fail(std::string(what) + ": " + AvError(code));
    }
    return false;
  }

  OutputFile& file;
  std::string error;  // "PATH: what went wrong"; empty while all is well
  bool failed = false;
  int io_errno = 0;  // why the file could not be written (or read back)
};

}  // namespace vpc::host
