// The module lister on any bytes: a file too short for an instrument table and order list is
// refused with a reason; any other, up to the largest module file the tools read, lists as a
// source that compiles back to the very same bytes.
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
  const tunec::ListResult listed = tunec::List(bytes);
  FUZZ_CHECK(listed.ok == (size >= tunec::kPatternOffset));
  FUZZ_CHECK(listed.ok ? !listed.text.empty() : !listed.reason.empty());
  if (!listed.ok || size > tunec::kMaxModuleFileBytes) return 0;

  const tunec::CompileResult again = tunec::Compile(listed.text);
  if (!again.ok) std::fprintf(stderr, "line %d: %s\n", again.line, again.reason.c_str());
  FUZZ_CHECK(again.ok);
  FUZZ_CHECK(again.module.size() == size);
  FUZZ_CHECK(std::equal(again.module.begin(), again.module.end(), bytes.begin()));
  return 0;
}
