// Process-table reader against ps on the same table: 2,000 extra processes
// (200 trees of a shell and nine sleepers; half the trees with a 250-byte
// argument and two 3,000-byte environment variables), then a full snapshot
// with details (cold cache) and a warm pass, each against
// `ps -e -ww -o pid,ppid,pgid,uid,stat,lstart,rss,args` and the same with `e`
// (environments). The Summary benchmark prints the ratios, µs per process and
// the heap held by one snapshot plus the cache (mallinfo2).
#include "HavlornCore/process/ProcessEnumerator.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <malloc.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

using namespace havlorn;

// The benchmarks run against one forest of idle processes, which the first call to Forest::get()
// spawns and waits for before any timing starts. Cold measurements make a new ProcessEnumerator
// for each pass, warm ones keep one that has already taken a snapshot, and the ps ones spawn the
// command and read its output to the end. BM_Summary repeats all four kinds in a single run, so
// that its ratios come from the same table.
extern char** environ;

namespace {

constexpr int kTrees = 200;
// Must equal the number of rounds in the shell script's for loop, since the constructor waits for
// this many children per tree. With the shell itself a tree has 10 processes, 2,000 in all.
constexpr int kSleepersPerTree = 9;

// The spawned forest; killed (each tree is its own process group) at exit.
class Forest {
  public:
    // The static is built on the first call, so each benchmark calls this ahead of its loop to
    // keep the spawning out of its time. Later calls return the same forest, which lives until the
    // process exits.
    static Forest& get() {
        static Forest forest;
        return forest;
    }
    ~Forest() {
        // A negative pid signals the whole process group, which reaches the sleepers as well as
        // the shell. All groups are killed before the first wait, so the trees end side by side.
        // Only the shells are waited for, as the sleepers are not children of this process.
        for (pid_t p : roots_)
            ::kill(-p, SIGKILL);
        for (pid_t p : roots_)
            ::waitpid(p, nullptr, 0);
    }
    std::size_t processCount() const { return static_cast<std::size_t>(kTrees) * (kSleepersPerTree + 1); }

