// LaunchJobs against a real systemd user manager: a private `systemd --user`
// in its own mount namespace (root only), with a temporary home and runtime
// folder, and units started through systemctl --user; then against scripted
// managers that answer slowly, partly or not at all.
#include "HavlornCore/sessions/LaunchJobs.h"
#include "HavlornCore/support/ContinuousIntegration.h"
#include "HavlornCore/support/ScriptedUserManager.h"
#include "common/TestTime.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>

extern char** environ;

using namespace havlorn;
namespace fs = std::filesystem;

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

class UserManager : public ::testing::Test {
  protected:
    void SetUp() override {
        char pattern[] = "/tmp/havlorn-usermgr-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        home_ = pattern;
        runtime_ = home_ / "run";
        fs::create_directories(runtime_);
        fs::permissions(runtime_, fs::perms::owner_all);
        fs::create_directories(home_ / ".config/systemd/user");
        std::ofstream(home_ / ".config/systemd/user/havlorn-test-sleeper.service")
            << "[Service]\nExecStart=/bin/sleep 300\n";
        std::ofstream(home_ / ".config/systemd/user/havlorn-test-oneshot.service")
            << "[Service]\nType=oneshot\nRemainAfterExit=yes\nExecStart=/bin/true\n";
        std::ofstream(home_ / ".config/systemd/user/havlorn-test-many@.service")
            << "[Service]\nExecStart=/bin/sleep 300\n";

        if (::geteuid() != 0 || !fs::exists("/lib/systemd/systemd")) {
            unavailable_ = "a private user manager needs root and /lib/systemd/systemd";
            return;
        }
        const std::string script = "mount -t tmpfs none /run/systemd && mkdir /run/systemd/system && HOME='" +
                                   home_.string() + "' XDG_RUNTIME_DIR='" + runtime_.string() +
                                   "' exec /lib/systemd/systemd --user";
        const char* argv[] = {"unshare", "-m", "sh", "-c", script.c_str(), nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, (home_ / "manager.log").c_str(), O_WRONLY | O_CREAT,
                                         0600);
        const int rc =
            ::posix_spawnp(&manager_, "unshare", &actions, nullptr, const_cast<char**>(argv), environ);
        posix_spawn_file_actions_destroy(&actions);
        if (rc != 0) {
            manager_ = 0;
            unavailable_ = "unshare could not be started";
            return;
        }
        test::waitUntil(
            [&] {
                int status = 0;
                if (::waitpid(manager_, &status, WNOHANG) == manager_) manager_ = 0;
                return manager_ == 0 || fs::exists(runtime_ / "systemd/private");
            },
            std::chrono::seconds(60), std::chrono::milliseconds(50));
        if (!fs::exists(runtime_ / "systemd/private"))
            unavailable_ =
                "the user manager did not start: " + run("cat '" + (home_ / "manager.log").string() + "'");
    }

    void TearDown() override {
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
        fs::remove_all(home_);
    }

    bool requireManager() {
        if (unavailable_.empty()) return true;
        if (::havlorn::test::underCI()) ADD_FAILURE() << unavailable_;
        return false;
    }

    std::string systemctl(const std::string& args) const {
        return run("XDG_RUNTIME_DIR='" + runtime_.string() + "' HOME='" + home_.string() +
                   "' systemctl --user " + args + " 2>&1");
    }

    fs::path home_, runtime_;
    pid_t manager_ = 0;
    std::string unavailable_;
};

} // namespace

TEST_F(UserManager, RunningServicesMainPIDs) {
    if (!requireManager()) GTEST_SKIP() << unavailable_;
    const auto uid = static_cast<std::uint32_t>(::getuid());
    EXPECT_EQ(LaunchJobs::runningPIDs(uid, runtime_.string()), LaunchJobs::JobPIDs{})
        << "nothing started yet";

    systemctl("start havlorn-test-sleeper.service havlorn-test-oneshot.service");
    const std::string mainPID = systemctl("show -p MainPID --value havlorn-test-sleeper.service");
    ASSERT_GT(std::atoi(mainPID.c_str()), 0) << mainPID;

    auto jobs = LaunchJobs::runningPIDs(uid, runtime_.string());
    EXPECT_TRUE(jobs.complete);
    EXPECT_EQ(jobs.pids,
              std::set<std::int32_t>{std::atoi(mainPID.c_str())}); // the exited one-shot has no main pid

    // The same through the runtime folder of the environment.
    const char* saved = std::getenv("XDG_RUNTIME_DIR");
    const std::string savedValue = saved ? saved : "";
    ::setenv("XDG_RUNTIME_DIR", runtime_.c_str(), 1);
    EXPECT_EQ(LaunchJobs::runningPIDs(uid), jobs);
    if (saved)
        ::setenv("XDG_RUNTIME_DIR", savedValue.c_str(), 1);
    else
        ::unsetenv("XDG_RUNTIME_DIR");

    systemctl("stop havlorn-test-sleeper.service");
    EXPECT_EQ(LaunchJobs::runningPIDs(uid, runtime_.string()), LaunchJobs::JobPIDs{});

    // A socket owned by another user is not trusted to speak for this one.
    EXPECT_EQ(LaunchJobs::runningPIDs(uid + 1, runtime_.string()), LaunchJobs::JobPIDs{});
}

