// The run-time services both programs are built on: start-up and end, the fatal-error report,
// the command line, random numbers, the console keyboard, the start-up video mode and the heap.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>

namespace vpc {

class Pc;

// Run-time start-up, before the program's first statement. The cursor shape is noted, for the
// end of a fatal error. `console` readies the console as a graphics program needs it: a video
// mode other than 0-3 and 7 is replaced by mode 3, the mode is recorded as StartMode (bit 8 set
// when the screen had more than 25 rows), the attribute under the cursor is noted, and interrupt
// 1Bh (Ctrl-Break) is hooked with a handler that only records the break.
void StartRuntime(Pc& pc, bool console);

// Ends the program with `code`: flushes the standard output, undoes the start-up's hooks and
// leaves (Pc::Run returns the code). Hooks the program made itself are its own to undo.
[[noreturn]] void EndProgram(Pc& pc, int code);

// The program's entry: runs its main block on the machine (Pc::Run) and returns the exit code.
// A main block that returns ends as through EndProgram with code 0.
int RunMainBlock(Pc& pc, const std::function<void(Pc&)>& main_block);

// Writes "Runtime error NNN at SSSS:OOOO." and CR LF to the standard output, then ends with the
// number as exit code, after EndProgram's steps and with the cursor shape of start-up back. The
// location names the place in the program that failed: its offset is the line of the call.
[[noreturn]] void FatalError(Pc& pc, int number, int line = __builtin_LINE());
// The report's text alone.
std::string FatalErrorReport(int number, std::uint16_t segment, std::uint16_t offset);

// Writes to the standard output; a failed write is reported, never thrown.
struct OutputResult {
  bool ok = true;
  int error = 0;  // 101 for a short write, else the DOS error number of the failure
};
OutputResult WriteStandardOutput(Pc& pc, std::string_view text);

// The last word of the command tail, cut at bytes 00h-20h without quoting; with no word, the
// program's full path.
std::string LastArgument(Pc& pc);
std::string LastArgument(std::string_view command_tail, std::string_view program_path);

// Seeds the generator from the DOS time of day; RandomBelow(n), n >= 1, gives 0..n-1, every
// value equally likely. The same time of day gives the same numbers.
void SeedRandom(Pc& pc);
void SeedRandomWith(Pc& pc, std::uint32_t seed);
std::uint16_t RandomBelow(Pc& pc, std::uint16_t n);

// The console keyboard. KeyWaiting: a pending second code or a BIOS key waits (nothing is
// removed). TakeKey: the pending second code, else a BIOS key: its character, or 0 for an
// extended key (whose scan code then waits as the second code), or 3 for the empty key of
// Ctrl-Break. A recorded break then ends the program: the key buffer is emptied, "^C" CR LF is
// written at the cursor through the BIOS, and the exit code is 255 (the video mode is left).
bool KeyWaiting(Pc& pc);
std::uint8_t TakeKey(Pc& pc);

// The video mode in force at start-up (low byte) with bit 8 set for more than 25 rows.
std::uint16_t StartMode(Pc& pc);
// Sets the start-up mode again (3 unless it was 7 or below 4), loads the 8 x 8 set when bit 8 is
// set, and takes the noted attribute back.
void RestoreStartMode(Pc& pc);

// The heap: one block of free memory above the program. Allocate gives an empty span when the
// block does not fit in what is free.
std::span<std::uint8_t> AllocateHeap(Pc& pc, std::size_t bytes);
void ReleaseHeap(Pc& pc, std::span<std::uint8_t> block);

}  // namespace vpc
