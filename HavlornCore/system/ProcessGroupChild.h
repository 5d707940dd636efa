// One child program in a process group of its own, for callers that must be
// able to end everything it started: SystemCommandRunner and the cleanup
// engine's launcher, and the terminal a cleanup script opens in (a session of
// its own, left running). posix_spawn with POSIX_SPAWN_SETPGROUP (or
// SETSID), every inherited descriptor closed, standard input /dev/null,
// output on one pipe or /dev/null; the exit is watched through a pidfd.
// The leader is reaped (WNOHANG) and marked exited under the same lock that
// every signal takes, so only a group whose leader is still unreaped, and so
// whose group id cannot have been reused, is ever signalled. A leader that
// left its group is signalled through its pidfd. A child reaped by someone
// else (ECHILD) ends as `unknown` and is never signalled again.
// Thread-safety: stop() may be called from any thread while another waits or
// reads; reading the output is for one thread at a time.
#pragma once

#include "HavlornLogic/foundation/UniqueFd.h"

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace havlorn {

struct SpawnOptions {
    std::vector<std::string> argv; // argv[0] an absolute program path
    // "NAME=value" entries; none: this process's environment.
    std::optional<std::vector<std::string>> environment;
    std::optional<std::string> workingDirectory;
    bool mergeStandardError = true; // else standard error goes to /dev/null
    bool captureOutput = true;      // else standard output and error go to /dev/null
    // A session of its own (a group too), so closing this program's terminal
    // does not end it; else a group of its own in this session.
    bool ownSession = false;
};

struct ExitOutcome {
    enum class Kind { exited, signalled, unknown };
    Kind kind = Kind::unknown;
    int code = 0; // the exit status, or the signal number

    bool succeeded() const { return kind == Kind::exited && code == 0; }
    bool operator==(const ExitOutcome&) const = default;
};

class ProcessGroupChild {
  public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::milliseconds defaultGrace{1000};
    // How long stop() waits for the leader after SIGKILL: one stuck in the
    // kernel (a hung mount) may not go, and callers have time limits to keep.
    static constexpr std::chrono::milliseconds killWait{5000};

    // Throws HavlornError (with errno) when the pipe cannot be made or the
    // program cannot be started (missing program, missing working folder).
    explicit ProcessGroupChild(const SpawnOptions& options);
    ProcessGroupChild(const ProcessGroupChild&) = delete;
    ProcessGroupChild& operator=(const ProcessGroupChild&) = delete;
    // Ends the group if its leader still runs, and reaps it (later, on a
    // thread of its own, when it outlives stop()); a detached child is left
    // running and reaped on a thread of its own when it exits.
    ~ProcessGroupChild();

    pid_t pid() const { return pid_; }

    enum class ReadState { more, ended, deadline };
    // Appends what arrives until some output came, the output ended (every
    // holder of the pipe closed it) or the deadline passed; keeps at most
    // `limit` bytes in `out` while still draining the pipe.
    ReadState readOutput(std::string& out, Clock::time_point deadline, std::size_t limit = SIZE_MAX);

    // Waits for the leader to exit until the deadline, draining the output
    // into `out` meanwhile (so a full pipe never stalls the child). nullopt
    // when it still runs at the deadline.
    std::optional<ExitOutcome> waitForExit(Clock::time_point deadline, std::string* out = nullptr,
                                           std::size_t limit = SIZE_MAX);

    // SIGTERM to the group and to the leader, SIGKILL to both after `grace`
    // if the leader is still unreaped, then reaps. Returns the leader's
    // outcome; when it had already exited nothing is signalled. Returns
    // within grace + killWait: a leader still there then is `unknown` (and
    // outcome() stays empty).
    ExitOutcome stop(std::chrono::milliseconds grace = defaultGrace);

    // The outcome once the leader is reaped.
    std::optional<ExitOutcome> outcome() const;

    // Lets the child outlive this object (a program the user goes on with).
    void detach() { detached_ = true; }

  private:
    bool signalTree(int signal);
    bool reapIfExited();       // true once reaped (now or before)
    bool reapIfExitedLocked(); // the same with mutex_ held
    void awaitExitSignal(Clock::time_point deadline);
    void drainOnce(std::string& out, std::size_t limit);

    pid_t pid_ = -1;
    UniqueFd pidfd_;
    UniqueFd output_;
    bool outputEnded_ = false;
    bool detached_ = false;
    mutable std::mutex mutex_;
    std::optional<ExitOutcome> outcome_; // set exactly when the leader is reaped
};

} // namespace havlorn
