// Runs a helper program for a test (a service the test starts and stops, or a
// one-shot command) in its own process group, with output to a file. Used by
// the Docker, Secret Service and plan-usage tests.
// Not thread-safe: one owner.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace havlorn::test {

class ChildProcess {
public:
    // Starts argv[0] (searched on PATH) with the extra environment entries;
    // stdout and stderr to `logFile`. Standard input is /dev/null, or `input`
    // written at once and closed, or (keepInputOpen) a pipe fed through
    // writeInput() until closeInput(). Throws std::runtime_error when it
    // cannot start.
    ChildProcess(const std::vector<std::string>& argv, const std::string& logFile,
                 const std::map<std::string, std::string>& extraEnvironment = {},
                 const std::optional<std::string>& input = std::nullopt, bool keepInputOpen = false);
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    // Stops the whole group if still running.
    ~ChildProcess();

    pid_t pid() const { return pid_; }
    void writeInput(const std::string& bytes);
    void closeInput();
    bool running();
    // SIGTERM (to the group, or to the leader only so a daemon can stop its
    // own helpers), up to `graceSeconds`, then SIGKILL to the group; reaps.
    void stop(double graceSeconds = 10, bool wholeGroup = true);
    // Waits for exit; the exit status, or -1 on a signal, or nullopt after the
    // time limit (scaled by the test time factor).
    std::optional<int> wait(double seconds);

    // Runs to the end (up to `seconds`, scaled); exit code and combined output.
    static std::pair<int, std::string> run(const std::vector<std::string>& argv, double seconds = 120,
                                           const std::map<std::string, std::string>& extraEnvironment = {});
    static std::optional<std::string> which(const std::string& program);

private:
    pid_t pid_ = -1;
    int inputFd_ = -1;
    std::optional<int> status_;
};

std::string readFileOrEmpty(const std::string& path);

} // namespace havlorn::test
