// The key-script parser on any text. A good script's events are in frame order and survive
// being written out again and read back; ';' and line ends separate events alike; a refused
// script says why and keeps no events.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/check.h"
#include "platform/host/key_table.h"
#include "platform/host/keyscript.h"

namespace {

using vpc::host::KeyScript;

std::string_view NameOf(vpc::KeyCode key) {
  for (const vpc::host::KeyRow& row : vpc::host::KeyTable()) {
    if (row.key == key && !row.name.empty()) return row.name;
  }
  return {};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const KeyScript script = vpc::host::ParseKeyScript(text);

  if (!script.ok()) {
    FUZZ_CHECK(script.events.empty());
    FUZZ_CHECK(script.error.find('\n') == std::string::npos);  // one line on stderr
  } else {
    FUZZ_CHECK(std::is_sorted(script.events.begin(), script.events.end(),
                              [](const auto& a, const auto& b) { return a.frame < b.frame; }));
    std::string again;
    for (const vpc::host::KeyEvent& event : script.events) {
      const std::string_view name = NameOf(event.key);
      FUZZ_CHECK(!name.empty());
      again += std::to_string(event.frame) + (event.press ? ":+" : ":-") + std::string(name) + ";";
    }
    const KeyScript reread = vpc::host::ParseKeyScript(again);
    FUZZ_CHECK(reread.ok());
    FUZZ_CHECK(reread.events == script.events);
  }

  // One event a line reads as the same events as one line of ';'-separated ones.
  std::string by_line(text);
  std::replace(by_line.begin(), by_line.end(), ';', '\n');
  const KeyScript lines = vpc::host::ParseKeyScript(by_line);
  FUZZ_CHECK(lines.ok() == script.ok());
  FUZZ_CHECK(lines.events == script.events);
  return 0;
}
