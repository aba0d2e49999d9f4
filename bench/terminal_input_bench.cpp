// How the terminal's key decoder keeps up with bytes that never make a key: an escape sequence
// that does not end, read by read as the front end reads it. The time per byte stays the same
// however long the sequence runs.
#include <benchmark/benchmark.h>

#include <string>
#include <string_view>
#include <vector>

#include "platform/host/terminal/terminal_keys.h"

namespace {

void BM_UnfinishedSequence(benchmark::State& state) {
  const std::string bytes = "\x1b[" + std::string(static_cast<std::size_t>(state.range(0)), '1');
  std::vector<vpc::host::TermEvent> events;
  for (auto _ : state) {
    vpc::host::TerminalInput input;
    for (std::size_t at = 0; at < bytes.size(); at += 256) {
      input.Feed(std::string_view(bytes).substr(at, 256), events);
    }
    benchmark::DoNotOptimize(input.pending());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
  state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_UnfinishedSequence)->Range(1 << 16, 1 << 22)->Complexity(benchmark::oN);

}  // namespace

BENCHMARK_MAIN();
