// The MCP reader against long lines fed in 64 KiB reads, as the `mcp`
// command reads standard input: a stray line that is no message (answered
// -32700 and dropped) and one JSON line that is a message. Both must cost
// time linear in their length (Google Benchmark fits the complexity).
// Target: a 16 MiB line in well under 0.1 s either way.
#include "HavlornLogic/mcp/MCPFraming.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

using havlorn::MCPFraming;

void feedLine(benchmark::State& state, char first, char fill) {
    const auto length = static_cast<std::size_t>(state.range(0));
    const std::string chunk(64 * 1024, fill);
    for (auto _ : state) {
        MCPFraming reader;
        reader.append(std::string(1, first));
        std::size_t items = reader.drain().size();
        for (std::size_t sent = 1; sent < length; sent += chunk.size()) {
            reader.append(chunk);
            items += reader.drain().size();
        }
        reader.append("\n");
        items += reader.drain().size();
        if (items != 1) state.SkipWithError("expected one item");
        benchmark::DoNotOptimize(items);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
    state.SetComplexityN(state.range(0));
}

void BM_StrayLine(benchmark::State& state) { feedLine(state, 'a', 'a'); }
void BM_JsonLine(benchmark::State& state) { feedLine(state, '{', ' '); }

BENCHMARK(BM_StrayLine)->RangeMultiplier(4)->Range(1 << 20, 16 << 20)->Complexity(benchmark::oN);
BENCHMARK(BM_JsonLine)->RangeMultiplier(4)->Range(1 << 20, 8 << 20)->Complexity(benchmark::oN);

} // namespace
