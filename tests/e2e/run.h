// Running a built program as a person or a script would: a child process with arguments, its
// standard output and error captured, and its exit code.
#pragma once

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

namespace e2e {

struct RunResult {
  int exit_code = -1;       // the exit status, or 128 + the signal that ended the process
  bool timed_out = false;   // killed after the time limit
  std::string out;          // everything written to standard output
  std::string err;          // everything written to standard error
};

// Starts `path` with `args` (argv[1] on), standard input `input` (empty: nothing, at end of
// file at once), and waits for it to end, at most `limit` (then it is killed).
RunResult RunBinary(const std::string& path, const std::vector<std::string>& args,
              std::chrono::milliseconds limit = std::chrono::seconds(60), std::string_view input = {});

// The built program of that name ("pageview", "burstad"), where the build put it; empty for
// another name or a program that is missing.
std::string ProgramPath(std::string_view name);

// One line of a --trace file: the background colour and the text memory of a presented frame.
struct TraceFrame {
  int dac0 = -1;      // red level of DAC entry 0
  double t = 0;       // seconds of machine time
  std::string cells;  // text memory, two hex digits a byte
};
std::vector<TraceFrame> ReadTrace(const std::string& path);

// A fresh, empty folder for one test's output files.
std::string OutputFolder(std::string_view test_name);

}  // namespace e2e
