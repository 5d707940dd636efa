// The helper class in this process, on its own thread, against logind played
// by python3-dbusmock, over a real Unix socket, with the application's real
// client. The clock is injected and the tick runs every 20 ms, so the revert
// paths that take minutes (heartbeat loss, maximum duration, idle exit) take
// moments.
#include "HavlornCore/keepawake/MockLogindBus.h"
#include "HavlornCore/system/SystemCommandRunner.h"
#include "HavlornHelper/support/HelperTestSupport.h"
#include "HavlornHelper/support/InProcessHelper.h"
#include "HavlornLogic/support/TempDir.h"
#include "common/TestTime.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace havlorn;
using havlorn::test::InProcessHelper;
using havlorn::test::MockLogindBus;
namespace fs = std::filesystem;

namespace {

// Two logind inhibitor locks in one colon-separated string: "sleep" holds off suspend,
// "handle-lid-switch" holds off logind's own reaction to the lid. The mock is asked for exactly
// this text, so it must match what the helper requests.
const std::string kLid = "sleep:handle-lid-switch";

// Members are initialised in order of declaration: socket is built from dir, so dir has to stay
// above it.
struct Fixture {
    test::TempDir dir;
    fs::path socket = dir / "helper.sock";
    SystemCommandRunner runner;
    // The trusted uid is the user running the test, so no root is needed to own the socket and its
    // folder.
    LidSleepHelperOptions options() const {
        LidSleepHelperOptions o;
        o.socketPath = socket;
        o.socketDirectory = dir.path();
        o.trustedUid = ::getuid();
        return o;
    }
};

// Records both callbacks in one list, so a test can check their order as well as their number. The
// callbacks capture this, so the object must stay where it is once attached.
struct Events {
    std::vector<std::string> list;
    void attach(LidSleepHelper& client) {
        client.onChange = [this] { list.push_back("change"); };
        client.onRefused = [this](const std::string& text) { list.push_back("refused: " + text); };
    }
};

} // namespace

// Walks through one whole period: start-up restore, disable, repeated disable, heartbeats and
// restore. Each step is checked from three sides: the client's callbacks, a second connection that
// asks for the status, and the inhibitors logind holds.
TEST(HelperDbusTest, DisableHeartbeatRestore) {
    MockLogindBus bus;
    HAVLORN_REQUIRE_BUS(bus);
    ASSERT_TRUE(test::seatThisUser(bus));
    Fixture f;
    InProcessHelper helper(f.socket, test::selfPath());
    ASSERT_TRUE(helper.waitForLog("release sleep:handle-lid-switch inhibitor reason helperStart"));
    // Position 0 means that this is the very first thing logged, before any client has connected.
    EXPECT_EQ(helper.log().find("helper started, turning sleep back on"), 0u);

    // A separate connection, because the client closes its own after the restore and the status is
    // still asked for after that.
    test::RawConnection raw(f.socket);
    LidSleepHelper client(f.runner, f.options());
    Events events;
    events.attach(client);
    client.setSleepDisabled(true, 14400);
    ASSERT_TRUE(test::pump(client, [&] { return !events.list.empty(); }));
    EXPECT_EQ(events.list, std::vector<std::string>{"change"});
    const auto status = [&] {
        auto reply = raw.ask(HelperWire::Status{});
        EXPECT_TRUE(reply && std::holds_alternative<HelperWire::StatusReply>(*reply));
        return reply ? std::get<HelperWire::StatusReply>(*reply) : HelperWire::StatusReply{};
    };
    auto disabled = status();
    EXPECT_TRUE(disabled.sleepDisabled);
    // The full 14400 s remain because the helper's injected clock has not been advanced since the
    // disable.
    EXPECT_EQ(disabled.secondsLeft, 14400);
    EXPECT_EQ(disabled.version, 1);
    EXPECT_EQ(client.lastMessage(), "Sleep disabled");
    EXPECT_TRUE(bus.waitFor(kLid, true));
    EXPECT_TRUE(LidSleepHelper::systemSleepDisabled());
    const auto held = bus.inhibitors();
    ASSERT_EQ(held.size(), 1u);
    EXPECT_EQ(held[0].who, "Havlorn");
    EXPECT_EQ(held[0].mode, "block");

    // A second disable only refreshes; heartbeats keep it past the timeout.
    client.setSleepDisabled(true, 14400);
    // The repeated disable also reports a change, so the second event shows that its answer has
    // arrived.
    ASSERT_TRUE(test::pump(client, [&] { return events.list.size() == 2; }));
    EXPECT_EQ(client.lastMessage(), "Sleep already disabled");
    // Four rounds of 30 s take the helper's clock to 120 s, past the 90 s heartbeat limit, though
    // no single gap reaches it. The client has its own time, passed to tick: 31, 62, 93 and 124 s
    // ahead, so a heartbeat falls due in each round.
    for (int i = 0; i < 4; ++i) {
        helper.advance(30);
        client.tick(Timestamp::now() + 31.0 * (i + 1));
        ASSERT_TRUE(helper.settle());
        // The condition is never true, so this pumps for the whole 60 ms to let the heartbeat's
        // answer in. Its result says nothing and is not checked.
        test::pump(
            client, [] { return false; }, std::chrono::milliseconds(60));
    }
    EXPECT_TRUE(bus.holds(kLid));
    EXPECT_TRUE(client.requestedDisabled());

    client.setSleepDisabled(false, 0);
    // The client drops its connection once the restore is answered, so a negative descriptor marks
    // the end of the exchange.
    ASSERT_TRUE(test::pump(client, [&] { return client.fd() < 0; }));
    EXPECT_EQ(client.lastMessage(), "Sleep on");
    EXPECT_TRUE(bus.waitFor(kLid, false));
    EXPECT_TRUE(helper.waitForLog("reason turnedOff"));
    auto on = status();
    EXPECT_FALSE(on.sleepDisabled);
    EXPECT_EQ(on.secondsLeft, 0);
    EXPECT_EQ(on.version, 1);
}

