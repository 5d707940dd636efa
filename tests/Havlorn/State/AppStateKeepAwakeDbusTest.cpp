// Keep awake from the state against logind played by python3-dbusmock on a
// private system bus: the idle-sleep inhibitor while an agent works, and
// lid-closed sleep through the helper, both the real havlorn-helper program
// on a temporary socket and the helper class in this process with a clock of
// the test's own (so a lost heartbeat takes moments, not 90 s).
#include "Havlorn/State/support/StateHarness.h"
#include "HavlornCore/support/HelperRoot.h"

#include "HavlornCore/keepawake/linux/LogindSleepAssertion.h"
#include "HavlornHelper/support/HelperTestSupport.h"
#include "HavlornHelper/support/InProcessHelper.h"

#include <gtest/gtest.h>

#include <csignal>

namespace havlorn {
namespace {

using test::MockLogindBus;
using test::StateHarness;

const std::string kLid = "sleep:handle-lid-switch";

AgentSession workingSession(const ProcessRecord& root) {
    AgentSession s;
    s.pid = root.identity.pid;
    s.startTime = root.identity.startTime;
    s.start = test::kHarnessStart - 60;
    s.agent = "Claude Code";
    s.project = "api";
    s.cpuPercent = 40;
    return s;
}

// Keep awake on, lid-closed sleep on, and one agent at work: the pass that
// sees it decides.
void agentAtWork(AppState& s, bool lidClosed) {
    s.updateKeepAwakeRules([&](KeepAwakeRules& r) {
        r.enabled = true;
        r.lidClosedOnBattery = lidClosed;
    });
    const auto agent = test::ownRecord(4200, "claude");
    s.setSessions({workingSession(agent)});
    s.updateSessions(test::sampleOf({agent}));
}

std::optional<std::string> helperText(AppState& s) { return s.lidHelper().lastMessage(); }

// The real program on the root's socket, allowing this test program.
class HelperProgram {
  public:
    explicit HelperProgram(const test::HelperRoot& root) : log_(root.root / "helper.log") {
        pid_ =
            test::spawnWith({HAVLORN_HELPER_PROGRAM, "--socket", root.socket().string(), "--allowed-client",
                             test::selfPath().string(), "--trusted-uid", std::to_string(::getuid())},
                            user_.environment(), nullptr, log_.string());
        started_ = pid_ > 0 && test::waitUntil([&] { return std::filesystem::exists(root.socket()); },
                                               std::chrono::seconds(60));
    }
    ~HelperProgram() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
    HelperProgram(const HelperProgram&) = delete;
    HelperProgram& operator=(const HelperProgram&) = delete;
    bool started() const { return started_; }
    std::string log() const { return test::fileText(log_); }

