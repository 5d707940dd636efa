// Idle children that top the process table up for a benchmark: forked once,
// paused until the benchmark ends, then killed and reaped. PR_SET_PDEATHSIG
// takes them down even when the benchmark itself is killed.
#pragma once

#include <sys/prctl.h>
#include <sys/wait.h>
#include <signal.h>
#include <unistd.h>

#include <vector>

namespace havlorn::bench {

class IdleChildren {
  public:
    // The process-wide set of `count` children, made on first use.
    static IdleChildren& atLeast(int count) {
        static IdleChildren children(count);
        return children;
    }
    ~IdleChildren() {
        for (pid_t p : pids_)
            ::kill(p, SIGKILL);
        for (pid_t p : pids_)
            ::waitpid(p, nullptr, 0);
    }
    IdleChildren(const IdleChildren&) = delete;
    IdleChildren& operator=(const IdleChildren&) = delete;

  private:
    explicit IdleChildren(int count) {
        pids_.reserve(static_cast<std::size_t>(count));
        for (int i = 0; i < count; ++i) {
            const pid_t pid = ::fork();
            if (pid == 0) {
                ::prctl(PR_SET_PDEATHSIG, SIGKILL);
                for (;;)
                    ::pause();
            }
            if (pid > 0) pids_.push_back(pid);
        }
    }
    std::vector<pid_t> pids_;
};

} // namespace havlorn::bench