// The connection stays open but the client is never ticked while the helper's clock moves, so
// silence alone ends the period. The reason logged must be heartbeatLost, not connectionLost.
TEST(HelperDbusTest, HeartbeatLossThenTheClientHearsOfIt) {
    MockLogindBus bus;
    HAVLORN_REQUIRE_BUS(bus);
    ASSERT_TRUE(test::seatThisUser(bus));
    Fixture f;
    InProcessHelper helper(f.socket, test::selfPath());
    LidSleepHelper client(f.runner, f.options());
    Events events;
    events.attach(client);
    client.setSleepDisabled(true, 14400);
    ASSERT_TRUE(test::pump(client, [&] { return !events.list.empty(); }));
    helper.advance(90);
    ASSERT_TRUE(helper.settle());
    EXPECT_TRUE(bus.holds(kLid)); // exactly 90 s is still alive
    helper.advance(1);
    ASSERT_TRUE(helper.waitForLog("reason heartbeatLost"));
    EXPECT_TRUE(bus.waitFor(kLid, false));

    // The client learns of the revert only from the answer to its next heartbeat. It then reports
    // the refusal first and the change after it.
    client.tick(Timestamp::now() + 3600); // the heartbeat is due
    ASSERT_TRUE(test::pump(client, [&] { return events.list.size() >= 3; }));
    EXPECT_EQ(events.list, (std::vector<std::string>{
                               "change", "refused: The helper turned sleep back on by itself.", "change"}));
    EXPECT_FALSE(client.requestedDisabled());
}

// After the maximum duration has run out, a new disable is refused until the client has explicitly
// restored.
TEST(HelperDbusTest, MaxDurationRefusesUntilRestored) {
    MockLogindBus bus;
    HAVLORN_REQUIRE_BUS(bus);
    ASSERT_TRUE(test::seatThisUser(bus));
    Fixture f;
    InProcessHelper helper(f.socket, test::selfPath());
    LidSleepHelper client(f.runner, f.options());
    Events events;
    events.attach(client);
    client.setSleepDisabled(true, 10); // clamped to 60 s
    ASSERT_TRUE(test::pump(client, [&] { return !events.list.empty(); }));
    // The maximum ends the period at exactly 60 s, whereas the heartbeat limit must be exceeded.
    // As 60 s is below 90 s, a missing heartbeat cannot be the cause here.
    helper.advance(60);
    ASSERT_TRUE(helper.waitForLog("reason maxDuration"));
    EXPECT_TRUE(bus.waitFor(kLid, false));

    client.setSleepDisabled(true, 3600);
    ASSERT_TRUE(test::pump(client, [&] { return events.list.size() >= 3; }));
    EXPECT_EQ(events.list[1], "refused: Max duration reached. Turn it off first.");
    client.setSleepDisabled(false, 0);
    ASSERT_TRUE(test::pump(client, [&] { return client.fd() < 0; }));
    EXPECT_EQ(client.lastMessage(), "Sleep on");
    client.setSleepDisabled(true, 3600);
    // The last message was "Sleep on", so waiting for this text cannot be satisfied by an earlier
    // answer.
    ASSERT_TRUE(test::pump(
        client, [&] { return client.lastMessage() == std::optional<std::string>("Sleep disabled"); }));
    EXPECT_TRUE(bus.waitFor(kLid, true));
}

