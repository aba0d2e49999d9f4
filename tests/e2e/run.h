// Running a built program as a person or a script would, for the end-to-end runs and the tools'
// tests alike: to its end with its output captured (RunBinary), in the background while the test
// watches its files and signals it (Background), or on a terminal of its own that the test types
// at, resizes and reads (TerminalRun). And a fresh folder for a test's files, taken away with the
// rest of the test program's once it has passed.
#pragma once

#include <sys/types.h>
#include <termios.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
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

// A fresh, empty folder for one test's output files, in a folder of the test program's own under
// the system's temporary folder. When the test program ends, that folder goes if every test passed;
// after a failure it stays for a look, and the program says where it is.
std::string OutputFolder(std::string_view test_name);

// Variables set in a started program's environment, or with no value (nullptr) taken out of it.
using Environment = std::vector<std::pair<const char*, const char*>>;

// A program started as a shell starts one in the background: its signals at their usual course,
// its environment changed as asked, standard input and output on /dev/null and standard error on
// a pipe that is read while the test waits. Killed if it still runs when the test is done with it.
class Background {
 public:
  Background(const std::string& path, const std::vector<std::string>& args, const Environment& environment = {});
  virtual ~Background();
  Background(const Background&) = delete;
  Background& operator=(const Background&) = delete;

  bool started() const { return pid_ > 0; }
  // Sends it `number`; nothing once it has ended.
  void Signal(int number) const;
  // Its standard error so far (on a terminal: only where it is kept apart).
  const std::string& err() const { return err_; }
  // Reads standard error until `text` shows or `limit` passes; whether it showed.
  bool ReadErrUntil(std::string_view text, std::chrono::milliseconds limit);
  // Waits for it to end, at most `limit`, reading what it writes meanwhile and then all it left:
  // its exit code, or -1 when a signal killed it or it still runs. Once ended, the same again.
  int Wait(std::chrono::milliseconds limit = std::chrono::seconds(20));

 protected:
  struct Pty {
    int columns;
    int rows;
    bool err_apart;
  };
  Background(const std::string& path, const std::vector<std::string>& args, const Environment& environment,
             std::optional<Pty> pty);
  // Reads what is there within `timeout_ms`; false once nothing more can come.
  bool ReadSome(int timeout_ms);
  // Bytes to the program, as the terminal sends them.
  void WriteToTerminal(std::string_view bytes);

  pid_t pid_ = -1;
  int terminal_ = -1;           // the terminal's side of a pseudo-terminal, if it runs on one
  bool terminal_open_ = false;  // the program's side still open
  int err_pipe_ = -1;
  bool ended_ = false;
  int exit_code_ = -1;
  bool answers_ = false;  // answers the program's "ESC[c" as a classic terminal does
  bool answered_ = false;
  std::string drawn_;
  std::string err_;
};

// The terminal a TerminalRun gives its program.
struct Terminal {
  int columns = 80;
  int rows = 25;
  Environment environment;
  // Answers the program's question "ESC[c" as a classic terminal does, one that reports no key
  // releases; otherwise the question goes unanswered.
  bool classic_answer = false;
  // Standard error on a pipe of its own (err()), not on the terminal.
  bool err_apart = false;
};

// A program on a pseudo-terminal whose other side stands in for the terminal emulator: typed at,
// resized, and read back through everything the program writes to it.
class TerminalRun : public Background {
 public:
  TerminalRun(const std::string& path, const std::vector<std::string>& args, const Terminal& terminal = {});

  // Everything the program has written to the terminal so far.
  const std::string& drawn() const { return drawn_; }
  // Keys as the terminal sends them.
  void Type(std::string_view bytes);
  // A new size, as a person dragging the terminal's corner makes it.
  void Resize(int columns, int rows);
  // The terminal's modes as the program has set them.
  termios Modes() const;

  // Reads what the program writes for `time`.
  void Watch(std::chrono::milliseconds time);
  // Reads what the program writes until `done` holds, asked every 50 ms, at most `limit`;
  // whether it came to hold.
  template <typename Done>
  bool WatchUntil(Done done, std::chrono::milliseconds limit) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (!done()) {
      if (std::chrono::steady_clock::now() >= until) return false;
      Watch(std::chrono::milliseconds(50));
    }
    return true;
  }
  // Reads until `text` shows at or after byte `from` of what was written, at most `limit`;
  // whether it showed (not once the program has closed the terminal without it).
  bool WaitFor(std::string_view text, std::size_t from = 0, std::chrono::milliseconds limit = std::chrono::seconds(20));
};

}  // namespace e2e
