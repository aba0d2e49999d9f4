// The host options every program takes before its own words, and the usage text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/host/capture/output_requests.h"
#include "platform/host/front_end_names.h"
#include "platform/host/keyscript.h"
#include "platform/scheduler.h"

namespace vpc::host {

inline constexpr const char* kVersion = KORVENTA_VERSION;

// The files to write (snapshots, trace, WAV, DRO, recording: OutputRequests), and the rest.
struct HostOptions : OutputRequests {
  std::string video;  // a front end's name (front_end_names.h); empty when not given
  std::optional<bool> audio;
  std::optional<ClockKind> clock;
  std::vector<KeyEvent> keys;
  std::optional<std::uint32_t> time_of_day;  // hundredths after midnight
  std::optional<std::uint64_t> max_frames;  // 0: no limit at all
  std::size_t memory_kb = 480;
  int scale = 0;  // 0: the front end's choice
  bool fullscreen = false;
  bool help = false;
  bool version = false;

  // The program's own words, in order, and the command tail DOS gives it.
  std::vector<std::string> program_words;
  std::string CommandTail() const;

  // The effective choices: without --audio, sound plays except headless; without --clock, the
  // clock is real except headless.
  bool AudioOn() const { return audio.value_or(video != kNoFrontEnd); }
  ClockKind Clock() const { return clock.value_or(video == kNoFrontEnd ? ClockKind::kVirtual : ClockKind::kReal); }
};

struct ParsedOptions {
  HostOptions options;
  std::string error;  // one line naming the problem; empty when the command line was good
  bool ok() const { return error.empty(); }
};

// Splits a command line (without the program name) into host options, every word starting
// with "--", and the program's words. "-h" as the only word asks for help like --help.
ParsedOptions ParseHostOptions(std::span<const std::string_view> args);

std::string Usage(std::string_view name, std::string_view summary);

}  // namespace vpc::host
