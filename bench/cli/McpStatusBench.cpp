// One persistent `havlorn mcp` session on a machine with about 2,000
// processes (the benchmark tops the table up with idle children of its own):
// the time of a `tools/call` of status (a fresh look at processes, sockets,
// ghosts and sessions, with the tool's caches warm) and of `tools/list`.
// Targets: status at most 50 ms at the median, tools/list at most 1 ms.
// The tool is the havlorn program of the same build tree (HAVLORN_CLI_PATH).
#include <benchmark/benchmark.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
constexpr int kTargetProcesses = 2000;

int processCount() {
    int n = 0;
    for (const auto& e : fs::directory_iterator("/proc")) {
        const auto name = e.path().filename().string();
        if (!name.empty() && name.find_first_not_of("0123456789") == std::string::npos) ++n;
    }
    return n;
}

class Session {
  public:
    Session() {
        std::signal(SIGPIPE, SIG_IGN);
        for (int missing = kTargetProcesses - processCount(); missing > 0; --missing) {
            const pid_t pid = ::fork();
            if (pid == 0) {
                for (;;)
                    ::pause();
            }
            if (pid > 0) fillers_.push_back(pid);
        }
        char pattern[] = "/tmp/havlorn-bench-XXXXXX";
        home_ = ::mkdtemp(pattern);
        fs::create_directories(home_ / "Havlorn");
        std::ofstream(home_ / "Havlorn" / "settings.json") << R"({"mcp":{"enabled":true}})";

        const fs::path tool = HAVLORN_CLI_PATH;
        int in[2], out[2];
        if (::pipe(in) != 0 || ::pipe(out) != 0) std::abort();
        child_ = ::fork();
        if (child_ == 0) {
            ::dup2(in[0], 0);
            ::dup2(out[1], 1);
            ::close(in[1]);
            ::close(out[0]);
            ::setenv("XDG_DATA_HOME", home_.c_str(), 1);
            ::execl(tool.c_str(), "havlorn", "mcp", nullptr);
            ::_exit(121);
        }
        ::close(in[0]);
        ::close(out[1]);
        in_ = in[1];
        out_ = out[0];
    }
    ~Session() {
        ::close(in_);
        ::close(out_);
        ::waitpid(child_, nullptr, 0);
        for (const pid_t pid : fillers_)
            ::kill(pid, SIGKILL);
        for (const pid_t pid : fillers_)
            ::waitpid(pid, nullptr, 0);
        fs::remove_all(home_);
    }

    // Sends one request line and reads its one reply line.
    std::size_t roundTrip(const std::string& line) {
        if (::write(in_, line.data(), line.size()) != static_cast<ssize_t>(line.size())) std::abort();
        for (;;) {
            const auto nl = pending_.find('\n');
            if (nl != std::string::npos) {
                pending_.erase(0, nl + 1);
                return nl;
            }
            char buffer[65536];
            const ssize_t n = ::read(out_, buffer, sizeof buffer);
            if (n <= 0) std::abort();
            pending_.append(buffer, static_cast<std::size_t>(n));
        }
    }

    int processes() const { return processCount(); }

  private:
    std::vector<pid_t> fillers_;
    fs::path home_;
    pid_t child_ = -1;
    int in_ = -1;
    int out_ = -1;
    std::string pending_;
};

Session& session() {
    static Session s;
    return s;
}

const std::string statusCall =
    R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"status","arguments":{}}})"
    "\n";
const std::string toolsList = R"({"jsonrpc":"2.0","id":2,"method":"tools/list"})"
                              "\n";

void BM_McpStatusCall(benchmark::State& state) {
    auto& s = session();
    s.roundTrip(statusCall); // warm the caches
    for (auto _ : state)
        benchmark::DoNotOptimize(s.roundTrip(statusCall));
    state.counters["processes"] = s.processes();
}
BENCHMARK(BM_McpStatusCall)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true)
    ->MinTime(1.0);

void BM_McpToolsList(benchmark::State& state) {
    auto& s = session();
    for (auto _ : state)
        benchmark::DoNotOptimize(s.roundTrip(toolsList));
}
BENCHMARK(BM_McpToolsList)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);

} // namespace
