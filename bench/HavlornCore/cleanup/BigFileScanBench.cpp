// Big-file scan of a warm tree against `find ROOT -xdev -type f -size +<T-1>c`,
// which lists the same files. The tree is 300 folders of 100 files; with
// HAVLORN_BENCH_FULL=1 it is the full 3,000 folders (300,000 files). The
// ratio (scan / find, best of three each) is printed and kept as a counter;
// the target is at most 1.2 in a Release build.
#include "HavlornCore/cleanup/BigFileScanner.h"
#include "HavlornCore/cleanup/CleanupLauncher.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <string>

namespace {

namespace fs = std::filesystem;
using namespace havlorn;

// The sparse files, the scan and find all take their limit from this one constant, so the two
// listings stay comparable when it changes.
constexpr std::int64_t kThreshold = bytes(BigFileThreshold::mb100);

// Owns a temporary home for one benchmark run: the constructor fills it and the destructor deletes
// it. Copying is deleted because a copy's destructor would remove the folder while the other still
// used it.
class Tree {
  public:
    explicit Tree(int folders) {
        const char* base = std::getenv("TMPDIR");
        std::string pattern = std::string(base && *base ? base : "/tmp") + "/havlorn-bench-XXXXXX";
        // mkdtemp replaces the X's in place, so afterwards pattern holds the name of the folder it
        // made.
        if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
        home_ = fs::canonical(pattern).string();
        fs::create_directories(home_ + "/.config");
        // Folders 0, 10, 20 and so on get a big first file of kThreshold + d bytes: 300 folders
        // give 30 of them. Folder 0's is exactly kThreshold, which tests that both sides include
        // the limit itself.
        for (int d = 0; d < folders; ++d) {
            const std::string folder = root() + "/d" + std::to_string(d);
            fs::create_directories(folder);
            for (int f = 0; f < 100; ++f) {
                const std::string file = folder + "/f" + std::to_string(f);
                std::ofstream(file) << "x";
                // One big (sparse) file per folder in ten.
                if (f == 0 && d % 10 == 0) fs::resize_file(file, static_cast<std::uintmax_t>(kThreshold + d));
            }
        }
    }
    ~Tree() {
        // The error_code overload keeps a failed removal from throwing out of the destructor.
        std::error_code ec;
        fs::remove_all(home_, ec);
    }
    Tree(const Tree&) = delete;
    Tree& operator=(const Tree&) = delete;

    // Must stay the Downloads folder of home_, since the scan is asked for BigFileScope::downloads
    // while find is given this path.
    std::string root() const { return home_ + "/Downloads"; }
    RealHomes homes() const { return {home_, home_ + "/.local/share", home_ + "/.config"}; }

  private:
    std::string home_;
};

double seconds(const std::function<void()>& body) {
    const auto start = std::chrono::steady_clock::now();
    body();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_BigFileScanAgainstFind(benchmark::State& state) {
    // Only the variable's presence counts, so a value of 0 also selects the full tree.
    const bool full = std::getenv("HAVLORN_BENCH_FULL") != nullptr;
    const Tree tree(full ? 3000 : 300);
    const BigFileScanner scanner(tree.homes(), std::nullopt, [](const std::string&) { return std::nullopt; });
    std::size_t listed = 0;
    std::size_t found = 0;
    const auto scan = [&] {
        listed = scanner
                     .scan(
                         {BigFileScope::downloads}, kThreshold, [] { return false; }, nullptr)
                     .files.size();
    };
    const auto find = [&] {
        POSIXLauncher launcher;
        std::size_t lines = 0;
        // find's + means strictly more, so kThreshold - 1 with the c (bytes) suffix matches files
        // of kThreshold bytes and up.
        auto child = launcher.launch({"/usr/bin/find", tree.root(), "-xdev", "-type", "f", "-size",
                                      "+" + std::to_string(kThreshold - 1) + "c"},
                                     std::nullopt);
        if (child->wait(600, [&](const std::string&) { ++lines; }) != ProcessExit::exited(0))
            throw std::runtime_error("find failed");
        found = lines;
    };
    scan(); // warm the caches for both
    find();

    // Scan and find alternate, so a change in machine load tends to touch both. Taking each one's
    // minimum drops the disturbed runs.
    for (auto _ : state) {
        double bestScan = 1e9;
        double bestFind = 1e9;
        for (int i = 0; i < 3; ++i) {
            bestScan = std::min(bestScan, seconds(scan));
            bestFind = std::min(bestFind, seconds(find));
        }
        // Manual timing reports the best scan alone, leaving out the find runs and the slower
        // scans.
        state.SetIterationTime(bestScan);
        state.counters["scan_ms"] = bestScan * 1000;
        state.counters["find_ms"] = bestFind * 1000;
        state.counters["ratio"] = bestScan / bestFind;
        std::printf("big-file scan of %d files: %.1f ms, find: %.1f ms, ratio %.2f (target <= 1.2)\n",
                    (full ? 3000 : 300) * 100, bestScan * 1000, bestFind * 1000, bestScan / bestFind);
    }
    // Compares the counts from the last run of each; a mismatch marks the benchmark as failed, as
    // the ratio means little unless both did the same work.
    if (listed != found) state.SkipWithError("the scan and find disagree");
}
BENCHMARK(BM_BigFileScanAgainstFind)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace
