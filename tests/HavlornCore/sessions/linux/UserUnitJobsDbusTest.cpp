// LaunchJobs against a real systemd user manager: a private `systemd --user`
// (root only, see PrivateUserManager) and units started through
// systemctl --user; then against scripted managers that answer slowly,
// partly or not at all.
#include "HavlornCore/sessions/LaunchJobs.h"
#include "HavlornCore/support/ContinuousIntegration.h"
#include "HavlornCore/support/PrivateUserManager.h"
#include "HavlornCore/support/ScriptedUserManager.h"
#include "common/TestTime.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

using namespace havlorn;
namespace fs = std::filesystem;

namespace {

class UserManager : public ::testing::Test {
  protected:
    void SetUp() override {
        std::ofstream(manager_.units() / "havlorn-test-sleeper.service")
            << "[Service]\nExecStart=/bin/sleep 300\n";
        std::ofstream(manager_.units() / "havlorn-test-oneshot.service")
            << "[Service]\nType=oneshot\nRemainAfterExit=yes\nExecStart=/bin/true\n";
        std::ofstream(manager_.units() / "havlorn-test-many@.service")
            << "[Service]\nExecStart=/bin/sleep 300\n";
        // The manager started before the units were written.
        if (manager_.unavailable().empty()) manager_.systemctl("daemon-reload");
    }

    bool requireManager() {
        if (manager_.unavailable().empty()) return true;
        if (::havlorn::test::underCI()) ADD_FAILURE() << manager_.unavailable();
        return false;
    }

    std::string systemctl(const std::string& args) const { return manager_.systemctl(args); }

    test::PrivateUserManager manager_;
};

} // namespace

TEST_F(UserManager, RunningServicesMainPIDs) {
    if (!requireManager()) GTEST_SKIP() << manager_.unavailable();
    const auto uid = static_cast<std::uint32_t>(::getuid());
    EXPECT_EQ(LaunchJobs::runningPIDs(uid, manager_.runtime().string()), LaunchJobs::JobPIDs{})
        << "nothing started yet";

    systemctl("start havlorn-test-sleeper.service havlorn-test-oneshot.service");
    const std::string mainPID = systemctl("show -p MainPID --value havlorn-test-sleeper.service");
    ASSERT_GT(std::atoi(mainPID.c_str()), 0) << systemctl("status havlorn-test-sleeper.service");

    auto jobs = LaunchJobs::runningPIDs(uid, manager_.runtime().string());
    EXPECT_TRUE(jobs.complete);
    EXPECT_EQ(jobs.pids,
              std::set<std::int32_t>{std::atoi(mainPID.c_str())}); // the exited one-shot has no main pid

    // The same through the runtime folder of the environment.
    const char* saved = std::getenv("XDG_RUNTIME_DIR");
    const std::string savedValue = saved ? saved : "";
    ::setenv("XDG_RUNTIME_DIR", manager_.runtime().c_str(), 1);
    EXPECT_EQ(LaunchJobs::runningPIDs(uid), jobs);
    if (saved)
        ::setenv("XDG_RUNTIME_DIR", savedValue.c_str(), 1);
    else
        ::unsetenv("XDG_RUNTIME_DIR");

    systemctl("stop havlorn-test-sleeper.service");
    EXPECT_EQ(LaunchJobs::runningPIDs(uid, manager_.runtime().string()), LaunchJobs::JobPIDs{});

    // A socket owned by another user is not trusted to speak for this one.
    EXPECT_EQ(LaunchJobs::runningPIDs(uid + 1, manager_.runtime().string()), LaunchJobs::JobPIDs{});
}

// A busy desktop: eighty services, every main pid in one answer.
TEST_F(UserManager, EightyServicesInOneAnswer) {
    if (!requireManager()) GTEST_SKIP() << manager_.unavailable();
    std::string units;
    for (int i = 0; i < 80; ++i)
        units += " havlorn-test-many@" + std::to_string(i) + ".service";
    // systemctl returns once every start job is done: each has its main pid.
    systemctl("start" + units);
    std::set<std::int32_t> expected;
    std::istringstream lines(systemctl("show -p MainPID --value" + units));
    for (std::string line; std::getline(lines, line);)
        if (std::atoi(line.c_str()) > 0) expected.insert(std::atoi(line.c_str()));
    ASSERT_EQ(expected.size(), 80u) << systemctl("list-units --all --no-pager 'havlorn-test-many@*'");

    const auto jobs =
        LaunchJobs::runningPIDs(static_cast<std::uint32_t>(::getuid()), manager_.runtime().string());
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
