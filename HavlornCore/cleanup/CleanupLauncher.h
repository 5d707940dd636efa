// The process layer under the cleanup runner: starts a developer tool (a
// cache-clean command, git worktree remove, a command that stops a tool) in a
// process group of its own, hands every line it writes on standard output or
// standard error to a callback, waits for it with a time limit and can stop
// the whole group (SIGTERM, then SIGKILL `POSIXLauncher::grace` later).
// The runner holds the launcher and each started child through the two
// interfaces, so tests can put fakes in their place.
//
// Built on ProcessGroupChild: standard input /dev/null, output on one
// close-on-exec pipe, every other descriptor closed in the child; the leader
// is reaped under the same lock that every signal takes, so only the child's
// own group, while its leader is unreaped, is ever signalled. Nothing else
// reaps the child.
// Thread-safety: stop() may be called from any thread, before, during or
// after wait(); wait() is called once, from one thread. Output lines arrive
// on a background thread, never after wait() returned.
#pragma once

#include <sys/types.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace havlorn {

class ProcessGroupChild;

// How a child ended.
struct ProcessExit {
    enum class Kind {
        exited,    // code: the exit status, 0 to 255
        signalled, // code: the signal number
        timedOut,  // the time limit passed and the group was stopped
        stopped,   // stop() reached the child while it still ran (one that had
                   // already ended keeps its own outcome)
        unknown,   // reaped elsewhere: the status is lost
    };
    Kind kind = Kind::unknown;
    int code = 0;

    // The runner's failure text for `unknown`: never read as success.
    static constexpr std::string_view unknownText = "exit status unknown";

    static ProcessExit exited(int status) { return {Kind::exited, status}; }
    static ProcessExit signalled(int signal) { return {Kind::signalled, signal}; }
    static ProcessExit timedOut() { return {Kind::timedOut, 0}; }
    static ProcessExit stopped() { return {Kind::stopped, 0}; }
    static ProcessExit unknownStatus() { return {Kind::unknown, 0}; }

    bool operator==(const ProcessExit&) const = default;
};

class LaunchedProcess {
  public:
    using OutputLine = std::function<void(const std::string& line)>;

    virtual ~LaunchedProcess() = default;
    // The child's pid, which is also its process group's id.
    virtual pid_t pid() const = 0;
    // Blocks until the child has ended (or has been given up on) and says
    // how. Each output line (without its newline, invalid UTF-8 as U+FFFD)
    // goes to onOutput from a background thread until wait returns: a
    // descendant that still holds the pipe then writes into nothing, and
    // onOutput is released before the return. Past `timeout` seconds the
    // group is stopped and the result is timedOut. Called once.
    virtual ProcessExit wait(double timeout, OutputLine onOutput) = 0;
    // Asks the group to end (SIGTERM, SIGKILL after the grace); returns at
    // once. Any thread, any time, more than once.
    virtual void stop() = 0;
};

class ProcessLaunching {
  public:
    virtual ~ProcessLaunching() = default;
    // Starts argv[0], which must be an absolute path (never searched on
    // PATH), with argv as its argument vector, in `cwd` when given. Returns
    // at once. Throws std::system_error: ENOENT for an empty argv or a
    // relative program, the spawn's errno when it cannot start.
    virtual std::shared_ptr<LaunchedProcess> launch(const std::vector<std::string>& argv,
                                                    const std::optional<std::string>& cwd) = 0;
};

class POSIXLauncher : public ProcessLaunching {
  public:
    // Seconds between SIGTERM and SIGKILL.
    static constexpr double grace = 3.0;

    std::shared_ptr<LaunchedProcess> launch(const std::vector<std::string>& argv,
                                            const std::optional<std::string>& cwd) override;

    // The child's environment: `parent` ("NAME=value" entries) with PATH
    // rebuilt as the program's folder, the parent's PATH, /usr/bin, /bin,
    // /usr/sbin, /sbin, empty entries dropped.
    static std::vector<std::string> childEnvironment(const std::string& program,
                                                     const std::vector<std::string>& parent);
};

class SpawnedProcess : public LaunchedProcess {
  public:
    struct Shared;
    explicit SpawnedProcess(std::shared_ptr<Shared> shared);
    // The child outlives this object while the output reader or a stop
    // still holds it; when the last holder lets go, a leader nobody waited
    // for is stopped and reaped rather than left as a zombie.
    ~SpawnedProcess() override;

    pid_t pid() const override;
    ProcessExit wait(double timeout, OutputLine onOutput) override;
    void stop() override;

  private:
    std::shared_ptr<Shared> shared_;
};

} // namespace havlorn
