// A seeded fake developer home for the disk benchmarks, and `du` to compare
// with: a pnpm store hard-linked from the projects' node_modules (a third of
// the files), cargo target folders, sources, worktree pointer files and
// symlinks. HAVLORN_BENCH_DISK_FILES sets the file count (default 30,000).
// Other disk-usage tools (gdu) run through runTool for a side-by-side figure.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace havlorn::bench {

namespace fs = std::filesystem;

inline std::size_t fileCount() {
    const char* n = std::getenv("HAVLORN_BENCH_DISK_FILES");
    return n && *n ? static_cast<std::size_t>(std::strtoull(n, nullptr, 10)) : 30000;
}

inline void writeFile(const fs::path& path, std::size_t size) {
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

// Makes a file of `size` bytes whose blocks are reserved, not written: the
// scanner and du read only st_size and st_blocks, and writing several
// gigabytes made a 300,000-file home take minutes. Written where the file
// system cannot reserve.
inline void reserveFile(const fs::path& path, std::size_t size) {
    const int fd = ::open(path.c_str(), O_CREAT | O_WRONLY | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return;
    const bool reserved = size == 0 || ::fallocate(fd, 0, 0, static_cast<off_t>(size)) == 0;
    ::close(fd);
    if (!reserved) writeFile(path, size);
}

// Calls `f(i)` for every i below `count` on a few threads, in chunks.
template <class F> void inParallel(std::size_t count, F&& f) {
    constexpr std::size_t chunk = 256;
    const unsigned threads = std::clamp(std::thread::hardware_concurrency() / 2, 1U, 4U);
    std::atomic<std::size_t> next = 0;
    std::vector<std::jthread> pool;
    for (unsigned t = 0; t < threads; ++t)
        pool.emplace_back([&] {
            for (std::size_t start; (start = next.fetch_add(chunk)) < count;)
                for (std::size_t i = start; i < std::min(start + chunk, count); ++i)
                    f(i);
        });
}

// About `files` entries that are not folders, laid out as a developer's home.
// The folders, links and sizes are planned in one pass (the sizes come from
// one seeded sequence, so every build is the same home); the files are then
// made in parallel, the hard links to the store once it is there.
inline void buildHome(const fs::path& home, std::size_t files) {
    struct File {
        fs::path path;
        std::size_t size;
    };
    std::vector<File> plain;
    std::vector<std::pair<fs::path, fs::path>> links; // target, link
    std::mt19937 rng(20240611);
    std::uniform_int_distribution<std::size_t> small(0, 12000);
    const std::size_t storeFiles = files / 3;
    const std::size_t projects = std::max<std::size_t>(files / 3000, 2);
    const fs::path store = home / ".local/share/pnpm/store/v3/files";
    for (std::size_t i = 0; i < storeFiles; ++i) {
        const fs::path dir = store / std::to_string(i % 256);
        if (i < 256) fs::create_directories(dir);
        plain.push_back({dir / ("blob" + std::to_string(i)), small(rng)});
    }
    for (std::size_t p = 0; p < projects; ++p) {
        const fs::path project = home / "projects" / ("p" + std::to_string(p));
        fs::create_directories(project / "src");
        writeFile(project / "package.json", 200);
        writeFile(project / "Cargo.toml", 100);
    }
    for (std::size_t i = 0; i < storeFiles; ++i) {
        const fs::path pkg = home / "projects" / ("p" + std::to_string(i % projects)) / "node_modules" /
                             ("pkg" + std::to_string((i / projects) % 40));
        if (i < projects * 40) fs::create_directories(pkg);
        links.emplace_back(plain[i].path, pkg / ("f" + std::to_string(i)));
    }
    std::size_t made = storeFiles + 2 * projects;
    std::vector<bool> started(projects, false);
    for (std::size_t p = 0; made < files; p = (p + 1) % projects) {
        const fs::path project = home / "projects" / ("p" + std::to_string(p));
        const fs::path target = project / "target/debug/deps";
        if (!started[p]) {
            started[p] = true;
            fs::create_directories(target);
            writeFile(project / "target/CACHEDIR.TAG", 43);
            fs::create_directories(home / "worktrees" / ("w" + std::to_string(p)));
            writeFile(home / "worktrees" / ("w" + std::to_string(p)) / ".git", 60);
            std::error_code ec;
            fs::create_symlink(project / "src", home / "worktrees" / ("w" + std::to_string(p)) / "src", ec);
            made += 3;
        }
        for (int k = 0; k < 50 && made < files; ++k, ++made)
            plain.push_back({(k % 3 ? target : project / "src") / ("o" + std::to_string(made)),
                             small(rng) * (k % 3 ? 4 : 1)});
    }
    inParallel(plain.size(), [&](std::size_t i) { reserveFile(plain[i].path, plain[i].size); });
    inParallel(links.size(), [&](std::size_t i) {
        std::error_code ec;
        fs::create_hard_link(links[i].first, links[i].second, ec);
    });
}

// Removes a home buildHome made: its files are unlinked in parallel first,
// as one thread takes minutes over a 300,000-file home.
inline void removeHome(const fs::path& home) {
    std::vector<fs::path> files;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(home, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec))
        if (!it->is_directory(ec) || it->is_symlink(ec)) files.push_back(it->path());
    inParallel(files.size(), [&](std::size_t i) { ::unlink(files[i].c_str()); });
    fs::remove_all(home, ec);
}

// A new folder for a benchmark's home under $HAVLORN_BENCH_DIR, else
// $TMPDIR, else /tmp; empty when it cannot be made.
inline std::string benchFolder(const std::string& prefix) {
    const char* base = std::getenv("HAVLORN_BENCH_DIR");
    if (!base || !*base) base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/" + prefix + "-XXXXXX";
    return ::mkdtemp(pattern.data()) ? pattern : std::string();
}

inline std::uint64_t runDu(const fs::path& root) {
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

struct ToolRun {
    bool ran = false;     // exited with status 0
    double maxRssMiB = 0; // the child's peak resident set
    double cpuSeconds = 0; // the child's user and system time
};

// Runs a program found on PATH with its output discarded and waits for it.
inline ToolRun runTool(const std::vector<std::string>& argv) {
    // Spawned, not forked: a fork marks every page of this process
    // copy-on-write, and the benchmark's next writes (a window's first
    // paint) would pay a fault per page.
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    ::posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t pid = -1;
    if (::posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ) != 0) pid = -1;
    ::posix_spawn_file_actions_destroy(&actions);
    ToolRun run;
    int status = 0;
    rusage usage{};
    if (pid < 0 || ::wait4(pid, &status, 0, &usage) != pid) return run;
    run.ran = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    run.maxRssMiB = static_cast<double>(usage.ru_maxrss) / 1024;
    run.cpuSeconds = double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                     double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    return run;
}

template <class F> double seconds(F&& f) {
    const auto start = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

inline double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

} // namespace havlorn::bench
