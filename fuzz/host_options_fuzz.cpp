// The host options on any command line: the bytes are its words, split at zero bytes. A good
// line keeps every word that is no option, in order, for the program, keeps every value within
// its documented range, and reads the same when written out again; a refused one names an
// option in one line. A word after the options changes nothing but the program's words.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/check.h"
#include "platform/host/key_table.h"
#include "platform/host/options.h"

namespace {

using vpc::host::HostOptions;
using vpc::host::ParsedOptions;

ParsedOptions Parse(const std::vector<std::string>& words) {
  const std::vector<std::string_view> views(words.begin(), words.end());
  return vpc::host::ParseHostOptions(views);
}

std::string KeyName(vpc::KeyCode key) {
  for (const vpc::host::KeyRow& row : vpc::host::KeyTable()) {
    if (row.key == key && !row.name.empty()) return std::string(row.name);
  }
  return "?";
}

// The options as a command line of their own.
std::vector<std::string> Words(const HostOptions& o) {
  std::vector<std::string> w;
  if (!o.video.empty()) w.push_back("--video=" + o.video);
  if (o.audio) w.push_back(*o.audio ? "--audio=on" : "--audio=off");
  if (o.clock) w.push_back(*o.clock == vpc::ClockKind::kReal ? "--clock=real" : "--clock=virtual");
  if (!o.keys.empty()) {
    std::string script;
    for (const auto& k : o.keys) script += std::to_string(k.frame) + (k.press ? ":+" : ":-") + KeyName(k.key) + ";";
    w.push_back("--keys=" + script);
  }
  for (const auto& s : o.snapshots) w.push_back("--snapshot=" + std::to_string(s.frame) + ":" + s.path);
  if (!o.trace_path.empty()) w.push_back("--trace=" + o.trace_path);
  if (!o.wav_path.empty()) w.push_back("--wav=" + o.wav_path);
  if (!o.dro_path.empty()) w.push_back("--dro=" + o.dro_path);
  if (o.time_of_day) {
    char text[32];
    const std::uint32_t t = *o.time_of_day;
    std::snprintf(text, sizeof text, "%02u:%02u:%02u.%02u", t / 360000, t / 6000 % 60, t / 100 % 60, t % 100);
    w.push_back(std::string("--time-of-day=") + text);
  }
  if (o.max_frames) w.push_back("--max-frames=" + std::to_string(*o.max_frames));
  if (o.memory_kb != 480) w.push_back("--memory=" + std::to_string(o.memory_kb));
  if (o.scale != 0) w.push_back("--scale=" + std::to_string(o.scale));
  if (o.fullscreen) w.push_back("--fullscreen");
  if (o.help) w.push_back("--help");
  if (o.version) w.push_back("--version");
  for (const auto& word : o.program_words) w.push_back(word);
  return w;
}

bool Same(const HostOptions& a, const HostOptions& b) {
  return a.video == b.video && a.audio == b.audio && a.clock == b.clock && a.keys == b.keys &&
         a.snapshots == b.snapshots && a.trace_path == b.trace_path && a.wav_path == b.wav_path &&
         a.dro_path == b.dro_path && a.time_of_day == b.time_of_day && a.max_frames == b.max_frames &&
         a.memory_kb == b.memory_kb && a.scale == b.scale && a.fullscreen == b.fullscreen && a.help == b.help &&
         a.version == b.version && a.program_words == b.program_words;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<std::string> words;
  if (size > 0) words.emplace_back();
  for (std::size_t i = 0; i < size; ++i) {
    if (data[i] == 0) {
      words.emplace_back();
    } else {
      words.back() += static_cast<char>(data[i]);
    }
  }
  for (const std::string& word : words) {
    // `--keys=@FILE` reads a file: the fuzzer would read the machine's files (or wait on a
    // device forever). The script itself has a target of its own.
    if (word.starts_with("--keys=@")) return 0;
  }

  const ParsedOptions parsed = Parse(words);
  std::vector<std::string> program_words;
  bool any_option = false;
  for (const std::string& word : words) {
    if (word.starts_with("--")) {
      any_option = true;
    } else {
      program_words.push_back(word);
    }
  }
  const bool help_alone = words.size() == 1 && words[0] == "-h";

  if (!parsed.ok()) {
    FUZZ_CHECK(any_option);
    FUZZ_CHECK(parsed.error.find("--") != std::string::npos);
  } else if (help_alone) {
    FUZZ_CHECK(parsed.options.help && parsed.options.program_words.empty());
  } else {
    const HostOptions& o = parsed.options;
    FUZZ_CHECK(o.program_words == program_words);
    FUZZ_CHECK(o.memory_kb <= 640);
    FUZZ_CHECK(o.scale == 0 || (o.scale >= 1 && o.scale <= 16));
    FUZZ_CHECK(!o.time_of_day || *o.time_of_day < vpc::kHundredthsPerDay);
    FUZZ_CHECK(o.video.empty() || o.video == "window" || o.video == "terminal" || o.video == "none");
    // Written out again it reads the same; but a line left with "-h" alone (its options had
    // only an empty key script) would read as the request for help.
    const std::vector<std::string> written = Words(o);
    if (written != std::vector<std::string>{"-h"}) {
      const ParsedOptions again = Parse(written);
      FUZZ_CHECK(again.ok());
      FUZZ_CHECK(Same(again.options, o));
    }
  }
  // An error is one line, unless the word it quotes holds a line end of its own.
  if (parsed.error.find('\n') != std::string::npos) {
    bool quoted_line_end = false;
    for (const std::string& word : words) quoted_line_end |= word.find('\n') != std::string::npos;
    FUZZ_CHECK(quoted_line_end);
  }

  if (!help_alone) {
    std::vector<std::string> more = words;
    more.push_back("word");
    const ParsedOptions longer = Parse(more);
    FUZZ_CHECK(longer.ok() == parsed.ok());
    FUZZ_CHECK(longer.error == parsed.error);
  }
  return 0;
}
