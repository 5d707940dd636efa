// DiskWalker::measure against `du -sxB1` on a seeded fake home: a pnpm store
// hard-linked from projects' node_modules (a third of the files), cargo
// target folders, sources, worktree pointer files and symlinks. Warm cache,
// median of 5 runs each; prints the ratio (target <= 1.3), that the bytes are
// equal, the peak RSS (target <= 64 MiB) and how long a cancel takes to stop
// a measurement (target <= 0.1 s).
// HAVLORN_BENCH_DISK_FILES sets the file count (default 30,000; the target is
// stated for 300,000); HAVLORN_BENCH_DIR the folder the tree is made in
// (default $TMPDIR or /tmp; it is removed at the end).
#include "HavlornCore/disk/DiskWalker.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using havlorn::CancelFlag;
using havlorn::Measurement;
namespace DiskWalker = havlorn::DiskWalker;

std::size_t fileCount() {
    const char* n = std::getenv("HAVLORN_BENCH_DISK_FILES");
    return n && *n ? static_cast<std::size_t>(std::strtoull(n, nullptr, 10)) : 30000;
}

void writeFile(const fs::path& path, std::size_t size) {
    const int fd = ::open(path.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
    if (fd < 0) return;
    static const std::string block(65536, 'x');
    while (size > 0) {
        const std::size_t n = std::min(size, block.size());
        if (::write(fd, block.data(), n) != static_cast<ssize_t>(n)) break;
        size -= n;
    }
    ::close(fd);
}

// About `files` entries that are not folders; deterministic for one count.
void buildHome(const fs::path& home, std::size_t files) {
    std::mt19937 rng(20240611);
    std::uniform_int_distribution<std::size_t> small(0, 12000);
    const std::size_t storeFiles = files / 3;
    const std::size_t projects = std::max<std::size_t>(files / 3000, 2);

    const fs::path store = home / ".local/share/pnpm/store/v3/files";
    std::vector<fs::path> blobs;
    for (std::size_t i = 0; i < storeFiles; ++i) {
        const fs::path dir = store / std::to_string(i % 256);
        if (i < 256) fs::create_directories(dir);
        blobs.push_back(dir / ("blob" + std::to_string(i)));
        writeFile(blobs.back(), small(rng));
    }
    // Each blob linked into one project's node_modules (pnpm's hard-link import).
    for (std::size_t i = 0; i < blobs.size(); ++i) {
        const fs::path pkg = home / "projects" / ("p" + std::to_string(i % projects)) / "node_modules" /
                             ("pkg" + std::to_string((i / projects) % 40));
        if (i < projects * 40) fs::create_directories(pkg);
        std::error_code ec;
        fs::create_hard_link(blobs[i], pkg / ("f" + std::to_string(i)), ec);
    }
    // Build output, sources, worktrees and links for the rest.
    std::size_t made = storeFiles;
    std::vector<bool> started(projects, false);
    for (std::size_t p = 0; made < files; p = (p + 1) % projects) {
        const fs::path project = home / "projects" / ("p" + std::to_string(p));
        const fs::path target = project / "target/debug/deps";
        const fs::path src = project / "src";
        if (!started[p]) {
            started[p] = true;
            fs::create_directories(target);
            fs::create_directories(src);
            writeFile(project / "target/CACHEDIR.TAG", 43);
            fs::create_directories(home / "worktrees" / ("w" + std::to_string(p)));
            writeFile(home / "worktrees" / ("w" + std::to_string(p)) / ".git", 60);
            std::error_code ec;
            fs::create_symlink(src, home / "worktrees" / ("w" + std::to_string(p)) / "src", ec);
            made += 3;
        }
        for (int k = 0; k < 50 && made < files; ++k, ++made)
            writeFile((k % 3 ? target : src) / ("o" + std::to_string(made)), small(rng) * (k % 3 ? 4 : 1));
    }
}

std::uint64_t runDu(const fs::path& root) {
    int out[2];
    if (::pipe(out) != 0) return 0;
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(out[1], 1);
        ::close(out[0]);
        ::execlp("du", "du", "-sxB1", root.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(out[1]);
    std::string text;
    char buffer[256];
    for (ssize_t n; (n = ::read(out[0], buffer, sizeof buffer)) > 0;)
        text.append(buffer, static_cast<std::size_t>(n));
    ::close(out[0]);
    ::waitpid(pid, nullptr, 0);
    return text.empty() ? 0 : std::strtoull(text.c_str(), nullptr, 10);
}

template <class F> double seconds(F&& f) {
    const auto start = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

void BM_MeasureVersusDu(benchmark::State& state) {
    const char* base = std::getenv("HAVLORN_BENCH_DIR");
    if (!base || !*base) base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/havlorn-diskwalk-bench-XXXXXX";
    if (!::mkdtemp(pattern.data())) {
        state.SkipWithError("mkdtemp failed");
        return;
    }
    const fs::path home = fs::path(pattern) / "home";
    const std::size_t files = fileCount();
    // Built in a child, so the peak RSS below is the walker's alone.
    if (const pid_t builder = ::fork(); builder == 0) {
        buildHome(home, files);
        ::_exit(0);
    } else {
        ::waitpid(builder, nullptr, 0);
    }
    runDu(home); // warm the cache

    for (auto _ : state) {
        std::vector<double> ours, theirs;
        Measurement m;
        std::uint64_t duBytes = 0;
        for (int i = 0; i < 5; ++i) {
            ours.push_back(seconds([&] { m = DiskWalker::measure(home); }));
            theirs.push_back(seconds([&] { duBytes = runDu(home); }));
        }
        // Time from a cancel to the measurement's return, mid-walk.
        CancelFlag flag;
        std::chrono::steady_clock::time_point cancelledAt;
        std::thread canceller([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            cancelledAt = std::chrono::steady_clock::now();
            flag.cancel();
        });
        const Measurement stopped = DiskWalker::measure(home, &flag);
        const auto returned = std::chrono::steady_clock::now();
        canceller.join();
        const double stopSeconds =
            stopped.cancelled ? std::chrono::duration<double>(returned - cancelledAt).count() : 0;

        rusage usage{};
        ::getrusage(RUSAGE_SELF, &usage);
        const double ratio = median(ours) / median(theirs);
        state.counters["files"] = static_cast<double>(m.files);
        state.counters["measure_ms"] = median(ours) * 1000;
        state.counters["du_ms"] = median(theirs) * 1000;
        state.counters["ratio"] = ratio;
        state.counters["peak_rss_MiB"] = static_cast<double>(usage.ru_maxrss) / 1024;
        std::printf("files %lld, measure %.1f ms, du -sxB1 %.1f ms, ratio %.3f (target <= 1.3), bytes %s "
                    "(%llu vs %llu), peak RSS %.1f MiB (target <= 64), stop %s %.4f s (target <= 0.1)\n",
                    static_cast<long long>(m.files), median(ours) * 1000, median(theirs) * 1000, ratio,
                    m.bytes == duBytes ? "equal" : "DIFFER", static_cast<unsigned long long>(m.bytes),
                    static_cast<unsigned long long>(duBytes), static_cast<double>(usage.ru_maxrss) / 1024,
                    stopped.cancelled ? "after" : "(walk ended first)", stopSeconds);
    }
    std::error_code ec;
    fs::remove_all(pattern, ec);
}
BENCHMARK(BM_MeasureVersusDu)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

} // namespace
