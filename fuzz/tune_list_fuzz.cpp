// The module lister on any module. The bytes are made into the shape the lister promises to
// round-trip (whole patterns, at least one, then the one zero byte, an order list naming only
// patterns the file holds); its listing must then compile back to the very same bytes. The raw
// bytes are listed too, where only a clean refusal or a listing is asked for.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <span>
#include <vector>

#include "fuzz/check.h"
#include "tools/tunec/tunec.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> bytes(data, size);
  const tunec::ListResult raw = tunec::List(bytes);
  FUZZ_CHECK(raw.ok == (size >= tunec::kPatternOffset));
  FUZZ_CHECK(raw.ok ? !raw.text.empty() : !raw.reason.empty());

  std::vector<std::uint8_t> m(bytes.begin(), bytes.end());
  const std::size_t patterns =
      std::clamp<std::size_t>(size < tunec::kPatternOffset ? 1 : (size - tunec::kPatternOffset) / tunec::kPatternBytes,
                              1, tunec::kMaxPatterns);
  m.resize(tunec::kPatternOffset + patterns * tunec::kPatternBytes, 0);
  for (std::size_t i = 0; i < tunec::kOrderEntries; ++i) {
    std::uint8_t& entry = m[tunec::kOrderOffset + i];
    if (vpc::hsc::IsPatternEntry(entry)) entry = static_cast<std::uint8_t>(entry % patterns);
  }
  m.push_back(0);

  const tunec::ListResult listed = tunec::List(m);
  FUZZ_CHECK(listed.ok);
  const tunec::CompileResult again = tunec::Compile(listed.text);
  if (!again.ok) std::fprintf(stderr, "line %d: %s\n", again.line, again.reason.c_str());
  FUZZ_CHECK(again.ok);
  FUZZ_CHECK(again.module == m);
  return 0;
}
