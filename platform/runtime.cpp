// Run-time services: start-up and end, errors, the command line, random numbers, the console
// keyboard, the start-up mode and the heap.
#include "platform/runtime.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <optional>
#include <vector>

#include "platform/bios/int10_video.h"
#include "platform/bios/int16_keyboard.h"
#include "platform/dos/int21_time.h"
#include "platform/dos/int21_vectors.h"
#include "platform/interrupts.h"
#include "platform/pc.h"

namespace vpc {

// What the run-time keeps for the running program.
struct RuntimeState {
  bool console = false;  // the console start-up ran (StartMode, noted attribute, break hook)
  std::uint16_t start_mode = 3;
  std::uint8_t noted_attribute = 0x07;
  std::optional<std::uint16_t> start_cursor_shape;  // noted by StartRuntime
  bool break_hooked = false;
  Vector saved_break_vector{};
  bool break_recorded = false;  // written by the break handler at interrupt time
  std::optional<std::uint8_t> pending_scan_code;  // the second code of an extended key
  std::uint64_t random_state = 0;
  std::uint64_t random_increment = 1;
  std::size_t heap_in_use = 0;
  std::vector<std::unique_ptr<std::uint8_t[]>> heap_blocks;
  std::uint8_t text_attribute = 0x07;
};

void RuntimeStateDeleter::operator()(RuntimeState* state) const { delete state; }

std::unique_ptr<RuntimeState, RuntimeStateDeleter> NewRuntimeState() {
  return std::unique_ptr<RuntimeState, RuntimeStateDeleter>(new RuntimeState());
}

namespace {

// Interrupt 1Bh while the console is readied: remember that Ctrl-Break was pressed.
void BreakHandler(Pc&, void* context) { static_cast<RuntimeState*>(context)->break_recorded = true; }

// Flush the standard output and undo the start-up's hooks.
void EndSteps(Pc& pc) {
  RuntimeState& rt = pc.runtime();
  pc.standard_output().Flush();
  if (rt.break_hooked) {
    SetVector(pc, kBreakVector, rt.saved_break_vector);
    rt.break_hooked = false;
  }
}

// PCG-XSH-RR 64/32.
std::uint32_t NextRandom(RuntimeState& rt) {
  const std::uint64_t old = rt.random_state;
  rt.random_state = old * 6364136223846793005ULL + rt.random_increment;
  const auto xorshifted = static_cast<std::uint32_t>(((old >> 18) ^ old) >> 27);
  const auto rot = static_cast<std::uint32_t>(old >> 59);
  return (xorshifted >> rot) | (xorshifted << ((32 - rot) & 31));
}

}  // namespace

void StartRuntime(Pc& pc, bool console) {
  RuntimeState& rt = pc.runtime();
  rt.console = console;
  rt.start_cursor_shape = GetCursorShape(pc);
  if (!console) return;
  std::uint8_t mode = GetVideoMode(pc);
  if (mode > 0x03 && mode != 0x07) {
    SetVideoMode(pc, 0x03);
    mode = 0x03;
  }
  rt.start_mode = static_cast<std::uint16_t>(mode | (GetTextRowsLessOne(pc) > 24 ? 0x100 : 0));
  rt.noted_attribute = static_cast<std::uint8_t>(ReadCharacterAndAttribute(pc) >> 8);
  rt.text_attribute = rt.noted_attribute;
  rt.saved_break_vector = GetVector(pc, kBreakVector);
  SetVector(pc, kBreakVector, {&BreakHandler, &rt});
  rt.break_hooked = true;
}

void EndProgram(Pc& pc, int code) {
  EndSteps(pc);
  throw ProgramEnd{code};
}

int RunMainBlock(Pc& pc, const std::function<void(Pc&)>& main_block) {
  return pc.Run([&main_block](Pc& running) {
    main_block(running);
    EndProgram(running, 0);
  });
}

std::string FatalErrorReport(int number, std::uint16_t segment, std::uint16_t offset) {
  char text[64];
  std::snprintf(text, sizeof text, "Runtime error %03d at %04X:%04X.\r\n", number % 1000, segment, offset);
  return text;
}

void FatalError(Pc& pc, int number, int line) {
  EndSteps(pc);
  // The program may have hidden or reshaped the cursor; the normal way out gives it back itself.
  if (pc.runtime().start_cursor_shape) SetCursorShape(pc, *pc.runtime().start_cursor_shape);
  // The location: the program's code segment and the line that failed.
  const std::string report = FatalErrorReport(number, 0x0000, static_cast<std::uint16_t>(line));
  WriteStandardOutput(pc, report);
  pc.standard_output().Flush();
  throw ProgramEnd{number};
}

OutputResult WriteStandardOutput(Pc& pc, std::string_view text) {
  const StandardOutput::Result result = pc.standard_output().Write(text);
  if (result.error != 0) return {false, result.error};
  if (result.written < text.size()) return {false, 101};
  return {};
}

std::string LastArgument(std::string_view command_tail, std::string_view program_path) {
  auto is_separator = [](char c) { return static_cast<unsigned char>(c) <= 0x20; };
  std::size_t end = command_tail.size();
  while (end > 0 && is_separator(command_tail[end - 1])) --end;
  if (end == 0) return std::string(program_path);
  std::size_t begin = end;
  while (begin > 0 && !is_separator(command_tail[begin - 1])) --begin;
  return std::string(command_tail.substr(begin, end - begin));
}

std::string LastArgument(Pc& pc) { return LastArgument(pc.config().command_tail, pc.config().program_path); }

void SeedRandomWith(Pc& pc, std::uint32_t seed) {
  RuntimeState& rt = pc.runtime();
  rt.random_state = 0;
  rt.random_increment = (std::uint64_t{0x4B4F52} << 1) | 1;
  NextRandom(rt);
  rt.random_state += seed;
  NextRandom(rt);
}

void SeedRandom(Pc& pc) {
  const TimeOfDay time = GetTimeOfDay(pc);
  SeedRandomWith(pc, static_cast<std::uint32_t>(time.hour) << 24 | static_cast<std::uint32_t>(time.minute) << 16 |
                         static_cast<std::uint32_t>(time.second) << 8 | time.hundredths);
}

// A multiply-and-shift draw with rejection of the few raw values that would favour some results,
// so that every result is equally likely. Every call takes at least one number from the
// generator, a draw below 1 too.
std::uint16_t RandomBelow(Pc& pc, std::uint16_t n) {
  RuntimeState& rt = pc.runtime();
  std::uint64_t product = std::uint64_t{NextRandom(rt)} * n;
  auto low = static_cast<std::uint32_t>(product);
  if (low < n) {
    const std::uint32_t threshold = static_cast<std::uint32_t>(-static_cast<std::uint32_t>(n)) % n;
    while (low < threshold) {
      product = std::uint64_t{NextRandom(rt)} * n;
      low = static_cast<std::uint32_t>(product);
    }
  }
  return static_cast<std::uint16_t>(product >> 32);
}

bool KeyWaiting(Pc& pc) { return pc.runtime().pending_scan_code.has_value() || KeyAvailable(pc).has_value(); }

std::uint8_t TakeKey(Pc& pc) {
  RuntimeState& rt = pc.runtime();
  if (rt.pending_scan_code) {
    const std::uint8_t code = *rt.pending_scan_code;
    rt.pending_scan_code.reset();
    return code;
  }
  const std::uint16_t key = ReadKey(pc);
  std::uint8_t character = static_cast<std::uint8_t>(key & 0xFF);
  if (key == 0x0000) {
    character = 3;  // the empty key of Ctrl-Break reads as Ctrl-C
  } else if (character == 0) {
    rt.pending_scan_code = static_cast<std::uint8_t>(key >> 8);
  }
  if (rt.break_recorded) {
    rt.break_recorded = false;
    rt.pending_scan_code.reset();
    pc.bios_keyboard().Clear();
    for (char c : std::string_view("^C\r\n")) WriteTeletype(pc, static_cast<std::uint8_t>(c));
    EndProgram(pc, 255);
  }
  return character;
}

std::uint16_t StartMode(Pc& pc) { return pc.runtime().start_mode; }

void RestoreStartMode(Pc& pc) {
  RuntimeState& rt = pc.runtime();
  std::uint8_t mode = static_cast<std::uint8_t>(rt.start_mode & 0xFF);
  if (mode != 0x07 && mode > 0x03) mode = 0x03;
  SetVideoMode(pc, mode);
  if (rt.start_mode & 0x100) LoadRomFont8x8(pc, 0);
  rt.text_attribute = rt.noted_attribute;
}

std::span<std::uint8_t> AllocateHeap(Pc& pc, std::size_t bytes) {
  RuntimeState& rt = pc.runtime();
  if (bytes > pc.config().heap_bytes - std::min(rt.heap_in_use, pc.config().heap_bytes)) return {};
  rt.heap_blocks.push_back(std::make_unique<std::uint8_t[]>(bytes));
  rt.heap_in_use += bytes;
  return {rt.heap_blocks.back().get(), bytes};
}

void ReleaseHeap(Pc& pc, std::span<std::uint8_t> block) {
  RuntimeState& rt = pc.runtime();
  auto it = std::find_if(rt.heap_blocks.begin(), rt.heap_blocks.end(),
                         [&](const auto& owned) { return owned.get() == block.data(); });
  if (it == rt.heap_blocks.end()) return;
  rt.heap_blocks.erase(it);
  rt.heap_in_use -= block.size();
}

}  // namespace vpc
