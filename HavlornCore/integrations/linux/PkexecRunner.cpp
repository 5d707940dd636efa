/*
 * Puts the pkexec path in front of the caller's arguments, spawns that program with this process's
 * environment and blocks until it ends.
 */
#include "HavlornCore/integrations/linux/PkexecRunner.h"

#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <utility>

extern char** environ;

namespace havlorn {

PkexecRunner::PkexecRunner(std::string pkexecPath) : pkexecPath_(std::move(pkexecPath)) {}

int PkexecRunner::run(const std::vector<std::string>& argv) {
    if (argv.empty()) return -1;
    std::vector<std::string> words;
    words.reserve(argv.size() + 1);
    words.push_back(pkexecPath_);
    words.insert(words.end(), argv.begin(), argv.end());
    std::vector<char*> pointers;
    pointers.reserve(words.size() + 1);
    // The pointers borrow the strings' own buffers, so words must not change until the spawn
    // returns.
    for (auto& w : words)
        pointers.push_back(w.data());
    pointers.push_back(nullptr);

    pid_t pid = -1;
    if (::posix_spawn(&pid, pkexecPath_.c_str(), nullptr, nullptr, pointers.data(), environ) != 0) return -1;
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return -1;
    }
    // A child ended by a signal has no exit status and counts as -1.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace havlorn
