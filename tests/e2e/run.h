// Running a built program as a person or a script would: a child process with arguments, its
// standard output and error captured, and its exit code.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <iterator>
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

// A file's bytes (empty when it cannot be read).
inline std::string ReadFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), {}};
}

// The little-endian 32-bit number at byte `at` of `bytes`, as RIFF and DRO headers hold them.
inline std::uint32_t LittleEndian32(const std::string& bytes, std::size_t at) {
  std::uint32_t value = 0;
  for (std::size_t i = 0; i < 4; ++i) value |= std::uint32_t{static_cast<std::uint8_t>(bytes[at + i])} << (8 * i);
  return value;
}

// A fresh, empty folder for one test's output files.
std::string OutputFolder(std::string_view test_name);

}  // namespace e2e