// A busy desktop: eighty services, every main pid in one answer.
TEST_F(UserManager, EightyServicesInOneAnswer) {
    if (!requireManager()) GTEST_SKIP() << unavailable_;
    std::string units;
    for (int i = 0; i < 80; ++i)
        units += " havlorn-test-many@" + std::to_string(i) + ".service";
    systemctl("start" + units);
    // On a busy machine a start may still be under way when systemctl returns,
    // and now and then one of eighty fails; what is tested here is the answer
    // about running services, so a failed one is started again (its result is
    // kept for the message).
    std::set<std::int32_t> expected;
    std::string failures;
    const auto allStarted = [&] {
        expected.clear();
        std::istringstream lines(systemctl("show -p MainPID --value" + units));
        for (std::string line; std::getline(lines, line);)
            if (std::atoi(line.c_str()) > 0) expected.insert(std::atoi(line.c_str()));
        if (expected.size() == 80u) return true;
        const std::string failed =
            systemctl("list-units --state=failed --plain --no-legend 'havlorn-test-many@*'");
        if (!failed.empty()) {
            std::istringstream rows(failed);
            for (std::string unit; rows >> unit;) {
                if (unit.find("havlorn-test-many@") != 0) continue;
                failures += unit + ": " + systemctl("show -p Result,ExecMainCode,ExecMainStatus " + unit);
                std::getline(rows, unit);
            }
            systemctl("reset-failed" + units);
            systemctl("start" + units);
        }
        return false;
    };
    ASSERT_TRUE(test::waitUntil(allStarted, std::chrono::seconds(60), std::chrono::milliseconds(200)))
        << expected.size() << " of 80 started\n"
        << systemctl("list-units --all --no-pager 'havlorn-test-many@*'") << "\nfailed on the way:\n"
        << failures;
    if (!failures.empty()) std::cerr << "started again after failing:\n" << failures;

    const auto jobs = LaunchJobs::runningPIDs(static_cast<std::uint32_t>(::getuid()), runtime_.string());
    EXPECT_TRUE(jobs.complete);
    EXPECT_EQ(jobs.pids, expected);
    systemctl("stop" + units);
}

// Eighty services whose main pids each take 100 ms to come: asked one after
// the other they would need 8 s, four times the limit.
TEST(ScriptedUserManagers, SlowAnswersToManyServicesFitTheLimit) {
    const test::ScriptedUserManager manager(80, 100);
    if (!manager.problem.empty()) HAVLORN_SKIP_OR_FAIL(manager.problem);
    const auto jobs =
        LaunchJobs::runningPIDs(static_cast<std::uint32_t>(::getuid()), manager.runtimeDirectory().string());
    EXPECT_TRUE(jobs.complete);
    std::set<std::int32_t> expected;
    for (int i = 0; i < 80; ++i)
        expected.insert(7000 + i);
    EXPECT_EQ(jobs.pids, expected);
}

// A service that never says its main pid leaves the list open: the others
// are known jobs, but what runs below the manager is not known.
TEST(ScriptedUserManagers, AServiceThatNeverAnswersLeavesTheListIncomplete) {
    const test::ScriptedUserManager manager(5, 0, {2});
    if (!manager.problem.empty()) HAVLORN_SKIP_OR_FAIL(manager.problem);
    const auto jobs =
        LaunchJobs::runningPIDs(static_cast<std::uint32_t>(::getuid()), manager.runtimeDirectory().string());
    EXPECT_FALSE(jobs.complete);
    EXPECT_EQ(jobs.pids, (std::set<std::int32_t>{7000, 7001, 7003, 7004}));
}

TEST(UserManagerPeers, SilentPeerGivesAnIncompleteAnswerWithinTheLimit) {
    char pattern[] = "/tmp/havlorn-silent-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    const fs::path dir = pattern;
    fs::create_directories(dir / "systemd");
    // Accepts connections (the kernel's backlog) but never says a word.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string path = (dir / "systemd/private").string();
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(fd, 4), 0);
    EXPECT_EQ(LaunchJobs::runningPIDs(static_cast<std::uint32_t>(::getuid()), dir.string()),
              LaunchJobs::JobPIDs::unknown());
    ::close(fd);
    fs::remove_all(dir);
}
