// The terminal's key decoder: the events of a byte stream must not depend on how the stream
// arrives, in one read or in pieces. The "no more bytes came" call (Idle) is made at the same
// places in both runs: the first bytes choose them and the cuts between reads.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "fuzz/check.h"
#include "platform/host/terminal/terminal_keys.h"

namespace {

using vpc::host::TermEvent;
using vpc::host::TerminalInput;

// A small generator seeded by the input, for cut points.
struct Cuts {
  std::uint32_t state;
  std::uint32_t Next() {
    state = state * 1664525u + 1013904223u;
    return state >> 16;
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 3) return 0;
  const auto seed = static_cast<std::uint32_t>(data[0] | data[1] << 8);
  const unsigned idle_every = data[2];  // about one Idle in this many bytes; 0: only at the end
  const std::string_view stream(reinterpret_cast<const char*>(data + 3), size - 3);

  // Where the Idle calls go: stretches of the stream that end with one.
  std::vector<std::string_view> stretches;
  {
    Cuts cuts{seed ^ 0x5A5A5A5Au};
    std::size_t start = 0;
    for (std::size_t i = 1; i < stream.size(); ++i) {
      if (idle_every != 0 && cuts.Next() % idle_every == 0) {
        stretches.push_back(stream.substr(start, i - start));
        start = i;
      }
    }
    stretches.push_back(stream.substr(start));
  }

  // Each stretch in one read.
  std::vector<TermEvent> whole;
  {
    TerminalInput input;
    for (const std::string_view stretch : stretches) {
      input.Feed(stretch, whole);
      input.Idle(whole);
      FUZZ_CHECK(!input.waiting());
    }
  }

  // Each stretch in reads of 1..8 bytes, or byte by byte.
  for (const bool byte_by_byte : {false, true}) {
    std::vector<TermEvent> pieces;
    TerminalInput input;
    Cuts cuts{seed};
    for (std::string_view stretch : stretches) {
      while (!stretch.empty()) {
        const std::size_t n = byte_by_byte ? 1 : 1 + cuts.Next() % 8;
        input.Feed(stretch.substr(0, n), pieces);
        stretch.remove_prefix(std::min(n, stretch.size()));
      }
      input.Idle(pieces);
    }
    FUZZ_CHECK(pieces == whole);
  }
  return 0;
}
