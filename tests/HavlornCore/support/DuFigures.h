// What du reports, for tests that hold byte counts against it. du runs
// without a shell, so any path is safe; its complaints are dropped (it still
// prints what it could count, and so do we).
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace havlorn::test {

// Every figure `du FLAGS PATH...` prints, in order: with -s one per path, a
// file linked from several of them counted under the first only.
inline std::vector<std::uint64_t> duFigures(const std::vector<std::string>& paths,
                                            const std::string& flags = "-sB1") {
    std::vector<std::string> args{"du", flags};
    args.insert(args.end(), paths.begin(), paths.end());
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return {};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    const int spawned = ::posix_spawnp(&pid, "du", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    std::string output;
    char buffer[4096];
    for (ssize_t n; spawned == 0 && (n = ::read(fds[0], buffer, sizeof buffer)) != 0;)
        if (n > 0) output.append(buffer, static_cast<std::size_t>(n));
    ::close(fds[0]);
    if (spawned != 0) return {};
    int status = 0;
    ::waitpid(pid, &status, 0);

    std::vector<std::uint64_t> figures;
    std::istringstream lines(output);
    for (std::string line; std::getline(lines, line);)
        if (!line.empty() && line[0] >= '0' && line[0] <= '9')
            figures.push_back(std::strtoull(line.c_str(), nullptr, 10));
    return figures;
}

// du's one figure for one path; 0 when it printed none.
inline std::uint64_t du(const std::filesystem::path& path, const std::string& flags = "-sB1") {
    const auto figures = duFigures({path.string()}, flags);
    return figures.empty() ? 0 : figures.front();
}

} // namespace havlorn::test
