// How long Claude Code's SessionEnd hook holds the agent: the foreground half
// of `havlorn reap --session PID --after-exit --quiet` (start, one look at the
// session's tree, detach) on a machine of about 2,000 processes, for a
// session with 20 processes below it. Target: at most 100 ms at the median.
// After the first run a waiter holds the session, so later runs measure the
// foreground half alone, as a repeated hook does.
// The tool is the havlorn program of the same build tree (HAVLORN_CLI_PATH).
#include "bench/support/IdleChildren.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

class Session {
  public:
    Session() {
        havlorn::bench::IdleChildren::atLeast(std::max(0, 2000 - processCount()));
        char pattern[] = "/tmp/havlorn-bench-XXXXXX";
        home_ = ::mkdtemp(pattern);
        tool_ = HAVLORN_CLI_PATH;
        // The session: a shell with twenty sleeping children.
        agent_ = ::fork();
        if (agent_ == 0) {
            ::setpgid(0, 0);
            ::execl("/bin/sh", "sh", "-c", "for i in $(seq 20); do sleep 600 & done; wait", nullptr);
            ::_exit(121);
        }
    }
    ~Session() {
        ::kill(-agent_, SIGKILL);
        ::waitpid(agent_, nullptr, 0);
        fs::remove_all(home_);
    }

    // One hook run, start to exit of the foreground process.
    void hook() const {
        const pid_t child = ::fork();
        if (child == 0) {
            ::setenv("XDG_DATA_HOME", home_.c_str(), 1);
            const std::string pid = std::to_string(agent_);
            ::execl(tool_.c_str(), "havlorn", "reap", "--session", pid.c_str(), "--after-exit", "--quiet",
                    nullptr);
            ::_exit(121);
        }
        int status = 0;
        ::waitpid(child, &status, 0);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) std::abort();
    }

  private:
    static int processCount() {
        int n = 0;
        for (const auto& e : fs::directory_iterator("/proc")) {
            const auto name = e.path().filename().string();
            if (!name.empty() && name.find_first_not_of("0123456789") == std::string::npos) ++n;
        }
        return n;
    }

    fs::path home_;
    fs::path tool_;
    pid_t agent_ = -1;
};

void BM_ReapHookForeground(benchmark::State& state) {
    static Session session;
    for (auto _ : state)
        session.hook();
}
BENCHMARK(BM_ReapHookForeground)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

} // namespace
