// The launch-agent scanner against a real systemd user manager: a private
// `systemd --user` in its own mount namespace (root only), with a temporary
// home and runtime folder.
#include "HavlornCore/launchagents/LaunchAgentScanner.h"
#include "HavlornCore/support/ContinuousIntegration.h"
#include "HavlornCore/support/PrivateUserManager.h"
#include "HavlornCore/support/ScriptedUserManager.h"
#include "common/TestTime.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>

using namespace havlorn;
namespace fs = std::filesystem;

namespace {

// The fixture has the same name as the helper it owns, so the member must be written
// test::PrivateUserManager; the bare name means this class.
class PrivateUserManager : public ::testing::Test {
  protected:
    void SetUp() override {
        std::ofstream(manager_.units() / "havlorn-agent-test.service")
            << "[Service]\nExecStart=/bin/sleep 300\n";
        // The manager started before the unit was written.
        if (manager_.unavailable().empty()) manager_.systemctl("daemon-reload");
    }

    // False tells the test body to skip; the skip has to happen there because GTEST_SKIP returns
    // only from the function it stands in. Under CI the failure added first still makes the test
    // count as failed.
    bool requireManager() {
        if (manager_.unavailable().empty()) return true;
        if (::havlorn::test::underCI()) ADD_FAILURE() << manager_.unavailable();
        return false;
    }

    std::string systemctl(const std::string& args) const { return manager_.systemctl(args); }

    // Builds a new scanner for each call. The vendor and system autostart folders are left empty,
    // so the unit from SetUp is the only entry a scan can find.
    LaunchAgentScanner scanner() const {
        LaunchAgentScanner::Folders folders{manager_.units(), manager_.home() / ".config/autostart", {}, {}};
        return LaunchAgentScanner(
            folders,
            makeSystemLaunchControl(static_cast<std::uint32_t>(::getuid()), manager_.runtime().string()),
            manager_.home().string());
    }

    test::PrivateUserManager manager_;
};

TEST_F(PrivateUserManager, DisableStopsAndHidesTheUnitEnableStartsIt) {
    if (!requireManager()) GTEST_SKIP() << manager_.unavailable();
    systemctl("start havlorn-agent-test.service");
    const int mainPID = std::atoi(systemctl("show -p MainPID --value havlorn-agent-test.service").c_str());
    // atoi gives 0 for empty output, and kill(0, 0) below would ask about the test's own process
    // group, so a missing PID must end the test here.
    ASSERT_GT(mainPID, 0);

    auto items = scanner().scan();
    ASSERT_EQ(items.size(), 1u);
    EXPECT_TRUE(items[0].loaded);
    EXPECT_EQ(items[0].program, "/bin/sleep");

    scanner().disable(items[0]);
    EXPECT_EQ(systemctl("show -p LoadState --value havlorn-agent-test.service"), "not-found");
    // Signal 0 only asks whether the process exists; a nonzero result means it is gone.
    EXPECT_NE(::kill(mainPID, 0), 0) << "the unit's process still runs";
    items = scanner().scan();
    ASSERT_EQ(items.size(), 1u);
    EXPECT_TRUE(items[0].isDisabledByHavlorn);
    EXPECT_FALSE(items[0].loaded);

    scanner().enable(items[0]);
    std::string state;
    // The unit may still be starting when enable returns, so the state is polled. The wait's
    // result is not used: the last state read is compared below, which shows it on failure.
    test::waitUntil(
        [&] {
            state = systemctl("show -p ActiveState --value havlorn-agent-test.service");
            return state == "active";
        },
        std::chrono::seconds(30), std::chrono::milliseconds(50));
    EXPECT_EQ(state, "active");
    EXPECT_TRUE(scanner().scan().at(0).loaded);
}

// A manager that takes 1.5 s for each of the two questions is slow, not
// gone: its running unit must not read as not loaded.
TEST(SystemLaunchControl, ASlowManagerStillAnswersLoaded) {
    const test::ScriptedUserManager manager(1, 1500);
    if (!manager.problem.empty()) HAVLORN_SKIP_OR_FAIL(manager.problem);
    auto control =
        makeSystemLaunchControl(static_cast<std::uint32_t>(::getuid()), manager.runtimeDirectory().string());
    EXPECT_TRUE(control->isLoaded("svc0.service"));
}

// The runtime folder does not exist, so there is no manager to reach. All four calls must report
// that as false; an exception would fail the test.
TEST(SystemLaunchControl, NoManagerIsAFailureNotAHang) {
    auto control = makeSystemLaunchControl(static_cast<std::uint32_t>(::getuid()), "/nonexistent-runtime");
    EXPECT_FALSE(control->isLoaded("x.service"));
    EXPECT_FALSE(control->bootout("x.service"));
    EXPECT_FALSE(control->reload());
    EXPECT_FALSE(control->bootstrap("/x/x.service"));
}

} // namespace
