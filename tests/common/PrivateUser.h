// The environment of a service a test starts for itself (a user manager, a
// bus and its peers, a keyring, a daemon, a server, the application): HOME
// and every XDG base folder inside the test's own folder, its runtime folder,
// and the base search paths at their defaults. Whatever the caller set (a
// careful user sets XDG_CONFIG_HOME) must neither lead the service to the
// caller's own units, services and settings nor let it write among them, and
// the test must pass the same with those variables set or unset.
// Header only, so the tests of every library can include it.
// Not thread-safe: environmentWith() reads the process environment.
#pragma once

#include <sys/stat.h>
#include <unistd.h> // environ

#include <cstdlib>
#include <filesystem>
#include <map>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

namespace havlorn::test {

// HOME and the XDG variables of a user whose home is `home` and whose runtime
// folder is `runtime`; to be set over the caller's values.
inline std::map<std::string, std::string> privateUserEnvironment(const std::filesystem::path& home,
                                                                 const std::filesystem::path& runtime) {
    return {
        {"HOME", home.string()},
        {"XDG_CONFIG_HOME", (home / ".config").string()},
        {"XDG_DATA_HOME", (home / ".local/share").string()},
        {"XDG_STATE_HOME", (home / ".local/state").string()},
        {"XDG_CACHE_HOME", (home / ".cache").string()},
        {"XDG_RUNTIME_DIR", runtime.string()},
        // The caller's may name folders of its own home (a user's flatpak exports).
        {"XDG_CONFIG_DIRS", "/etc/xdg"},
        {"XDG_DATA_DIRS", "/usr/local/share:/usr/share"},
    };
}

// For a server that keeps no files of its own (a one-shot TLS or HTTP
// server): a home that does not exist, as nobody's, so it reads and writes
// nothing of the caller's.
inline std::map<std::string, std::string> homelessEnvironment() {
    return privateUserEnvironment("/nonexistent/havlorn-test-home", "/nonexistent/havlorn-test-run");
}

// This process's environment with `overrides` in place of the values it had
// (set, never appended: the first of two equal names is the one read), as
// NAME=value entries for execve.
inline std::vector<std::string> environmentWith(const std::map<std::string, std::string>& overrides) {
    std::map<std::string, std::string> all;
    for (char** e = environ; e && *e; ++e) {
        const std::string entry(*e);
        const auto eq = entry.find('=');
        if (eq != std::string::npos) all.emplace(entry.substr(0, eq), entry.substr(eq + 1));
    }
    for (const auto& [name, value] : overrides)
        all[name] = value;
    std::vector<std::string> out;
    out.reserve(all.size());
    for (const auto& [name, value] : all)
        out.push_back(name + "=" + value);
    return out;
}

// environmentWith() as the null-ended array execve wants, built before a
// fork (the child of a threaded program must not allocate).
class ExecEnvironment {
  public:
    explicit ExecEnvironment(const std::map<std::string, std::string>& overrides)
        : entries_(environmentWith(overrides)) {
        for (auto& entry : entries_)
            pointers_.push_back(entry.data());
        pointers_.push_back(nullptr);
    }
    ExecEnvironment(const ExecEnvironment&) = delete;
    ExecEnvironment& operator=(const ExecEnvironment&) = delete;

    char** get() { return pointers_.data(); }

  private:
    std::vector<std::string> entries_;
    std::vector<char*> pointers_;
};

// A private user for one service: home/ and run/ (0700) in a new folder under
// /tmp (kept short: sockets live in run/), removed with everything in it.
class PrivateUser {
  public:
    PrivateUser() {
        std::string pattern = "/tmp/havlorn-user-XXXXXX";
        if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
        root_ = pattern;
        std::filesystem::create_directories(home());
        std::filesystem::create_directories(runtime());
        ::chmod(runtime().c_str(), 0700);
    }
    PrivateUser(const PrivateUser&) = delete;
    PrivateUser& operator=(const PrivateUser&) = delete;
    ~PrivateUser() {
        std::error_code ignored;
        std::filesystem::remove_all(root_, ignored);
    }

    const std::filesystem::path& root() const { return root_; }
    std::filesystem::path home() const { return root_ / "home"; }
    std::filesystem::path runtime() const { return root_ / "run"; }
    std::map<std::string, std::string> environment() const {
        return privateUserEnvironment(home(), runtime());
    }

  private:
    std::filesystem::path root_;
};

} // namespace havlorn::test
