// The files a run writes for the person who named them, handled so that nothing else is ever
// destroyed.
//
// Every output is checked before any is opened (its folder exists and may be written in, it is no
// folder itself, no two outputs are one file), so a refused command line changes nothing on disk.
// An output is then opened without being emptied: a new file is created, an existing one kept as
// it is until the run writes to it. When an output is lost, only a regular file that this run
// created, and that is still the file it created, is removed; a device, a pipe, a link's target
// or a file that was there before the run is left alone.
//
// A FIFO that nobody reads yet is waited for: the output flows as soon as a reader opens it. A
// stop signal (stop_signals.h) ends the wait at once, and a wait of kReaderNoteAfter is told.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <span>
#include <string>
#include <utility>

#include "platform/host/capture/file.h"

namespace vpc::host {

// How long a FIFO may wait for its reader before the person is told what the run waits for.
inline constexpr std::chrono::seconds kReaderNoteAfter{3};

class OutputFile {
 public:
  OutputFile() = default;
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;
  OutputFile(OutputFile&&) = default;
  OutputFile& operator=(OutputFile&&) = default;

  // Opens `path` for writing, creating it when it is not there (where a link to a file not there
  // yet points, too). A FIFO waits for its reader. False with the system's reason in `error`;
  // "Interrupted system call" when a stop signal came while it waited.
  bool Open(const std::string& path, std::string& error);
  // Called once when Open has waited kReaderNoteAfter for a FIFO's reader (and it goes on
  // waiting); kept from one Open to the next.
  void SetWaitNote(std::function<void()> note) { wait_note_ = std::move(note); }
  // Drops what an existing regular file held, so the run's bytes replace it; nothing for a file
  // this run created or a device. False with the reason in `error`.
  bool Empty(std::string& error);
  // Closes the file; false with the system's reason in `error` when the last bytes did not
  // reach it.
  bool Close(std::string& error);
  // After a loss: closes the file and removes it when this run created it and it is still that
  // regular file. True when it was removed.
  bool Remove();

  std::FILE* get() const { return file_.get(); }
  bool is_open() const { return file_ != nullptr; }
  const std::string& path() const { return path_; }
  // Whether this run created the file.
  bool created() const { return created_; }
  // Whether bytes already written can be written again (a regular file): headers that give a
  // length are completed at the end only where this holds.
  bool rewritable() const { return regular_; }

 private:
  File file_;
  std::function<void()> wait_note_;
  std::string path_;
  bool created_ = false;
  bool regular_ = false;
  dev_t device_ = 0;
  ino_t inode_ = 0;
};

// An output as the command line names it: the option that asked for it and its path.
struct OutputRequest {
  std::string option;
  std::string path;
};

// Checks every output before any is opened: each path can be written (an existing file that may
// be written, or a new one in a folder that exists and may be written in), none is a folder, and
// no two name the same file (the same device, such as /dev/null, may take several), however they
// are spelt and whatever links they go through (write_target.h). False with one line in `error`:
// "cannot write OPTION output PATH: REASON".
bool CheckOutputs(std::span<const OutputRequest> requests, std::string& error);

}  // namespace vpc::host
