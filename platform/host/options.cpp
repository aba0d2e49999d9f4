/*
 * Parses the host's own options out of a command line and builds the usage text. ParseHostOptions
 * sends each word starting with '--' to Apply, which checks its name and value and stores the
 * result in HostOptions. Every other word is collected, in order, as one of the program's words.
 * The first problem stops parsing with a one-line error. CommandTail joins the program's words
 * back into one string, and Usage lists the options and the host keys.
 */
#include "platform/host/options.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <vector>

#include "platform/dos/int21_time.h"
#include "platform/host/capture/record_loader.h"
#include "platform/printable.h"

namespace vpc::host {
namespace {

// Accepts only text that is wholly a number within [min, max]: for --memory, '640' passes while
// '641' and '64k' fail. On failure out is left untouched.
template <typename T>
bool ParseNumber(std::string_view text, T min, T max, T& out) {
  T value{};
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, value);
  if (text.empty() || ec != std::errc() || ptr != end || value < min || value > max) return false;
  out = value;
  return true;
}

// Applies one option; an empty string when it was good, else the problem.
std::string Apply(std::string_view name, std::optional<std::string_view> value, HostOptions& o) {
  const std::string option = "--" + Printable(name);
  // Called only after value is known to hold a non-empty string, past the check below.
  auto bad = [&](std::string_view expected) {
    return "bad value '" + Printable(*value) + "' for " + option + " (expected " + std::string(expected) + ")";
  };
  // Flags take no '=': both '--help=' and '--help=1' are refused, because an empty value still
  // counts as given.
  auto flag = [&](bool& target) -> std::string {
    if (value) return option + " takes no value";
    target = true;
    return {};
  };
  if (name == "help") return flag(o.help);
  if (name == "version") return flag(o.version);
  if (name == "fullscreen") return flag(o.fullscreen);

  static constexpr std::string_view kValued[] = {"video", "audio", "clock", "keys", "snapshot", "trace", "wav",
                                                 "dro", "record", "time-of-day", "max-frames", "memory", "scale"};
  // An unknown name is refused before its value is looked at, so '--vidoe' reports the misspelling
  // rather than a missing value.
  if (std::find(std::begin(kValued), std::end(kValued), name) == std::end(kValued)) {
    return "unknown option " + option + " (see --help)";
  }
  // Both '--video' and '--video=' end up here.
  if (!value || value->empty()) return option + " needs a value: " + option + "=...";
  const std::string_view v = *value;

  if (name == "video") {
    if (!IsFrontEndName(v)) return bad(ListFrontEndNames("", ", ", " or "));
    o.video = v;
  } else if (name == "audio") {
    if (v != "on" && v != "off") return bad("on or off");
    o.audio = v == "on";
  } else if (name == "clock") {
    if (v != "real" && v != "virtual") return bad("real or virtual");
    o.clock = v == "real" ? ClockKind::kReal : ClockKind::kVirtual;
  } else if (name == "keys") {
    KeyScript script = LoadKeyScript(v);
    if (!script.ok()) return option + ": " + script.error;
    // A later --keys would replace these events, but ParseHostOptions refuses a second one.
    o.keys = std::move(script.events);
  } else if (name == "snapshot") {
    // The first colon ends the frame, so the path may hold colons of its own: '10:a:b.png' is
    // frame 10 with path 'a:b.png'.
    const std::size_t colon = v.find(':');
    SnapshotRequest request;
    if (colon == std::string_view::npos ||
        !ParseNumber<std::uint64_t>(v.substr(0, colon), 0, UINT64_MAX, request.frame)) {
      return bad("FRAME:PATH.png");
    }
    request.path = v.substr(colon + 1);
    if (request.path.empty()) return bad("FRAME:PATH.png");
    // Snapshots accumulate, one request for each --snapshot.
    o.snapshots.push_back(std::move(request));
  } else if (name == "trace" || name == "wav" || name == "dro") {
    (name == "trace" ? o.trace_path : name == "wav" ? o.wav_path : o.dro_path) = v;
  } else if (name == "record") {
    // There are two checks in turn: a name with no known format is refused with the list of
    // endings, and a name RecordProblem objects to is refused with its reason.
    if (!RecordFormatOf(v)) return bad("a file ending in .mp4, .mkv, .webm or .gif");
    if (const std::string problem = RecordProblem(v); !problem.empty()) {
      return option + ": cannot record " + Printable(v) + ": " + problem;
    }
    o.record_path = v;
  } else if (name == "time-of-day") {
    // ParseTimeOfDay takes a C string, hence the copy. A negative result means the text was
    // refused; any other result is stored as the start time in hundredths.
    const std::int64_t hundredths = ParseTimeOfDay(std::string(v).c_str());
    if (hundredths < 0) return bad("HH:MM:SS.hh");
    o.time_of_day = static_cast<std::uint32_t>(hundredths);
  } else if (name == "max-frames") {
    std::uint64_t n = 0;
    if (!ParseNumber<std::uint64_t>(v, 0, UINT64_MAX, n)) return bad("a number of frames");
    // 0 is stored as given, and HostOptions reads it as no limit.
    o.max_frames = n;
  } else if (name == "memory") {
    // The value is parsed straight into memory_kb, so on failure the field keeps its earlier
    // value.
    if (!ParseNumber<std::size_t>(v, 0, 640, o.memory_kb)) return bad("kilobytes, 0 to 640");
  } else if (name == "scale") {
    if (!ParseNumber<int>(v, 1, 16, o.scale)) return bad("1 to 16");
  }
  return {};
}

}  // namespace