  private:
    std::filesystem::path log_;
    test::PrivateUser user_; // a service reads no caller's folders
    pid_t pid_ = -1;
    bool started_ = false;
};

TEST(AppStateKeepAwakeDbus, TheIdleInhibitorIsHeldWhileAnAgentWorksAndGoneAfterShutdown) {
    MockLogindBus bus;
    HAVLORN_REQUIRE_BUS(bus);
    StateHarness h;
    h.fakes.services().sleepAssertion = std::make_unique<LogindSleepAssertion>();
    h.fakes.sleepAssertion = nullptr;
    h.fakes.sampler->holdSamples = true;
    AppState& s = h.start();
    EXPECT_FALSE(bus.holds("idle:sleep"));

    agentAtWork(s, false);
    EXPECT_EQ(s.keepAwakeStatus().kind, KeepAwakeStatus::Kind::holding);
    ASSERT_TRUE(bus.waitFor("idle:sleep", true));
    const auto held = bus.inhibitors();
    ASSERT_EQ(held.size(), 1u);
    EXPECT_EQ(held[0].who, "Havlorn");
    EXPECT_EQ(held[0].mode, "block");
    EXPECT_NE(held[0].why.find("Claude Code"), std::string::npos) << held[0].why;

    h.state->shutdown();
    EXPECT_TRUE(bus.waitFor("idle:sleep", false));
}

TEST(AppStateKeepAwakeDbus, TheRealHelperDisablesLidSleepAndRestoresItAtQuit) {
    MockLogindBus bus;
    HAVLORN_REQUIRE_BUS(bus);
    ASSERT_TRUE(test::seatThisUser(bus));
    test::HelperRoot root(true);
    HelperProgram helper(root);
    ASSERT_TRUE(helper.started()) << helper.log();
    StateHarness h;
    h.fakes.services().lidOptions = root.lidOptions([t = h.fakes.time] { return t->now(); });
    h.fakes.sampler->holdSamples = true;
    AppState& s = h.start();
    EXPECT_EQ(s.helperInstall(), HelperInstallState::ready);

    agentAtWork(s, true);
    ASSERT_TRUE(bus.waitFor(kLid, true)) << helper.log();
    ASSERT_TRUE(h.until([&] { return helperText(s) == "Sleep disabled"; })) << helperText(s).value_or("");
    EXPECT_TRUE(s.lidHelper().requestedDisabled());
    // logind's own list says so, read off the GUI thread.
    ASSERT_TRUE(h.until([&] { return s.sleepDisabled(); }));

    // The heartbeats go out on the lid tick; the helper answers that sleep is still off.
    h.fakes.time->advance(AppState::lidTickPeriod * 7);
    ManualTimekeeper::settle();
    EXPECT_TRUE(s.lidHelper().requestedDisabled());
    EXPECT_FALSE(s.helperMessage()) << *s.helperMessage();

    // Quit asks for the restore and waits for the answer (at most 2 s).
    h.state->shutdown();
    EXPECT_FALSE(s.lidHelper().requestedDisabled());
    EXPECT_TRUE(bus.waitFor(kLid, false));
    // Turned off on request, before the connection dropped.
    const std::string log = helper.log();
    EXPECT_NE(log.find("release " + kLid + " inhibitor reason turnedOff"), std::string::npos) << log;
    EXPECT_EQ(log.find("reason connectionLost"), std::string::npos) << log;
}

TEST(AppStateKeepAwakeDbus, ARefusedHeartbeatLeavesThePolicyExpired) {
    MockLogindBus bus;
    HAVLORN_REQUIRE_BUS(bus);
    ASSERT_TRUE(test::seatThisUser(bus));
    test::HelperRoot root(true);
    test::InProcessHelper helper(root.socket(), test::selfPath());
    ASSERT_TRUE(
        test::waitUntil([&] { return helper.count("reason helperStart") == 1; }, std::chrono::seconds(60)));
    StateHarness h;
    h.fakes.services().lidOptions = root.lidOptions([t = h.fakes.time] { return t->now(); });
    h.fakes.sampler->holdSamples = true;
    AppState& s = h.start();

    agentAtWork(s, true);
    ASSERT_TRUE(bus.waitFor(kLid, true)) << helper.log();
    ASSERT_TRUE(h.until([&] { return helperText(s) == "Sleep disabled"; }));

    // No heartbeat for more than 90 s of the helper's time: it turns sleep back on.
    helper.advance(91);
    ASSERT_TRUE(
        test::waitUntil([&] { return helper.count("reason heartbeatLost") == 1; }, std::chrono::seconds(60)));
    EXPECT_TRUE(bus.waitFor(kLid, false));
    // The state's next heartbeat hears of it.
    h.fakes.time->advance(35);
    ASSERT_TRUE(h.until([&] { return s.helperMessage().has_value(); }));
    EXPECT_EQ(s.helperMessage(), "The helper turned sleep back on by itself.");
    EXPECT_FALSE(s.lidHelper().requestedDisabled());

    // The agent still works, yet the expired period is not started again.
    const int inhibits = helper.count("inhibit " + kLid);
    s.updateSessions(test::sampleOf({test::ownRecord(4200, "claude")}));
    h.fakes.time->advance(AppState::lidTickPeriod);
    ManualTimekeeper::settle();
    EXPECT_EQ(s.keepAwakeStatus().kind, KeepAwakeStatus::Kind::holding);
    EXPECT_FALSE(s.lidHelper().requestedDisabled());
    EXPECT_EQ(helper.count("inhibit " + kLid), inhibits) << helper.log();
    EXPECT_FALSE(bus.holds(kLid));
}

} // namespace
} // namespace havlorn
