// The hook installer's preview of a settings file at the read limit (4 MiB,
// about 190,000 lines) beside GNU diff on the same two texts, in one run:
//  - Preview: read the file, add the entries, diff before against after
//    (what "Install hooks…" makes off the GUI thread); target about 1 s and
//    under 100 MB;
//  - GnuDiff: `diff before after` on the two texts the preview compared;
//  - Rewritten / GnuDiffRewritten: the same file against a copy with every
//    line indented anew, where nothing lines up (the worst case of a diff).
// Each reports its peak memory above the process's resting size (the
// preview's from VmHWM, reset before the run; diff's from its own
// ru_maxrss) and the ratios to diff are printed at the end.
// Run through scripts/bench.
#include "HavlornCore/integrations/HookInstaller.h"
#include "bench/support/BigSettings.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

extern char** environ;

using namespace havlorn;
namespace fs = std::filesystem;

namespace {

struct Files {
    fs::path dir = fs::temp_directory_path() / ("havlorn-preview-bench-" + std::to_string(::getpid()));
    fs::path settings = dir / "settings.json";
    fs::path before = dir / "before";
    fs::path after = dir / "after";
    fs::path rewritten = dir / "rewritten";
    std::size_t lines = 0;

    Files() {
        fs::create_directories(dir);
        const std::string text = bench::bigClaudeSettings("  ");
        write(settings, text);
        write(before, text);
        const auto preview =
            HookInstaller(settings, "/opt/havlorn/bin/havlorn", HookInstaller::Purpose::notify).preview();
        write(after, preview.after);
        write(rewritten, bench::bigClaudeSettings("    "));
        for (char c : text)
            lines += c == '\n';
    }
    ~Files() {
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    static void write(const fs::path& path, const std::string& bytes) {
        std::ofstream(path, std::ios::binary) << bytes;
    }
    static std::string read(const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        std::ostringstream s;
        s << in.rdbuf();
        return s.str();
    }
};

Files& files() {
    static Files f;
    return f;
}

// Runs `diff a b` with its output discarded; its ru_maxrss in MB.
double gnuDiff(const fs::path& a, const fs::path& b, benchmark::State& state) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    std::string arg0 = "diff", arg1 = a.string(), arg2 = b.string();
    char* argv[] = {arg0.data(), arg1.data(), arg2.data(), nullptr};
    pid_t pid;
    double mb = 0;
    if (posix_spawnp(&pid, "diff", &actions, nullptr, argv, environ) != 0) {
        state.SkipWithError("diff cannot be started");
    } else {
        int status = 0;
        rusage usage{};
        ::wait4(pid, &status, 0, &usage);
        mb = static_cast<double>(usage.ru_maxrss) / 1024.0;
    }
    posix_spawn_file_actions_destroy(&actions);
    return mb;
}

// Runs `work` (which returns its peak in MB) as the benchmark's loop.
template <typename Work> void measure(benchmark::State& state, Work&& work) {
    double peak = 0;
    for (auto _ : state)
        peak = std::max(peak, work());
    state.counters["peakMB"] = peak;
}

void BM_Preview(benchmark::State& state) {
    const HookInstaller installer(files().settings, "/opt/havlorn/bin/havlorn",
                                  HookInstaller::Purpose::notify);
    measure(state, [&] {
        return bench::peakMegabytesAbove([&] { benchmark::DoNotOptimize(installer.preview()); });
    });
    state.counters["lines"] = static_cast<double>(files().lines);
}
BENCHMARK(BM_Preview)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_GnuDiff(benchmark::State& state) {
    measure(state, [&] { return gnuDiff(files().before, files().after, state); });
}
BENCHMARK(BM_GnuDiff)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_Rewritten(benchmark::State& state) {
    const std::string before = Files::read(files().before);
    const std::string rewritten = Files::read(files().rewritten);
    measure(state, [&] {
        return bench::peakMegabytesAbove(
            [&] { benchmark::DoNotOptimize(HookInstaller::diff(before, rewritten)); });
    });
}
BENCHMARK(BM_Rewritten)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_GnuDiffRewritten(benchmark::State& state) {
    measure(state, [&] { return gnuDiff(files().before, files().rewritten, state); });
}
BENCHMARK(BM_GnuDiffRewritten)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// Keeps each benchmark's time and peak for the ratios printed at the end.
class RatioReporter : public benchmark::ConsoleReporter {
  public:
    std::map<std::string, std::pair<double, double>> runs; // ms, MB
    void ReportRuns(const std::vector<Run>& list) override {
        for (const Run& r : list)
            if (r.iterations > 0) {
                const auto peak = r.counters.find("peakMB");
                const std::string name = r.benchmark_name();
                runs[name.substr(0, name.find('/'))] = {
                    r.GetAdjustedRealTime(), peak == r.counters.end() ? 0.0 : double(peak->second)};
            }
        ConsoleReporter::ReportRuns(list);
    }
};

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const auto ratio = [&](const char* ours, const char* peer) {
        const auto a = reporter.runs.find(ours), b = reporter.runs.find(peer);
        if (a == reporter.runs.end() || b == reporter.runs.end() || b->second.first <= 0) return;
        std::printf("%s / %s: %.2fx the time (%.0f ms against %.0f ms), %.1f MB against %.1f MB\n", ours,
                    peer, a->second.first / b->second.first, a->second.first, b->second.first,
                    a->second.second, b->second.second);
    };
    ratio("BM_Preview", "BM_GnuDiff");
    ratio("BM_Rewritten", "BM_GnuDiffRewritten");
    benchmark::Shutdown();
    return 0;
}