TEST(HelperDbusTest, LostConnectionRestoresAndIdleExits) {
    MockLogindBus bus;
    HAVLORN_REQUIRE_BUS(bus);
    ASSERT_TRUE(test::seatThisUser(bus));
    Fixture f;
    InProcessHelper helper(f.socket, test::selfPath());
    {
        // The inner scope destroys the client without a restore, which closes its connection.
        LidSleepHelper client(f.runner, f.options());
        client.setSleepDisabled(true, 14400);
        ASSERT_TRUE(test::pump(client, [&] { return client.lastMessage().has_value(); }));
        EXPECT_TRUE(bus.waitFor(kLid, true));
    } // the application goes away without a word
    // Wait for this line before moving the clock, so that the helper has noticed the loss before
    // idle time is added.
    ASSERT_TRUE(helper.waitForLog("reason connectionLost"));
    EXPECT_TRUE(bus.waitFor(kLid, false));

    helper.advance(120);
    EXPECT_TRUE(helper.settle()) << "exactly 120 s is not idle yet";
    helper.advance(1);
    ASSERT_TRUE(helper.waitForExit());
    EXPECT_EQ(helper.exitCode(), 0);
    EXPECT_NE(helper.log().find("idle, exiting"), std::string::npos);
}

// Both helpers are given copies of this same program, so what decides is the permissions of the
// copy, not its contents.
TEST(HelperDbusTest, RefusedPeersAreNeverTracked) {
    MockLogindBus bus;
    HAVLORN_REQUIRE_BUS(bus);
    ASSERT_TRUE(test::seatThisUser(bus));
    Fixture f;
    // A copy of the allowed program that anyone could have replaced.
    const fs::path open = f.dir / "open" / "client";
    fs::create_directories(open.parent_path());
    fs::copy_file(test::selfPath(), open);
    ::chmod(open.parent_path().c_str(), 0755);
    ::chmod(open.c_str(), 0777);
    // The trusted copy lives beside this program: /tmp is open to everyone.
    std::string pattern = (test::selfPath().parent_path() / "helper-peer-XXXXXX").string();
    // mkdtemp replaces the X's in place, so from here on pattern holds the real folder name.
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    // Removes the folder even when a failed ASSERT leaves the test early. It is declared before
    // the second helper, so it is destroyed after it.
    struct RemoveAfter {
        fs::path dir;
        ~RemoveAfter() { fs::remove_all(dir); }
    } removeAfter{pattern};
    const fs::path closed = fs::path(pattern) / "client";
    fs::copy_file(test::selfPath(), closed);
    ::chmod(closed.parent_path().c_str(), 0755);
    ::chmod(closed.c_str(), 0755);
    ::chmod(f.dir.path().c_str(), 0755);

    {
        // This helper must be gone before the next one starts, as both use the same socket path.
        InProcessHelper helper(f.socket, open);
        EXPECT_EQ(test::bareClient(open, f.socket), "closed");
        EXPECT_TRUE(helper.waitForLog("refused peer"));
        EXPECT_FALSE(bus.holds(kLid));
        // This test program is not the allowed one either.
        LidSleepHelper client(f.runner, f.options());
        Events events;
        events.attach(client);
        client.setSleepDisabled(true, 3600);
        ASSERT_TRUE(test::pump(client, [&] { return !events.list.empty(); }));
        // A refused peer gets no reply, only a closed connection, so the client can report no more
        // than the loss.
        EXPECT_EQ(events.list.front(), "refused: The connection to the helper was lost.");
    }
    InProcessHelper helper(f.socket, closed);
    EXPECT_EQ(test::bareClient(closed, f.socket), "reply true Sleep disabled");
    EXPECT_TRUE(helper.waitForLog("reason connectionLost")); // the bare client exited
}

// Past the first lines of a window, refused peers are only counted; the
// count comes in one line once the window is over.
TEST(HelperDbusTest, RefusalsPastTheFirstFewOfAWindowAreCountedInOneLine) {
    // No user is seated in the mock, since no peer here gets as far as being served.
    MockLogindBus bus;
    HAVLORN_REQUIRE_BUS(bus);
    Fixture f;
    // No program at this path: every peer is refused.
    InProcessHelper helper(f.socket, f.dir / "no-such-client");
    // Each call opens a fresh connection; an end without a reply counts as refused.
    const auto refusedOnce = [&] {
        return test::RawConnection(f.socket).ask(HelperWire::Request{HelperWire::Status{}}) == std::nullopt;
    };
    // Fifteen more than the limit: the first refusals get a line each, the other 15 are only
    // counted and appear in the summary below.
    for (int i = 0; i < Helper::refusalLinesPerWindow + 15; ++i)
        ASSERT_TRUE(refusedOnce()) << i;
    EXPECT_EQ(helper.count("refused peer"), Helper::refusalLinesPerWindow);
    helper.advance(Helper::refusalWindow);
    EXPECT_TRUE(helper.waitForLog("refused 15 more peers in 60 s")) << helper.log();
    ASSERT_TRUE(refusedOnce());
    // The summary reads "refused 15 more peers", which does not contain "refused peer", so only
    // the new refusal adds to the count.
    EXPECT_EQ(helper.count("refused peer"), Helper::refusalLinesPerWindow + 1) << "a new window";
}
