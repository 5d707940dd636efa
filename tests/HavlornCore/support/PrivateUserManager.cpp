#include "HavlornCore/support/PrivateUserManager.h"

#include "common/PrivateUser.h"
#include "common/TestTime.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <thread>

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

// The mount points of the cgroup hierarchies that systemd keeps its units in:
// the unified one (cgroup2) and, on a hybrid layout, the named "systemd" one.
std::vector<fs::path> unitHierarchies() {
    std::vector<fs::path> found;
    std::ifstream mounts("/proc/self/mountinfo");
    for (std::string line; std::getline(mounts, line);) {
        // ID PARENT DEV ROOT MOUNTPOINT OPTIONS [TAGS…] - TYPE SOURCE SUPEROPTIONS
        const auto dash = line.find(" - ");
        if (dash == std::string::npos) continue;
        std::istringstream head(line.substr(0, dash)), tail(line.substr(dash + 3));
        std::string id, parent, device, root, mountPoint, type, source, options;
        head >> id >> parent >> device >> root >> mountPoint;
        tail >> type >> source >> options;
        if (type == "cgroup2" ||
            (type == "cgroup" && ("," + options + ",").find(",name=systemd,") != std::string::npos))
            found.emplace_back(mountPoint);
    }
    return found;
}

// Every cgroup below `folder` (itself included), deepest first.
std::vector<fs::path> cgroupsDeepestFirst(const fs::path& folder) {
    std::vector<fs::path> out;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        if (it->is_directory(ec) && !it->is_symlink(ec)) out.push_back(it->path());
    std::sort(out.begin(), out.end(),
              [](const fs::path& a, const fs::path& b) { return a.string().size() > b.string().size(); });
    out.push_back(folder);
    return out;
}

std::vector<pid_t> processesIn(const fs::path& folder) {
    std::vector<pid_t> pids;
    for (const auto& group : cgroupsDeepestFirst(folder)) {
        std::ifstream procs(group / "cgroup.procs");
        for (pid_t pid = 0; procs >> pid;)
            pids.push_back(pid);
    }
    return pids;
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
    // Its units, settings and bus are this home's alone, whatever the caller set.
    environment_ = privateUserEnvironment(home_, runtime_);
    environment_["DBUS_SESSION_BUS_ADDRESS"] = "unix:path=" + (runtime_ / "bus").string();
    if (::geteuid() != 0 || !fs::exists("/lib/systemd/systemd")) {
        unavailable_ = "a private user manager needs root and /lib/systemd/systemd";
        return;
    }
    // A cgroup of its own in each hierarchy systemd uses. A user manager takes
    // the cgroup it starts in for its root and makes app.slice and the units'
    // cgroups below it; started from the root cgroup, managers running side
    // by side (the tests run in parallel) would share those, and one stopping
    // its units would kill another's.
    std::string moves;
    const std::string name = "havlorn-usermgr-" + home_.filename().string();
    for (const auto& hierarchy : unitHierarchies()) {
        std::error_code ec;
        if (!fs::create_directory(hierarchy / name, ec)) {
            unavailable_ =
                "no cgroup of its own for the user manager in " + hierarchy.string() + ": " + ec.message();
            return;
        }
        cgroups_.push_back(hierarchy / name);
        moves += "echo $$ > '" + (hierarchy / name / "cgroup.procs").string() + "' && ";
    }
    // A tmpfs over /run/systemd in the namespace: the manager must not see the host's.
    const std::string script = moves + "mount -t tmpfs none /run/systemd && mkdir /run/systemd/system && "
                                       "exec /lib/systemd/systemd --user";
    const char* argv[] = {"unshare", "-m", "sh", "-c", script.c_str(), nullptr};
    ExecEnvironment environment(environment_);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, (home_ / "manager.log").c_str(), O_WRONLY | O_CREAT, 0600);
    const int rc =
        ::posix_spawnp(&manager_, "unshare", &actions, nullptr, const_cast<char**>(argv), environment.get());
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
        // It stops its units first; eighty of them take a while on a busy machine.
        ::kill(manager_, SIGTERM);
        int status = 0;
        if (!waitUntil([&] { return ::waitpid(manager_, &status, WNOHANG) == manager_; },
                       std::chrono::seconds(60), std::chrono::milliseconds(20))) {
            ::kill(manager_, SIGKILL);
            ::waitpid(manager_, &status, 0);
        }
    }
    // Nothing it started outlives the test, and its cgroups go.
    for (const auto& group : cgroups_) {
        waitUntil(
            [&] {
                const auto left = processesIn(group);
                for (const pid_t pid : left)
                    ::kill(pid, SIGKILL);
                return left.empty();
            },
            std::chrono::seconds(30), std::chrono::milliseconds(20));
        for (const auto& folder : cgroupsDeepestFirst(group))
            ::rmdir(folder.c_str());
    }
    std::error_code ignored;
    if (!home_.empty()) fs::remove_all(home_, ignored);
}

std::string PrivateUserManager::systemctl(const std::string& args) const {
    std::string command = "env";
    for (const auto& [name, value] : environment_)
        command += " " + name + "='" + value + "'";
    return run(command + " systemctl --user " + args + " 2>&1");
}

} // namespace havlorn::test