std::string HostOptions::CommandTail() const {
  std::string tail;
  // Words are joined with single spaces and no quoting, so a word holding a space cannot be told
  // apart from two words.
  for (const std::string& word : program_words) {
    if (!tail.empty()) tail += ' ';
    tail += word;
  }
  return tail;
}

ParsedOptions ParseHostOptions(std::span<const std::string_view> args) {
  ParsedOptions parsed;
  // "-h" alone asks for help; anywhere else it is one of the program's own words.
  if (args.size() == 1 && args[0] == "-h") {
    parsed.options.help = true;
    return parsed;
  }
  std::vector<std::string_view> given;  // the valued options seen so far
  for (const std::string_view arg : args) {
    // Options and program words may be interleaved, but every word starting with '--' belongs to
    // the host, so the program is never given one.
    if (!arg.starts_with("--")) {
      parsed.options.program_words.emplace_back(arg);
      continue;
    }
    const std::string_view body = arg.substr(2);
    const std::size_t equals = body.find('=');
    const std::string_view name = body.substr(0, equals);
    std::optional<std::string_view> value;
    if (equals != std::string_view::npos) value = body.substr(equals + 1);
    // Apply runs before the duplicate check. Any error returns the whole parse, so a value stored
    // from a repeated option is never used.
    parsed.error = Apply(name, value, parsed.options);
    if (!parsed.ok()) return parsed;
    // Every valued option but --snapshot holds one value: a second one would silently win.
    if (value && name != "snapshot") {
      if (std::find(given.begin(), given.end(), name) != given.end()) {
        parsed.error = "--" + Printable(name) + " is given twice; give it once";
        return parsed;
      }
      // given holds views into args, which live through this call. Flags carry no value and are
      // not recorded, so '--help --help' passes.
      given.push_back(name);
    }
  }
  return parsed;
}

// The front end names and the program name are spliced into the text, so screenshot and recording
// names in the host key list follow name.
std::string Usage(std::string_view name, std::string_view summary) {
  std::string text = "Usage: " + std::string(name) + " [host options] [program arguments]\n";
  text += std::string(summary) + "\n\n";
  text +=
      "Host options start with -- and are removed before the program sees its command line.\n"
      "  --video=" +
      ListFrontEndNames("", "|", "|") +
      "  where the picture goes (default: a window when a\n"
      "                                display is reachable, else this terminal)\n"
      "  --audio=on|off                sound through the audio device (off when headless)\n"
      "  --clock=real|virtual          real time, or as fast as possible and repeatable\n"
      "                                (default real; virtual when headless)\n"
      "  --keys=SCRIPT                 scripted keys: FRAME:+KEY presses, FRAME:-KEY releases,\n"
      "                                separated by ';', or @FILE with one event a line;\n"
      "                                FRAME counts presented frames from 0; KEY is one of\n"
      "                                Esc Up Down PgUp PgDn Left Right Home End Enter Space Tab\n"
      "                                A-Z 0-9 F1-F12 Ctrl Alt Shift Break\n"
      "  --snapshot=FRAME:PATH.png     the picture of a presented frame (repeatable)\n"
      "  --trace=PATH                  one JSON line a presented frame: frame, t, mode, dac0,\n"
      "                                cells (text modes) or pixels_sha1 (mode 13h)\n"
      "  --wav=PATH                    the sound as a 16-bit stereo WAV file\n"
      "  --dro=PATH                    the FM chip's register writes as a DRO 2.0 capture\n"
      "  --record=FILE                 what is presented, as a video with its sound: FILE.mp4\n"
      "                                or .mkv (H.264, AAC), .webm (VP9, Opus), .gif (no sound)\n"
      "  --time-of-day=HH:MM:SS.hh     the DOS clock at start (default: the local time)\n"
      "  --max-frames=N                stop after N presented frames with exit code 124; 0: no\n"
      "                                limit (on the virtual clock a run stops by itself after\n"
      "                                10 minutes of machine time with no key to come)\n"
      "  --memory=KB                   free conventional memory for the program (default 480)\n"
      "  --scale=N, --fullscreen       window size (N x 720x540); Alt+Enter toggles full screen\n"
      "  --help (or -h alone), --version\n"
      "Keys of the host in a window or terminal, never seen by the program:\n"
      "  Ctrl+F5                       a screenshot to " + std::string(name) + "-NNNN.png in this folder\n"
      "  Ctrl+F6                       start or stop recording to " + std::string(name) + "-NNNN.mp4\n"
      "  Ctrl+F7 (or Pause)            pause the program, and let it go on\n"
      "  Ctrl+F8                       sound off and on\n"
      "  Ctrl+F9, Ctrl+F10             volume down, up\n"
      "SIGINT, SIGTERM and SIGHUP end the program with its outputs complete (exit code 128 + the\n"
      "signal's number).\n";
  return text;
}

}  // namespace vpc::host
