// Real git layouts for tests: runs /usr/bin/git with a fixed identity and no
// user or system configuration, so the machine's settings cannot change what
// the repository looks like. Header-only. Not thread-safe: one owner.
#pragma once

#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <sys/wait.h>

namespace havlorn::test {

// Runs `git <args>` in `dir`; returns its standard output without the final
// line feed. Throws when git fails, so a broken fixture stops the test.
inline std::string git(const std::filesystem::path& dir, const std::string& args) {
    const std::string command =
        "cd '" + dir.string() +
        "' && GIT_CONFIG_NOSYSTEM=1 GIT_CONFIG_GLOBAL=/dev/null git -c user.name=Test "
        "-c user.email=test@example.invalid -c init.defaultBranch=main "
        "-c protocol.file.allow=always " +
        args + " 2>/dev/null";
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) throw std::runtime_error("cannot run git");
    std::string out;
    char buffer[4096];
    std::size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
        out.append(buffer, n);
    const int status = ::pclose(pipe);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) throw std::runtime_error("git " + args + " failed");
    while (!out.empty() && out.back() == '\n')
        out.pop_back();
    return out;
}

// A repository at `dir` (created) on branch main with one commit.
inline void makeRepository(const std::filesystem::path& dir) {
    std::filesystem::create_directories(dir);
    git(dir, "init -q");
    git(dir, "commit -q --allow-empty -m first");
}

} // namespace havlorn::test
