#include "HavlornCore/system/ProcessGroupChild.h"

#include "HavlornCore/system/DetachedThreads.h"
#include "HavlornLogic/foundation/Error.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>

extern "C" char** environ;

namespace havlorn {
namespace {

// Without a pidfd (a kernel or sandbox that refuses it) the exit is polled.
constexpr int kFallbackPollMs = 10;

int millisUntil(ProcessGroupChild::Clock::time_point deadline) {
    const auto left = deadline - ProcessGroupChild::Clock::now();
    if (left <= std::chrono::milliseconds::zero()) return 0;
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
    return static_cast<int>(std::min<long long>(ms, INT_MAX));
}

ExitOutcome outcomeOf(int status) {
    if (WIFEXITED(status)) return {ExitOutcome::Kind::exited, WEXITSTATUS(status)};
    if (WIFSIGNALED(status)) return {ExitOutcome::Kind::signalled, WTERMSIG(status)};
    return {};
}

HavlornError failure(const std::string& what, const std::string& program, int err) {
    return HavlornError(ErrorCode::System, what + program + ": " + std::strerror(err), err);
}

class SpawnSetup {
  public:
    SpawnSetup() {
        posix_spawn_file_actions_init(&actions);
        posix_spawnattr_init(&attributes);
    }
    ~SpawnSetup() {
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attributes);
    }
    SpawnSetup(const SpawnSetup&) = delete;
    SpawnSetup& operator=(const SpawnSetup&) = delete;

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
};

} // namespace

