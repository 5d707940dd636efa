// The listening-socket scan with owners against `ss -ltnp` on the same
// machine state: 100 loopback listeners and one process (this one) holding
// 5,000 further descriptors. Prints the warm scan's ratio to ss (target
// ≤ 0.5). Run through scripts/bench.
#include "HavlornCore/process/ProcessEnumerator.h"
#include "HavlornCore/ports/SocketScanner.h"

#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <fcntl.h>
#include <map>
#include <netinet/in.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

// Four benchmarks share one fixture, built on the first call to machine(): it opens the listeners
// and descriptors, then takes the process snapshot that the scans are handed, so reading the
// process table is not part of their times. The warm, cold and foreign benchmarks differ in how
// long a SocketScanner lives and which call is timed, while the ss one starts the external
// program. RatioReporter collects the time of each run by name, and main divides them once all
// have finished.
extern char** environ;

using namespace havlorn;

namespace {

constexpr int kListeners = 100;
constexpr int kDescriptors = 5000;

struct Machine {
    std::vector<int> fds;
    std::shared_ptr<ProcessTableReader> reader;
    ProcessSnapshot snapshot;

    Machine() {
        rlimit limit{};
        ::getrlimit(RLIMIT_NOFILE, &limit);
        // Raises the soft descriptor limit to 100 + 5000 + 64 = 5164, the 64 being room for what
        // the process opens besides. A process may raise its soft limit up to the hard one without
        // privileges. Under a lower hard limit the loops below keep only the descriptors they
        // could open.
        if (limit.rlim_cur < kListeners + kDescriptors + 64) {
            limit.rlim_cur = std::min<rlim_t>(limit.rlim_max, kListeners + kDescriptors + 64);
            ::setrlimit(RLIMIT_NOFILE, &limit);
        }
        for (int i = 0; i < kListeners; ++i) {
            // Odd rounds make an IPv6 socket and even ones IPv4, 50 of each. Close-on-exec keeps
            // the spawned ss from inheriting the listeners and showing up as a second owner.
            int fd = ::socket(i % 2 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            // Zeroed, so the port stays 0 and the kernel picks a free one for each listener; no
            // fixed port can clash with a running service.
            sockaddr_storage ss{};
            socklen_t len;
            if (i % 2) {
                auto* a = reinterpret_cast<sockaddr_in6*>(&ss);
                a->sin6_family = AF_INET6;
                a->sin6_addr = in6addr_loopback;
                len = sizeof(*a);
            } else {
                auto* a = reinterpret_cast<sockaddr_in*>(&ss);
                a->sin_family = AF_INET;
                a->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
                len = sizeof(*a);
            }
            if (fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&ss), len) == 0 && ::listen(fd, 8) == 0)
                fds.push_back(fd);
        }
        int devNull = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        for (int i = 0; i < kDescriptors && devNull >= 0; ++i) {
            // Each duplicate takes the lowest free number and shares the open file of devNull, so
            // closing devNull afterwards leaves them valid.
            int fd = ::fcntl(devNull, F_DUPFD_CLOEXEC, 0);
            if (fd >= 0) fds.push_back(fd);
        }
        if (devNull >= 0) ::close(devNull);
        ProcessTableConfig config;
        config.currentUID = ::getuid();
        config.clockTicksPerSecond = ::sysconf(_SC_CLK_TCK);
        config.bootTimePinFile = std::nullopt;
        reader = makeProcessTableReader(config);
        ProcessEnumerator enumerator(reader);
        // Has to come after the sockets and duplicates are open, and is taken once: the scans work
        // from this list of processes.
        snapshot = enumerator.snapshot(Timestamp::now(), false);
    }
    ~Machine() {
        for (int fd : fds)
            ::close(fd);
    }
};

Machine& machine() {
    static Machine m;
    return m;
}

