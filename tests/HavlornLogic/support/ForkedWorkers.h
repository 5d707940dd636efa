// Processes that work at once, for tests of files several programs share:
// each child runs work(index), then exits 0, or 1 when work threw.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <system_error>
#include <vector>

namespace havlorn::test {

// Waits for every child; how many did not exit 0.
inline int failedWorkers(const std::vector<pid_t>& children) {
    int failed = 0;
    for (const pid_t child : children) {
        int status = 0;
        pid_t got;
        do {
            got = ::waitpid(child, &status, 0);
        } while (got < 0 && errno == EINTR);
        if (got != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) ++failed;
    }
    return failed;
}

inline std::vector<pid_t> forkWorkers(int count, const std::function<void(int)>& work) {
    std::vector<pid_t> children;
    for (int index = 0; index < count; ++index) {
        const pid_t pid = ::fork();
        if (pid < 0) {
            const int error = errno;
            failedWorkers(children);
            throw std::system_error(error, std::generic_category(), "fork");
        }
        if (pid == 0) {
            int code = 0;
            try {
                work(index);
            } catch (...) {
                code = 1;
            }
            ::_exit(code);
        }
        children.push_back(pid);
    }
    return children;
}

} // namespace havlorn::test