  private:
    Forest() {
        // "0." and 248 zeros make 250 characters with the value 0. GNU sleep adds up its
        // arguments, so 900 plus this is still 900 seconds.
        const std::string pad = "0." + std::string(248, '0'); // a 250-byte argument sleep accepts
        const std::string big1 = "HAVLORN_BENCH_A=" + std::string(3000, 'a');
        const std::string big2 = "HAVLORN_BENCH_B=" + std::string(3000, 'b');
        // After -c and the script, the next argument becomes $0 and the one after it $1, the pad
        // or "0". The closing wait keeps the shell alive as the parent of its sleepers, which the
        // count below relies on.
        const std::string script = "for k in 1 2 3 4 5 6 7 8 9; do sleep 900 \"$1\" & done; wait";
        for (int t = 0; t < kTrees; ++t) {
            const bool heavy = t % 2 == 0;
            std::vector<std::string> args = {"/bin/sh", "-c", script, "havlorn-bench-tree",
                                             heavy ? pad : "0"};
            // The environment is given whole instead of inherited, so it needs a PATH for the
            // shell to find sleep. Sleepers inherit it: each process of a heavy tree carries two
            // entries of 16 + 3000 = 3016 bytes.
            std::vector<std::string> env = {"PATH=/usr/bin:/bin"};
            if (heavy) {
                env.push_back(big1);
                env.push_back(big2);
            }
            // These arrays point into the strings of args and env, so they are filled only once
            // both vectors are complete; a later push_back could move the strings. They are built
            // before the fork so that the child allocates nothing.
            std::vector<char*> a, e;
            for (auto& s : args)
                a.push_back(s.data());
            for (auto& s : env)
                e.push_back(s.data());
            a.push_back(nullptr);
            e.push_back(nullptr);
            const pid_t pid = ::fork();
            if (pid == 0) {
                ::setpgid(0, 0);
                const int null = ::open("/dev/null", O_RDWR);
                ::dup2(null, 0);
                ::dup2(null, 1);
                ::dup2(null, 2);
                ::execve(a[0], a.data(), e.data());
                ::_exit(127);
            }
            // The group is set in both parent and child, because either may run first. Whichever
            // call comes first creates it, so the group exists before the shell starts its
            // sleepers. A failed fork adds no root.
            if (pid > 0) {
                ::setpgid(pid, pid);
                roots_.push_back(pid);
            }
        }
        // Wait until every sleeper has been started.
        ProcessEnumerator e;
        // Counts the direct children of the shells until there are 200 × 9 = 1800. It gives up
        // after 500 rounds, about 10 seconds of sleeping plus the snapshots, so a tree that failed
        // to start cannot hang the benchmark.
        for (int i = 0; i < 500; ++i) {
            const ProcessSnapshot s = e.snapshot(Timestamp::now(), false);
            std::size_t n = 0;
            for (pid_t r : roots_)
                if (auto it = s.children.find(r); it != s.children.end()) n += it->second.size();
            if (n >= static_cast<std::size_t>(kTrees * kSleepersPerTree)) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
    std::vector<pid_t> roots_;
};

// Runs a command with its output drained through a pipe, as a user would read it.
void runDrained(const std::vector<std::string>& args) {
    int fds[2];
    // Close-on-exec leaves the command with only the copy made as its standard output. An
    // inherited write end would be a further one to close before the reader sees the end.
    if (::pipe2(fds, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    std::vector<char*> a;
    for (const auto& s : args)
        a.push_back(const_cast<char*>(s.c_str()));
    a.push_back(nullptr);
    pid_t pid = -1;
    ::posix_spawnp(&pid, a[0], &actions, nullptr, a.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    char buf[65536];
    // Reading on keeps the command from blocking on a full pipe. The loop ends when no write end
    // is left open, which is why the parent closes its own first.
    while (::read(fds[0], buf, sizeof buf) > 0) {
    }
    ::close(fds[0]);
    if (pid > 0) ::waitpid(pid, nullptr, 0);
}

const std::vector<std::string> kPs = {"ps", "-e", "-ww", "-o", "pid,ppid,pgid,uid,stat,lstart,rss,args"};
const std::vector<std::string> kPsEnv = {"ps",  "-e", "e",
                                         "-ww", "-o", "pid,ppid,pgid,uid,stat,lstart,rss,args"};

std::size_t tableSize() {
    ProcessEnumerator e;
    return e.snapshot(Timestamp::now(), false).processes.size();
}

// The library multiplies the value by the iterations, divides by the elapsed seconds and then
// inverts. With 2,000 processes the value is 0.002; 10 iterations in 0.1 s give 0.2, inverted 5 µs
// per process.
void perProcess(benchmark::State& state, std::size_t processes) {
    state.counters["us_per_process"] =
        benchmark::Counter(static_cast<double>(processes) * 1e-6,
                           benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_FullSnapshotWithDetails(benchmark::State& state) {
    Forest::get();
    auto reader = makeProcessTableReader(ProcessTableConfig::forCurrentUser());
    std::size_t n = 0;
    for (auto _ : state) {
        ProcessEnumerator e(reader); // cold cache: every argv and environment read
        auto s = e.snapshot(Timestamp::now(), true);
        n = s.processes.size();
        benchmark::DoNotOptimize(s);
    }
    perProcess(state, n);
}

void BM_WarmPass(benchmark::State& state) {
    Forest::get();
    // Kept across the loop, and the snapshot below fills its cache before the timing starts.
    ProcessEnumerator e;
    std::size_t n = e.snapshot(Timestamp::now(), false).processes.size();
    for (auto _ : state) {
        auto s = e.snapshot(Timestamp::now(), false);
        n = s.processes.size();
        benchmark::DoNotOptimize(s);
    }
    perProcess(state, n);
}

void BM_Ps(benchmark::State& state) {
    Forest::get();
    for (auto _ : state)
        runDrained(kPs);
    // The ps output is not counted, so the size comes from a snapshot taken after the loop,
    // outside the time. It covers the whole table, not just the forest.
    perProcess(state, tableSize());
}

void BM_PsWithEnvironment(benchmark::State& state) {
    Forest::get();
    for (auto _ : state)
        runDrained(kPsEnv);
    perProcess(state, tableSize());
}

template <typename F> double medianSeconds(F&& f, int runs) {
    std::vector<double> t;
    for (int i = 0; i < runs; ++i) {
        const auto a = std::chrono::steady_clock::now();
        f();
        t.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - a).count());
    }
    std::sort(t.begin(), t.end());
    // With 15 runs this is index 7, the middle one; an even count gives the upper of the two
    // middle values. At least one run is needed.
    return t[t.size() / 2];
}

// One run on the same table: medians, ratios and the heap held.
void BM_Summary(benchmark::State& state) {
    Forest::get();
    auto reader = makeProcessTableReader(ProcessTableConfig::forCurrentUser());
    double full = 0, warm = 0, ps = 0, psEnv = 0, heapMiB = 0;
    std::size_t n = 0;
    for (auto _ : state) {
        // The baseline is read after the reader exists, so the difference counts what the
        // enumerator and its snapshot add. It is read again while both are alive, and the inner
        // scope frees them before the timings.
        const std::size_t before = ::mallinfo2().uordblks;
        {
            ProcessEnumerator held(reader);
            auto snapshot = held.snapshot(Timestamp::now(), true);
            n = snapshot.processes.size();
            heapMiB = static_cast<double>(::mallinfo2().uordblks - before) / (1024.0 * 1024.0);
        }
        full = medianSeconds(
            [&] {
                // Made inside the timed function, so each of the 15 runs starts with an empty
                // cache; warmE below is shared by its runs instead.
                ProcessEnumerator e(reader);
                benchmark::DoNotOptimize(e.snapshot(Timestamp::now(), true));
            },
            15);
        ProcessEnumerator warmE(reader);
        warmE.snapshot(Timestamp::now(), false);
        warm = medianSeconds([&] { benchmark::DoNotOptimize(warmE.snapshot(Timestamp::now(), false)); }, 15);
        ps = medianSeconds([] { runDrained(kPs); }, 15);
        psEnv = medianSeconds([] { runDrained(kPsEnv); }, 15);
    }
    state.counters["processes"] = static_cast<double>(n);
    state.counters["full_vs_ps"] = full / ps;
    state.counters["full_vs_ps_e"] = full / psEnv;
    state.counters["warm_vs_ps"] = warm / ps;
    state.counters["warm_vs_ps_e"] = warm / psEnv;
    state.counters["heap_MiB"] = heapMiB;
    // Turns seconds per pass into microseconds per process: with 2,000 processes it is 500, so a
    // pass of 0.010 s gives 5 µs.
    const double perUs = 1e6 / static_cast<double>(n);
    std::fprintf(stderr,
                 "process table, %zu processes (%d spawned):\n"
                 "  full snapshot with details %8.2f ms  %6.2f us/process  %.3f x ps  %.3f x ps e  (target "
                 "<= 0.5 x ps)\n"
                 "  warm pass                  %8.2f ms  %6.2f us/process  %.3f x ps  %.3f x ps e  (target "
                 "<= 0.25 x ps)\n"
                 "  ps                         %8.2f ms  %6.2f us/process\n"
                 "  ps e                       %8.2f ms  %6.2f us/process\n"
                 "  heap of snapshot + cache   %8.2f MiB (target <= 20 MiB)\n",
                 n, kTrees * (kSleepersPerTree + 1), full * 1e3, full * perUs, full / ps, full / psEnv,
                 warm * 1e3, warm * perUs, warm / ps, warm / psEnv, ps * 1e3, ps * perUs, psEnv * 1e3,
                 psEnv * perUs, heapMiB);
}

} // namespace

BENCHMARK(BM_FullSnapshotWithDetails)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WarmPass)->UseRealTime()->Unit(benchmark::kMillisecond);
// Real time is needed here because ps does its work in another process, whose CPU time the library
// does not count by default.
BENCHMARK(BM_Ps)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PsWithEnvironment)->UseRealTime()->Unit(benchmark::kMillisecond);
// One iteration is enough, as the body takes its own medians of 15 runs.
BENCHMARK(BM_Summary)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