// The scanner is made outside the loop because its owner cache must survive from one iteration to
// the next. The two counters describe the last iteration, not a sum.
void BM_SocketScanWarm(benchmark::State& state) {
    Machine& m = machine();
    SocketScanner scanner(::getuid());
    scanner.scan(m.snapshot); // the cold pass fills the owner cache
    std::size_t ports = 0;
    for (auto _ : state) {
        auto list = scanner.scan(m.snapshot);
        ports = 0;
        for (const auto& l : list)
            ports += l.ports.size();
        benchmark::DoNotOptimize(list);
    }
    state.counters["ownPorts"] = static_cast<double>(ports);
    state.counters["walks"] = static_cast<double>(scanner.lastWalks());
}
BENCHMARK(BM_SocketScanWarm)->Unit(benchmark::kMicrosecond)->MinTime(1.0);

void BM_SocketScanCold(benchmark::State& state) {
    Machine& m = machine();
    for (auto _ : state) {
        // A new scanner in each iteration starts with no owners cached; making and destroying it
        // is part of the time.
        SocketScanner scanner(::getuid());
        benchmark::DoNotOptimize(scanner.scan(m.snapshot));
    }
}
BENCHMARK(BM_SocketScanCold)->Unit(benchmark::kMicrosecond)->MinTime(1.0);

void BM_ForeignListeners(benchmark::State& state) {
    Machine& m = machine();
    SocketScanner scanner(::getuid());
    scanner.foreignListeners(m.snapshot);
    for (auto _ : state)
        benchmark::DoNotOptimize(scanner.foreignListeners(m.snapshot));
}
BENCHMARK(BM_ForeignListeners)->Unit(benchmark::kMicrosecond)->MinTime(1.0);

void BM_SsLtnp(benchmark::State& state) {
    // Called only for its effect: the listeners must exist even when a filter runs this benchmark
    // alone.
    machine();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    char arg0[] = "ss", arg1[] = "-ltnp";
    char* argv[] = {arg0, arg1, nullptr};
    // The time covers starting ss, its run and the wait for its exit. The file actions are reused
    // by each spawn, so they are destroyed only after the loop.
    for (auto _ : state) {
        pid_t pid;
        if (posix_spawnp(&pid, "ss", &actions, nullptr, argv, environ) != 0) {
            state.SkipWithError("ss cannot be started");
            break;
        }
        ::waitpid(pid, nullptr, 0);
    }
    posix_spawn_file_actions_destroy(&actions);
}
BENCHMARK(BM_SsLtnp)->Unit(benchmark::kMicrosecond)->MinTime(1.0);

// Keeps each benchmark's time per iteration for the ratio printed at the end.
class RatioReporter : public benchmark::ConsoleReporter {
  public:
    std::map<std::string, double> microseconds;
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& r : runs)
            if (r.iterations > 0) {
                std::string name = r.benchmark_name();
                // MinTime adds a suffix to the name, so "BM_SsLtnp/min_time:1.000" is stored as
                // "BM_SsLtnp", the key main looks up. The values are in each benchmark's own unit;
                // they can be divided because all four are registered in microseconds.
                microseconds[name.substr(0, name.find('/'))] = r.GetAdjustedRealTime();
            }
        ConsoleReporter::ReportRuns(runs);
    }
};

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    auto& t = reporter.microseconds;
    auto ratio = [&](const char* a, const char* b) {
        // Prints nothing when a filter left out either side. The count checks come first because
        // t[b] would insert a missing name as 0. With 300 µs for a and 900 µs for b it prints
        // 0.333.
        if (t.count(a) && t.count(b) && t[b] > 0) std::printf("%s / %s = %.3f\n", a, b, t[a] / t[b]);
    };
    ratio("BM_SocketScanWarm", "BM_SsLtnp");
    ratio("BM_SocketScanCold", "BM_SsLtnp");
    std::printf("target: warm socket scan <= 0.5 x ss -ltnp\n");
    benchmark::Shutdown();
    return 0;
}
