/*
 * Turns the text of a --keys option into key events sorted by frame, or into a one-line error.
 * LoadKeyScript reads the text from a size-limited file when the argument starts with '@', and
 * otherwise parses the argument itself. ParseKeyScript splits the text on ';' and line ends, trims
 * each item and hands it to ParseEvent, which splits the item into frame, sign and key name. The
 * first bad item ends parsing, and no events are kept.
 */
#include "platform/host/keyscript.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstring>

#include "platform/host/key_table.h"
#include "platform/printable.h"
#include "platform/read_limited.h"

namespace vpc::host {
namespace {

// Carriage returns count as space, so files with CRLF line ends parse like LF files.
std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

// One event; an empty string when it is good, else why not.
std::string ParseEvent(std::string_view item, KeyEvent& event) {
  const std::size_t colon = item.find(':');
  if (colon == std::string_view::npos) return "no ':' between frame and key";
  const std::string_view frame = item.substr(0, colon);
  const char* end = frame.data() + frame.size();
  // The ptr != end test rejects trailing junk such as '12x', and from_chars for an unsigned type
  // also rejects a sign or a number past 64 bits.
  const auto [ptr, ec] = std::from_chars(frame.data(), end, event.frame);
  if (frame.empty() || ec != std::errc() || ptr != end) return "bad frame number '" + Printable(frame) + "'";
  std::string_view rest = item.substr(colon + 1);
  if (rest.empty() || (rest.front() != '+' && rest.front() != '-')) {
    return "missing + (press) or - (release) before the key";
  }
  event.press = rest.front() == '+';
  rest.remove_prefix(1);
  const auto key = KeyByName(rest);
  if (!key) return "unknown key '" + Printable(rest) + "'";
  event.key = *key;
  return {};
}

}  // namespace

KeyScript ParseKeyScript(std::string_view text) {
  KeyScript script;
  // Line numbers are reported only when the text holds a newline, so a one-line ';' list from the
  // command line gets none.
  const bool by_line = text.find('\n') != std::string_view::npos;
  int line = 1;
  while (true) {
    const std::size_t end = text.find_first_of(";\n");
    const std::string_view item = Trim(text.substr(0, end));
    if (!item.empty()) {
      KeyEvent event;
      const std::string why = ParseEvent(item, event);
      if (!why.empty()) {
        // No partial script survives an error, so a caller that ignores the error still sees no
        // events.
        script.events.clear();
        script.error = "key event '" + Printable(item) + "'";
        if (by_line) script.error += " on line " + std::to_string(line);
        script.error += ": " + why;
        return script;
      }
      script.events.push_back(event);
    }
    if (end == std::string_view::npos) break;
    if (text[end] == '\n') ++line;
    text.remove_prefix(end + 1);
  }
  // A stable sort keeps events of one frame in written order: '3:+A;1:+B;3:-A' becomes 1:+B, 3:+A,
  // 3:-A.
  std::stable_sort(script.events.begin(), script.events.end(),
                   [](const KeyEvent& a, const KeyEvent& b) { return a.frame < b.frame; });
  return script;
}

KeyScript LoadKeyScript(std::string_view argument) {
  if (argument.empty() || argument.front() != '@') return ParseKeyScript(argument);
  const std::string path(argument.substr(1));
  KeyScript script;
  auto refuse = [&](const std::string& why) {
    script.error = "cannot read key script " + Printable(path) + ": " + why;
    return script;
  };
  const LimitedRead file = ReadLimited(path, kMaxKeyScriptBytes);
  switch (file.fault) {
    case LimitedRead::Fault::kNone:
      break;
    case LimitedRead::Fault::kCannotRead:
      return refuse(std::strerror(file.error));
    case LimitedRead::Fault::kIsDirectory:
      return refuse("is a directory");
    case LimitedRead::Fault::kTooLarge:
      return refuse("larger than " + std::to_string(kMaxKeyScriptBytes) + " bytes; no key script is that large");
  }
  script = ParseKeyScript(file.text);
  if (!script.ok()) script.error = Printable(path) + ": " + script.error;
  return script;
}

}  // namespace vpc::host