ProcessGroupChild::ProcessGroupChild(const SpawnOptions& options) {
    if (options.argv.empty() || !options.argv.front().starts_with('/'))
        throw HavlornError(ErrorCode::InvalidArgument, "A program to start needs an absolute path.");
    UniqueFd readEnd, writeEnd;
    if (options.captureOutput) {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0) throw failure("Couldn't make a pipe for ", options.argv[0], errno);
        readEnd.reset(fds[0]);
        writeEnd.reset(fds[1]);
    }

    SpawnSetup setup;
    if (options.workingDirectory)
        posix_spawn_file_actions_addchdir_np(&setup.actions, options.workingDirectory->c_str());
    posix_spawn_file_actions_addopen(&setup.actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    if (options.captureOutput)
        posix_spawn_file_actions_adddup2(&setup.actions, writeEnd.get(), STDOUT_FILENO);
    else
        posix_spawn_file_actions_addopen(&setup.actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    if (options.captureOutput && options.mergeStandardError)
        posix_spawn_file_actions_adddup2(&setup.actions, writeEnd.get(), STDERR_FILENO);
    else
        posix_spawn_file_actions_addopen(&setup.actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addclosefrom_np(&setup.actions, 3);

    // Its own group, so the whole tree it starts can be ended; dispositions
    // this program ignores (SIGPIPE) or blocks are not handed down. A session
    // leader leads its group already (and may not set it again).
    posix_spawnattr_setflags(&setup.attributes,
                             (options.ownSession ? POSIX_SPAWN_SETSID : POSIX_SPAWN_SETPGROUP) |
                                 POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    posix_spawnattr_setpgroup(&setup.attributes, 0);
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&setup.attributes, &none);
    posix_spawnattr_setsigdefault(&setup.attributes, &all);

    std::vector<char*> args;
    args.reserve(options.argv.size() + 1);
    for (const auto& a : options.argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    std::vector<char*> env;
    if (options.environment) {
        env.reserve(options.environment->size() + 1);
        for (const auto& e : *options.environment)
            env.push_back(const_cast<char*>(e.c_str()));
        env.push_back(nullptr);
    }

    const int spawned = ::posix_spawn(&pid_, options.argv[0].c_str(), &setup.actions, &setup.attributes,
                                      args.data(), options.environment ? env.data() : environ);
    writeEnd.reset();
    if (spawned != 0) {
        pid_ = -1;
        throw failure("Couldn't start ", options.argv[0], spawned);
    }
    output_ = std::move(readEnd);
    if (output_)
        ::fcntl(output_.get(), F_SETFL, ::fcntl(output_.get(), F_GETFL) | O_NONBLOCK);
    else
        outputEnded_ = true;
    // glibc 2.36's <sys/pidfd.h> lacks C linkage for C++, so the call goes direct.
    pidfd_.reset(static_cast<int>(::syscall(SYS_pidfd_open, pid_, 0)));
}

ProcessGroupChild::~ProcessGroupChild() {
    if (pid_ <= 0 || reapIfExited()) return;
    if (!detached_) stop();
    // A detached child runs on, and after stop() SIGKILL is pending; its
    // status is not wanted, only no zombie left.
    if (!outcome())
        detached::start([pid = pid_] {
            while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
            }
        });
}

void ProcessGroupChild::drainOnce(std::string& out, std::size_t limit) {
    char buffer[16384];
    // Bounded, so a child that writes without pause cannot keep us past a deadline.
    for (int reads = 0; reads < 64; ++reads) {
        const ssize_t n = ::read(output_.get(), buffer, sizeof buffer);
        if (n > 0) {
            const std::size_t room = out.size() < limit ? limit - out.size() : 0;
            out.append(buffer, std::min(room, static_cast<std::size_t>(n)));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n == 0) outputEnded_ = true;
        return; // EAGAIN: nothing more for now
    }
}

ProcessGroupChild::ReadState ProcessGroupChild::readOutput(std::string& out, Clock::time_point deadline,
                                                           std::size_t limit) {
    for (;;) {
        if (outputEnded_) return ReadState::ended;
        const std::size_t before = out.size();
        pollfd p{output_.get(), POLLIN, 0};
        const int ready = ::poll(&p, 1, millisUntil(deadline));
        if (ready < 0 && errno == EINTR) continue;
        if (ready > 0) {
            const bool hadRoom = before < limit;
            drainOnce(out, limit);
            if (outputEnded_) return ReadState::ended;
            if (out.size() > before || !hadRoom) return ReadState::more;
        }
        if (Clock::now() >= deadline) return ReadState::deadline;
    }
}

std::optional<ExitOutcome> ProcessGroupChild::waitForExit(Clock::time_point deadline, std::string* out,
                                                          std::size_t limit) {
    for (;;) {
        if (reapIfExited()) return outcome();
        pollfd fds[2];
        nfds_t count = 0;
        if (pidfd_) fds[count++] = {pidfd_.get(), POLLIN, 0};
        const bool reading = out && !outputEnded_;
        if (reading) fds[count++] = {output_.get(), POLLIN, 0};
        int timeout = millisUntil(deadline);
        if (!pidfd_) timeout = std::min(timeout, kFallbackPollMs);
        const int ready = ::poll(fds, count, timeout);
        if (ready < 0 && errno != EINTR) return reapIfExited() ? outcome() : std::nullopt;
        if (reading && ready > 0 && (fds[count - 1].revents & (POLLIN | POLLHUP | POLLERR)))
            drainOnce(*out, limit);
        if (Clock::now() >= deadline) return reapIfExited() ? outcome() : std::nullopt;
    }
}

void ProcessGroupChild::awaitExitSignal(Clock::time_point deadline) {
    while (!reapIfExited() && Clock::now() < deadline) {
        if (pidfd_) {
            pollfd p{pidfd_.get(), POLLIN, 0};
            ::poll(&p, 1, millisUntil(deadline));
        } else {
            ::poll(nullptr, 0, std::min(millisUntil(deadline), kFallbackPollMs));
        }
    }
}

ExitOutcome ProcessGroupChild::stop(std::chrono::milliseconds grace) {
    if (signalTree(SIGTERM)) awaitExitSignal(Clock::now() + grace);
    // Whether or not SIGTERM could be sent, the leader gets SIGKILL: a failed
    // send is no sign it has gone.
    signalTree(SIGKILL);
    awaitExitSignal(Clock::now() + killWait);
    return outcome().value_or(ExitOutcome{});
}

std::optional<ExitOutcome> ProcessGroupChild::outcome() const {
    const std::lock_guard lock(mutex_);
    return outcome_;
}

bool ProcessGroupChild::signalTree(int signal) {
    const std::lock_guard lock(mutex_);
    if (reapIfExitedLocked() || pid_ <= 1) return false;
    const bool group = ::kill(-pid_, signal) == 0;
    // The leader may have left its group (setpgid), which then holds only
    // what it left behind or nothing at all.
    if (group && ::getpgid(pid_) == pid_) return true;
    // Unreaped, so the pid is still ours even without a pidfd.
    const bool leader = pidfd_ ? ::syscall(SYS_pidfd_send_signal, pidfd_.get(), signal, nullptr, 0) == 0
                               : ::kill(pid_, signal) == 0;
    return group || leader;
}

bool ProcessGroupChild::reapIfExited() {
    const std::lock_guard lock(mutex_);
    return reapIfExitedLocked();
}

bool ProcessGroupChild::reapIfExitedLocked() {
    if (outcome_) return true;
    if (pid_ <= 0) {
        outcome_ = ExitOutcome{};
        return true;
    }
    for (;;) {
        int status = 0;
        const pid_t r = ::waitpid(pid_, &status, WNOHANG);
        if (r == pid_) {
            outcome_ = outcomeOf(status);
            return true;
        }
        if (r == 0) return false;
        if (errno == EINTR) continue;
        // Reaped elsewhere (ECHILD): the status is lost and the pid may be
        // reused, so it counts as gone and is never signalled again.
        outcome_ = ExitOutcome{};
        return true;
    }
}

} // namespace havlorn
