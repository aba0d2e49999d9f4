// What every asset converter does around its own work: read the source, refuse it with
// FILE:LINE: reason, write the result.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace tools {

// Answers a command line that asks for help: with --help or -h as its first argument, prints
// `usage` on stdout and returns true (the tool then exits 0).
bool AnswerHelp(int argc, char** argv, const char* usage);
// Prints `usage` on stderr for a wrong command line; returns the exit code, 2.
int WrongUsage(const char* usage);

// The whole file, or nothing after "PATH: cannot read" on stderr.
std::optional<std::string> ReadSource(const std::string& path);
// Reports a refused source as "PATH:LINE: reason" on stderr; returns the exit code, 1.
int Refuse(const std::string& path, int line, const std::string& reason);
// Writes the result; returns 0, or 1 after "PATH: cannot write" on stderr.
int WriteResult(const std::string& path, std::span<const std::uint8_t> bytes);

}  // namespace tools
