// The launch-agent scanner against a real systemd user manager: a private
// `systemd --user` in its own mount namespace (root only), with a temporary
// home and runtime folder.
#include "HavlornCore/launchagents/LaunchAgentScanner.h"
#include "HavlornCore/support/ContinuousIntegration.h"
#include "common/TestTime.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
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

class PrivateUserManager : public ::testing::Test {
  protected:
    void SetUp() override {
        char pattern[] = "/tmp/havlorn-agents-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        home_ = pattern;
        runtime_ = home_ / "run";
        units_ = home_ / ".config/systemd/user";
        fs::create_directories(runtime_);
        fs::permissions(runtime_, fs::perms::owner_all);
        fs::create_directories(units_);
        std::ofstream(units_ / "havlorn-agent-test.service") << "[Service]\nExecStart=/bin/sleep 300\n";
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
        test::waitUntil([&] { return fs::exists(runtime_ / "systemd/private"); }, std::chrono::seconds(60),
                        std::chrono::milliseconds(50));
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

    LaunchAgentScanner scanner() const {
        LaunchAgentScanner::Folders folders{units_, home_ / ".config/autostart", {}, {}};
        return LaunchAgentScanner(
            folders, makeSystemLaunchControl(static_cast<std::uint32_t>(::getuid()), runtime_.string()),
            home_.string());
    }

    fs::path home_, runtime_, units_;
    pid_t manager_ = 0;
    std::string unavailable_;
};

TEST_F(PrivateUserManager, DisableStopsAndHidesTheUnitEnableStartsIt) {
    if (!requireManager()) GTEST_SKIP() << unavailable_;
    systemctl("start havlorn-agent-test.service");
    const int mainPID = std::atoi(systemctl("show -p MainPID --value havlorn-agent-test.service").c_str());
    ASSERT_GT(mainPID, 0);

    auto items = scanner().scan();
    ASSERT_EQ(items.size(), 1u);
    EXPECT_TRUE(items[0].loaded);
    EXPECT_EQ(items[0].program, "/bin/sleep");

    scanner().disable(items[0]);
    EXPECT_EQ(systemctl("show -p LoadState --value havlorn-agent-test.service"), "not-found");
    EXPECT_NE(::kill(mainPID, 0), 0) << "the unit's process still runs";
    items = scanner().scan();
    ASSERT_EQ(items.size(), 1u);
    EXPECT_TRUE(items[0].isDisabledByHavlorn);
    EXPECT_FALSE(items[0].loaded);

    scanner().enable(items[0]);
    std::string state;
    test::waitUntil(
        [&] {
            state = systemctl("show -p ActiveState --value havlorn-agent-test.service");
            return state == "active";
        },
        std::chrono::seconds(30), std::chrono::milliseconds(50));
    EXPECT_EQ(state, "active");
    EXPECT_TRUE(scanner().scan().at(0).loaded);
}

TEST(SystemLaunchControl, NoManagerIsAFailureNotAHang) {
    auto control = makeSystemLaunchControl(static_cast<std::uint32_t>(::getuid()), "/nonexistent-runtime");
    EXPECT_FALSE(control->isLoaded("x.service"));
    EXPECT_FALSE(control->bootout("x.service"));
    EXPECT_FALSE(control->reload());
    EXPECT_FALSE(control->bootstrap("/x/x.service"));
}

} // namespace
