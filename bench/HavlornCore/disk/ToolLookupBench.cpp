// What tool lookups add to a disk scan of a small home: a seeded fake home
// (10,000 files unless HAVLORN_BENCH_DISK_FILES says otherwise) scanned with
// the shipped rules, lookups off, then on with no kept answers (the first
// scan of the day: the tools on PATH asked at once), then on with the answers
// kept from the scan before; `du -sxB1` of the same home beside them. Median
// of 5 each, warm file cache. HOME and XDG_RUNTIME_DIR point into the bench's
// own folder (HAVLORN_BENCH_DIR, else $TMPDIR or /tmp; removed at the end).
#include "HavlornCore/disk/DiskScanner.h"

#include "bench/support/FakeHome.h"

#include <benchmark/benchmark.h>

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace havlorn;
using namespace havlorn::bench;

LeftoverRuleSet shippedRules() {
    const fs::path exe = fs::read_symlink("/proc/self/exe");
    // The build copies the rule file beside the programs in bin/.
    const auto beside =
        (exe.parent_path() / ".." / "bin" / LeftoverRuleSet::fileName).lexically_normal().string();
    return LeftoverRuleSet::load(exe, [beside](const std::string& name) -> std::optional<std::string> {
        if (name != LeftoverRuleSet::environmentVariable) return std::nullopt;
        const char* set = std::getenv(name.c_str());
        return set && *set ? std::string(set) : beside;
    });
}

std::size_t files() {
    const char* n = std::getenv("HAVLORN_BENCH_DISK_FILES");
    return n && *n ? static_cast<std::size_t>(std::strtoull(n, nullptr, 10)) : 10000;
}

void BM_ScanWithToolLookups(benchmark::State& state) {
    const char* base = std::getenv("HAVLORN_BENCH_DIR");
    if (!base || !*base) base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/havlorn-lookup-bench-XXXXXX";
    if (!::mkdtemp(pattern.data())) {
        state.SkipWithError("mkdtemp failed");
        return;
    }
    const fs::path home = fs::path(pattern) / "home";
    const fs::path runtime = fs::path(pattern) / "run";
    buildHome(home, files());
    fs::create_directories(runtime);
    ::chmod(runtime.c_str(), 0700);
    ::setenv("HOME", home.c_str(), 1);
    ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    const fs::path answers = runtime / "havlorn" / std::string(ToolAnswerCache::fileName);

    const LeftoverRuleSet rules = shippedRules();
    const auto scanOnce = [&](bool lookups) {
        const DiskScanner scanner = DiskScanner::live(rules);
        return scanner.scan(
            DiskScanOptions(home.string(), DiskRules{}, lookups, {}, 1'000'000, Timestamp::now(), {}),
            LivenessInput::nothingRunning(), DiskCache{});
    };
    runDu(home); // warm the cache

    for (auto _ : state) {
        std::vector<double> du, plain, first, later;
        for (int i = 0; i < 5; ++i) {
            du.push_back(seconds([&] { runDu(home); }));
            plain.push_back(seconds([&] { scanOnce(false); }));
            std::error_code ignored;
            fs::remove(answers, ignored);
            first.push_back(seconds([&] { scanOnce(true); }));
            later.push_back(seconds([&] { scanOnce(true); }));
        }
        state.counters["du_ms"] = median(du) * 1000;
        state.counters["scan_ms"] = median(plain) * 1000;
        state.counters["first_lookups_ms"] = median(first) * 1000;
        state.counters["kept_lookups_ms"] = median(later) * 1000;
        std::printf(
            "files %zu: du -sxB1 %.1f ms; scan without lookups %.1f ms; with lookups, first of the day "
            "%.1f ms, with kept answers %.1f ms\n",
            files(), median(du) * 1000, median(plain) * 1000, median(first) * 1000, median(later) * 1000);
    }
    std::error_code ec;
    fs::remove_all(pattern, ec);
}
BENCHMARK(BM_ScanWithToolLookups)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

} // namespace
