// The tune compiler on any source. A module it makes has the layout the player reads (the
// instrument table, the order list, whole patterns, then the source's tail or one zero byte;
// pattern numbers in the order list name patterns it holds, unless given raw), is no larger
// than the tools read, and its listing compiles back to the same bytes.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "fuzz/check.h"
#include "tools/tunec/tunec.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view source(reinterpret_cast<const char*>(data), size);
  const tunec::CompileResult tune = tunec::Compile(source);
  if (!tune.ok) {
    FUZZ_CHECK(tune.line >= 1 && !tune.reason.empty());
    return 0;
  }
  const std::vector<std::uint8_t>& m = tune.module;
  FUZZ_CHECK(m.size() >= tunec::kPatternOffset && m.size() <= tunec::kMaxModuleFileBytes);
  // Without a tail statement: at least one whole pattern, then the one zero byte.
  if (source.find("tail") == std::string_view::npos) {
    const std::size_t body = m.size() - tunec::kPatternOffset - tunec::kTrailerBytes;
    FUZZ_CHECK(body % tunec::kPatternBytes == 0);
    const std::size_t patterns = body / tunec::kPatternBytes;
    FUZZ_CHECK(patterns >= 1 && patterns <= tunec::kMaxPatterns);
    FUZZ_CHECK(m.back() == 0);
    if (source.find('$') == std::string_view::npos) {
      for (std::size_t i = 0; i < tunec::kOrderEntries; ++i) {
        const std::uint8_t entry = m[tunec::kOrderOffset + i];
        FUZZ_CHECK(!vpc::hsc::IsPatternEntry(entry) || entry < patterns);
      }
    }
  }

  const tunec::ListResult listed = tunec::List(m);
  FUZZ_CHECK(listed.ok);
  const tunec::CompileResult again = tunec::Compile(listed.text);
  FUZZ_CHECK(again.ok);
  FUZZ_CHECK(again.module == m);
  return 0;
}
