// A temporary home with its own XDG_DATA_HOME for the Trash tests, the
// trash-cli commands run against it, and a runner for cases that need a
// private mount namespace.
#pragma once

#include "HavlornCore/trash/FreedesktopTrash.h"
#include "HavlornCore/support/ChildProcess.h"
#include "HavlornLogic/support/TempDir.h"

#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>

namespace havlorn::test {

inline void writeFile(const std::filesystem::path& path, const std::string& bytes) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

inline std::string fileText(const std::filesystem::path& path) { return readFileOrEmpty(path.string()); }

inline FileIdentity identityOf(const std::string& path) {
    const auto id = FileIdentity::of(path);
    if (!id) throw std::runtime_error("no identity for " + path);
    return *id;
}

struct TrashHome {
    TempDir dir;
    std::string home = (dir / "home dir").string();
    std::string dataHome = home + "/.local/share";
    std::string trashDir = dataHome + "/Trash";

    TrashHome() { std::filesystem::create_directories(home); }

    std::map<std::string, std::string> env() const { return {{"HOME", home}, {"XDG_DATA_HOME", dataHome}}; }

    FreedesktopTrash trash(TrashSyscalls calls = TrashSyscalls::system()) const {
        FreedesktopTrash::Places places;
        places.homeTrash = trashDir;
        return FreedesktopTrash(places, std::move(calls));
    }

    // trash-cli with this home; exit code and combined output.
    std::pair<int, std::string> tool(const std::vector<std::string>& argv,
                                     const std::string& input = "") const {
        const std::string log = (dir / ".tool-output").string();
        ChildProcess child(argv, log, env(), input);
        const auto code = child.wait(60);
        return {code.value_or(-2), readFileOrEmpty(log)};
    }
};

// Runs body in a forked child inside a private mount namespace (as root);
// returns what the body reported: empty when every check held.
inline std::string inPrivateMountNamespace(const std::function<std::string()>& body) {
    int fds[2];
    if (::pipe(fds) != 0) return "pipe failed";
    const pid_t pid = ::fork();
    if (pid < 0) return "fork failed";
    if (pid == 0) {
        ::close(fds[0]);
        std::string out;
        if (::unshare(CLONE_NEWNS) != 0 ||
            ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
            out = "no private mount namespace";
        } else {
            try {
                out = body();
            } catch (const std::exception& e) {
                out = std::string("exception: ") + e.what();
            }
        }
        if (::write(fds[1], out.data(), out.size()) < 0) _exit(3);
        _exit(0);
    }
    ::close(fds[1]);
    std::string out;
    char buffer[4096];
    ssize_t n;
    while ((n = ::read(fds[0], buffer, sizeof buffer)) > 0)
        out.append(buffer, static_cast<std::size_t>(n));
    ::close(fds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) out += " (child ended abnormally)";
    return out;
}

} // namespace havlorn::test
