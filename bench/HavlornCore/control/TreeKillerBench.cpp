// The tree killer on real trees of 1, 50 and 500 processes in their own
// process group, every tenth child ignoring SIGTERM (so the kill runs the
// whole grace period, then SIGKILL). Measured: from the call to the moment
// the last member has been reaped, against the grace period (1 s).
// Target: at most grace + 0.3 s at 500.
#include "HavlornCore/control/TreeKiller.h"
#include "HavlornCore/process/ProcessEnumerator.h"

#include <benchmark/benchmark.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using namespace havlorn;
constexpr double kGrace = 1.0;

[[noreturn]] void idle() {
    for (;;)
        pause();
}

// Root (group leader) with size-1 children; returns the root's pid once
// every process is set up.
pid_t startTree(int size) {
    int fds[2];
    if (pipe(fds) != 0) return -1;
    const pid_t root = fork();
    if (root == 0) {
        setpgid(0, 0);
        for (int i = 1; i < size; ++i) {
            if (fork() == 0) {
                if (i % 10 == 0) signal(SIGTERM, SIG_IGN);
                char c = 1;
                if (write(fds[1], &c, 1) != 1) _exit(2);
                idle();
            }
        }
        char c = 1;
        if (write(fds[1], &c, 1) != 1) _exit(2);
        idle();
    }
    close(fds[1]);
    setpgid(root, root);
    char c;
    for (int i = 0; i < size; ++i)
        if (read(fds[0], &c, 1) != 1) break;
    close(fds[0]);
    return root;
}

void reapGroup(pid_t pgid) {
    while (waitpid(-pgid, nullptr, 0) > 0 || errno == EINTR) {
    }
}

void BM_TreeKill(benchmark::State& state) {
    // Orphaned members come back to us, so "reaped" means reaped here.
    prctl(PR_SET_CHILD_SUBREAPER, 1);
    const int size = static_cast<int>(state.range(0));
    ProtectionContext ctx;
    ctx.currentUID = getuid();
    ctx.ownPID = getpid();
    // The claims go beside a kill log of the bench's own.
    char folder[] = "/tmp/havlorn-kill-bench-XXXXXX";
    if (!mkdtemp(folder)) {
        state.SkipWithError("no temporary folder");
        return;
    }
    const TreeKiller killer = TreeKiller::system({}, ctx, folder);
    ProcessEnumerator enumerator;
    double worst = 0;
    double worstKill = 0; // the call alone, without reaping
    for (auto _ : state) {
        const pid_t root = startTree(size);
        const ProcessSnapshot snap = enumerator.snapshot(Timestamp::now(), true);
        const ProcessRecord* record = snap[root];
        if (!record) {
            state.SkipWithError("root not in snapshot");
            break;
        }
        const auto start = std::chrono::steady_clock::now();
        const KillReport report = killer.kill(record->identity, snap, {}, std::nullopt, KillOptions(kGrace));
        const double killSeconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        reapGroup(root);
        worstKill = std::max(worstKill, killSeconds);
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime(seconds);
        worst = std::max(worst, seconds);
        if (report.status.kind() != KillReport::Status::Kind::done) state.SkipWithError("kill not done");
    }
    std::filesystem::remove_all(folder);
    state.counters["grace_s"] = kGrace;
    state.counters["worst_s"] = worst;
    state.counters["worst_call_s"] = worstKill;
    state.counters["over_grace_s"] = worst - (size >= 10 ? kGrace : 0.0);
}

BENCHMARK(BM_TreeKill)
    ->Arg(1)
    ->Arg(50)
    ->Arg(500)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

} // namespace

BENCHMARK_MAIN();
