// The idle-sleep assertion and the sleep-disabled flag against logind played
// by python3-dbusmock on a private bus.
#include "HavlornCore/keepawake/LogindInhibitors.h"
#include "HavlornCore/keepawake/MockLogindBus.h"
#include "HavlornCore/keepawake/linux/LogindSleepAssertion.h"

#include <gtest/gtest.h>

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

using namespace havlorn;
using havlorn::test::MockLogindBus;

TEST(LogindSleepAssertion, HoldsRenamesAndReleases) {
    // Declared before the assertion, so it is destroyed after it: the hold is dropped while the
    // bus is still there.
    MockLogindBus bus;
    HAVLORN_REQUIRE_BUS(bus);
    LogindSleepAssertion assertion;
    ASSERT_TRUE(assertion.hold("Havlorn: keeping awake while Codex works")) << assertion.lastError();
    auto list = bus.inhibitors();
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].what, "idle:sleep");
    EXPECT_EQ(list[0].who, "Havlorn");
    EXPECT_EQ(list[0].why, "Havlorn: keeping awake while Codex works");
    EXPECT_EQ(list[0].mode, "block");

    ASSERT_TRUE(assertion.hold("Havlorn: keeping awake while Codex works"));
    EXPECT_EQ(bus.inhibitors().size(), 1u); // same name: no second inhibitor
    // An inhibitor's reason is fixed when it is taken, so a rename means taking a new one and
    // closing the old. The list must end with one entry carrying the new text.
    ASSERT_TRUE(assertion.hold("Havlorn: keeping awake while Codex and Cursor work"));
    ASSERT_TRUE(bus.waitFor("idle:sleep", true));
    list = bus.inhibitors();
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].why, "Havlorn: keeping awake while Codex and Cursor work");

    assertion.release();
    EXPECT_FALSE(assertion.isHeld());
    // Releasing closes a descriptor, and logind notices that on its own side a little later. The
    // test therefore waits for the entry to go and does not look just once.
    EXPECT_TRUE(bus.waitFor("idle:sleep", false));
}

TEST(LogindSleepAssertion, KilledHolderAndSpawnedChildDoNotKeepIt) {
    MockLogindBus bus;
    HAVLORN_REQUIRE_BUS(bus);
    // A holder killed with SIGKILL lets go.
    int ready[2];
    // The pipe carries one byte from the child after its attempt to hold, so the parent does not
    // look at the bus too early.
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t holder = ::fork();
    if (holder == 0) {
        // Created after the fork, so the inhibitor's descriptor exists in the child alone. A copy
        // in the parent would keep the inhibitor alive after the kill.
        LogindSleepAssertion assertion;
        const char ok = assertion.hold("held by a child") ? 'y' : 'n';
        [[maybe_unused]] auto n = ::write(ready[1], &ok, 1);
        ::pause();
        ::_exit(0);
    }
    char answer = 0;
    ASSERT_EQ(::read(ready[0], &answer, 1), 1);
    EXPECT_EQ(answer, 'y');
    EXPECT_TRUE(bus.holds("idle:sleep"));
    ::kill(holder, SIGKILL);
    ::waitpid(holder, nullptr, 0);
    // SIGKILL allows no destructor to run. The inhibitor goes because the kernel closes the dead
    // process's descriptors.
    EXPECT_TRUE(bus.waitFor("idle:sleep", false));

    // A program started while the assertion is held does not inherit it.
    LogindSleepAssertion assertion;
    ASSERT_TRUE(assertion.hold("held while a child runs"));
    // fork copies the descriptor, and close-on-exec has to drop that copy when sleep starts.
    // Otherwise the inhibitor would last as long as the child, whatever the parent releases.
    const pid_t child = ::fork();
    if (child == 0) {
        ::execl("/bin/sleep", "sleep", "30", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    assertion.release();
    EXPECT_TRUE(bus.waitFor("idle:sleep", false));
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
}

TEST(LogindInhibitors, SleepDisabledFlagNeedsABlockOnSleepAndLid) {
    MockLogindBus bus;
    HAVLORN_REQUIRE_BUS(bus);
    EXPECT_FALSE(LogindInhibitors::systemSleepDisabled());
    std::string error;
    // Covers both sleep and the lid but merely delays them, so it must not set the flag.
    auto delay = LogindInhibitors::inhibit("sleep:handle-lid-switch", "x", "y", "delay", &error);
    ASSERT_TRUE(delay) << error;
    // A real block, but without the lid. Together with the delay above every part is present, yet
    // the flag stays false because one inhibitor has to meet all the conditions.
    auto idle = LogindInhibitors::inhibit("idle:sleep", "x", "y", "block", &error);
    ASSERT_TRUE(idle) << error;
    EXPECT_FALSE(LogindInhibitors::systemSleepDisabled());
    // The first to block both. Its parts are in the opposite order from the delay's, so the match
    // cannot depend on how the list is written.
    auto lid = LogindInhibitors::inhibit("handle-lid-switch:sleep", "x", "y", "block", &error);
    ASSERT_TRUE(lid) << error;
    EXPECT_TRUE(LogindInhibitors::systemSleepDisabled());
    // The caller owns the returned descriptors, and each inhibitor lasts until its descriptor is
    // closed.
    for (int fd : {*delay, *idle, *lid})
        ::close(fd);
}

TEST(LogindInhibitors, NoLogindOnTheBus) {
    // Starts the bus without the logind mock, so calls reach a bus on which the service has no
    // owner.
    MockLogindBus bus(false);
    HAVLORN_REQUIRE_BUS(bus);
    std::string error;
    EXPECT_FALSE(LogindInhibitors::inhibit("idle:sleep", "Havlorn", "x", "block", &error));
    EXPECT_FALSE(error.empty());
    // A failed query gives no list at all, which differs from an empty one. The flag below
    // nevertheless reads as false when logind cannot be asked.
    EXPECT_FALSE(LogindInhibitors::list());
    EXPECT_FALSE(LogindInhibitors::systemSleepDisabled());
    LogindSleepAssertion assertion;
    EXPECT_FALSE(assertion.hold("x"));
    EXPECT_FALSE(assertion.isHeld());
}
