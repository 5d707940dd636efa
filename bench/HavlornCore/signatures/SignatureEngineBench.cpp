// What signature matching costs the sampler: one engine question for a
// process that matches nothing (the common case, every rule tried), and a
// steady-state refresh of the ancestry recorder over a 600-process table
// (every process already seen, so set lookups only).
#include "HavlornCore/sessions/AncestryRecorder.h"
#include "HavlornCore/signatures/SignatureEngine.h"
#include "HavlornCore/signatures/SignatureMatchCache.h"
#include "HavlornLogic/shared-files/LockedFile.h"

#include <benchmark/benchmark.h>

#include <filesystem>

using namespace havlorn;

namespace {

// Times signature matching with engines built from the shipped JSON. The single-record benchmarks
// ask one engine about a made-up node process, while the recorder benchmarks pass a made-up
// process table to observe, together with a MatchCache built on the same engine. Files are read
// and snapshots built before each timed loop, so only matching, recording or loading is counted.
std::string shippedBytes() {
    return readWholeFile(std::filesystem::path(HAVLORN_SOURCE_DIR) / "Resources/signatures.json").value();
}

SignatureEngine shipped() { return SignatureEngine::fromData(shippedBytes()); }

// The start value is derived from the pid (pid 101 gives 1101), so rebuilding a record yields the
// same identity. The path is built from r.name because name has already been moved from.
ProcessRecord record(std::int32_t pid, std::int32_t ppid, std::string name, std::vector<std::string> argv) {
    ProcessRecord r;
    r.identity = {pid, 1000 + static_cast<std::uint64_t>(pid)};
    r.ppid = ppid;
    r.uid = 1000;
    r.name = std::move(name);
    r.path = "/usr/bin/" + r.name;
    r.argv = SharedTextList(std::move(argv));
    return r;
}

// Yields count records with pids from 100 to 99 + count. Multiples of three hang directly off the
// terminal and the others off the pid before them, so 102, 103 and 104 form a chain below 100, and
// every parent precedes its children.
ProcessSnapshot table(std::int32_t count) {
    std::vector<ProcessRecord> records;
    records.push_back(record(100, 1, "gnome-terminal-server", {"/usr/libexec/gnome-terminal-server"}));
    for (std::int32_t pid = 101; pid < 100 + count; ++pid) {
        const std::int32_t parent = pid % 3 == 0 ? 100 : pid - 1;
        records.push_back(
            record(pid, parent, "node", {"node", "/home/dev/src/app/server" + std::to_string(pid) + ".js"}));
    }
    return ProcessSnapshot(Timestamp::now(), std::move(records));
}

// What every start of the tool pays before it can match anything.
void BM_LoadShipped(benchmark::State& state) {
    const std::string bytes = shippedBytes();
    for (auto _ : state)
        benchmark::DoNotOptimize(SignatureEngine::fromData(bytes));
}
BENCHMARK(BM_LoadShipped);

void BM_AgentRootNoMatch(benchmark::State& state) {
    const auto engine = shipped();
    const auto r = record(5000, 1, "node", {"node", "/home/dev/src/app/server.js", "--port", "3000"});
    for (auto _ : state)
        benchmark::DoNotOptimize(engine.agentRoot(r));
}
BENCHMARK(BM_AgentRootNoMatch);

void BM_GhostAndFrameworkNoMatch(benchmark::State& state) {
    const auto engine = shipped();
    const auto r = record(5000, 1, "node", {"node", "/home/dev/src/app/server.js", "--port", "3000"});
    for (auto _ : state) {
        // Both questions share one iteration, so the reported time is their sum.
        benchmark::DoNotOptimize(engine.ghostSignature(r));
        benchmark::DoNotOptimize(engine.framework(r));
    }
}
BENCHMARK(BM_GhostAndFrameworkNoMatch);

void BM_RecorderSteadyRefresh(benchmark::State& state) {
    const auto engine = shipped();
    MatchCache cache(engine);
    AncestryRecorder recorder;
    const auto snapshot = table(static_cast<std::int32_t>(state.range(0)));
    recorder.observe(snapshot, engine, &cache); // first sight: walks and matches
    for (auto _ : state)
        recorder.observe(snapshot, engine, &cache);
}
BENCHMARK(BM_RecorderSteadyRefresh)->Arg(600);

void BM_RecorderFirstSight(benchmark::State& state) {
    const auto engine = shipped();
    const auto snapshot = table(static_cast<std::int32_t>(state.range(0)));
    for (auto _ : state) {
        // A new cache and recorder each pass keep every process unseen; building and destroying
        // them is part of the measured time.
        MatchCache cache(engine);
        AncestryRecorder recorder;
        recorder.observe(snapshot, engine, &cache);
        benchmark::DoNotOptimize(recorder.size());
    }
}
BENCHMARK(BM_RecorderFirstSight)->Arg(600);

} // namespace
