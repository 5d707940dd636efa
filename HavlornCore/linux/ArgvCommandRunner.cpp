/*
 * Runs one program directly from its argument vector and returns its exit status with the first 64
 * KiB of its combined output. The parent starts the child on a pipe, drains that pipe to its end
 * and only then reaps the child.
 */
#include "HavlornCore/linux/ArgvCommandRunner.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

extern "C" char** environ;

namespace havlorn {

namespace {
constexpr std::size_t kMaxOutput = 64 * 1024;
}

CommandResult ArgvCommandRunner::run(const std::vector<std::string>& argv) {
    CommandResult result;
    // The program must be an absolute path; a bare name gets the untouched result and nothing is
    // spawned.
    if (argv.empty() || argv.front().empty() || argv.front().front() != '/') return result;
    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC) != 0) return result;

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    // The duplicates at 1 and 2 lack close-on-exec, so the child keeps them while the pipe's
    // original descriptors close at exec.
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 2);
    std::vector<char*> args;
    args.reserve(argv.size() + 1);
    for (const auto& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = -1;
    const int spawned = ::posix_spawn(&pid, argv.front().c_str(), &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeFds[1]);
    if (spawned != 0) {
        ::close(pipeFds[0]);
        return result;
    }
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(pipeFds[0], buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        // At the cap, room is 0 but reading goes on, since a child blocked on a full pipe would
        // never exit. With 65000 bytes held and 4096 read, 536 are kept.
        const std::size_t room = kMaxOutput - result.output.size();
        result.output.append(buffer, std::min<std::size_t>(room, static_cast<std::size_t>(n)));
    }
    ::close(pipeFds[0]);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return result;
    }
    if (WIFEXITED(status)) result.status = WEXITSTATUS(status);
    return result;
}

} // namespace havlorn
