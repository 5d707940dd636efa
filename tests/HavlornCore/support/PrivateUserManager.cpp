#include "HavlornCore/support/PrivateUserManager.h"

#include "common/TestTime.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <thread>

extern char** environ;

namespace fs = std::filesystem;

namespace havlorn::test {

namespace {

std::string run(const std::string& command) {
    std::string out;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[256];
        while (std::fgets(buffer, sizeof buffer, pipe))
            out += buffer;
        ::pclose(pipe);
    }
    while (!out.empty() && (out.back() == '\n' || out.back() == ' '))
        out.pop_back();
    return out;
}

} // namespace

PrivateUserManager::PrivateUserManager() {
    char pattern[] = "/tmp/havlorn-agents-XXXXXX";
    if (::mkdtemp(pattern) == nullptr) {
        unavailable_ = "no temporary home";
        return;
    }
    home_ = pattern;
    runtime_ = home_ / "run";
    units_ = home_ / ".config/systemd/user";
    fs::create_directories(runtime_);
    fs::permissions(runtime_, fs::perms::owner_all);
    fs::create_directories(units_);
    if (::geteuid() != 0 || !fs::exists("/lib/systemd/systemd")) {
        unavailable_ = "a private user manager needs root and /lib/systemd/systemd";
        return;
    }
    // A tmpfs over /run/systemd in the namespace: the manager must not see the host's.
    const std::string script = "mount -t tmpfs none /run/systemd && mkdir /run/systemd/system && HOME='" +
                               home_.string() + "' XDG_RUNTIME_DIR='" + runtime_.string() +
                               "' exec /lib/systemd/systemd --user";
    const char* argv[] = {"unshare", "-m", "sh", "-c", script.c_str(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, (home_ / "manager.log").c_str(), O_WRONLY | O_CREAT, 0600);
    const int rc = ::posix_spawnp(&manager_, "unshare", &actions, nullptr, const_cast<char**>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
        manager_ = 0;
        unavailable_ = "unshare could not be started";
        return;
    }
    waitUntil([&] { return fs::exists(runtime_ / "systemd/private"); }, std::chrono::seconds(60),
              std::chrono::milliseconds(50));
    if (!fs::exists(runtime_ / "systemd/private"))
        unavailable_ =
            "the user manager did not start: " + run("cat '" + (home_ / "manager.log").string() + "'");
}

PrivateUserManager::~PrivateUserManager() {
    if (manager_ > 0) {
        ::kill(manager_, SIGTERM);
        int status = 0;
        for (int i = 0; i < 100 && ::waitpid(manager_, &status, WNOHANG) == 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        if (::waitpid(manager_, &status, WNOHANG) == 0) {
            ::kill(manager_, SIGKILL);
            ::waitpid(manager_, &status, 0);
        }
    }
    std::error_code ignored;
    if (!home_.empty()) fs::remove_all(home_, ignored);
}

std::string PrivateUserManager::systemctl(const std::string& args) const {
    return run("XDG_RUNTIME_DIR='" + runtime_.string() + "' HOME='" + home_.string() + "' systemctl --user " +
               args + " 2>&1");
}

} // namespace havlorn::test
