// What every asset converter does around its own work: read the source, refuse it with
// FILE:LINE: reason, write the result. Paths and reasons are shown as vpc::Printable makes them
// (platform/printable.h): a message is one line, whatever bytes a name or a source line held.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace tools {

// Answers a command line that asks for help: with --help or -h as its first argument, prints
// `usage` on stdout and returns true (the tool then exits 0).
bool AnswerHelp(int argc, char** argv, const char* usage);
// Prints `usage` on stderr for a wrong command line; returns the exit code, 2.
int WrongUsage(const char* usage);

// No source of an asset comes near this; a larger file is refused rather than read whole.
inline constexpr std::size_t kMaxSourceBytes = 1 << 20;

// The whole file, or nothing after "PATH: reason" on stderr: cannot read (with the system's
// reason), is a directory, empty, or larger than kMaxSourceBytes.
std::optional<std::string> ReadSource(const std::string& path);
// Reports a refused source as "PATH:LINE: reason" on stderr; returns the exit code, 1.
int Refuse(const std::string& path, int line, const std::string& reason);
// Refuses a command line that would write one file twice or write over a file it reads: two
// outputs that are one file, or an output that is one of the sources, however they are spelt and
// whatever links they go through (platform/write_target.h), as the programs compare their outputs.
// A device such as /dev/null may take several. Returns 0, or 2 after "OUTPUT: cannot write: the
// same file as OTHER" on stderr.
int RefuseSameFile(const std::vector<std::string>& sources, const std::vector<std::string>& outputs);
// Writes the result; returns 0, or 1 after "PATH: cannot write: reason" on stderr. A file is
// replaced whole or not at all (written beside it, then renamed); a device or pipe is written to.
int WriteResult(const std::string& path, std::span<const std::uint8_t> bytes);

}  // namespace tools
