// Alerts through the real notification controller to a notification daemon
// (python3-dbusmock on a private bus): the daemon's "KILL_TREE" button of a
// hog alert and "CLEAN_UP" of an ended session's leftovers reach the state,
// which stops the real processes.
#include "Havlorn/State/NotificationController.h"
#include "Havlorn/State/support/LiveTrees.h"
#include "Havlorn/State/support/NotificationBus.h"
#include "common/QtDbusExit.h"

#include "HavlornCore/control/HogWatchdog.h"
#include "HavlornCore/control/KillLog.h"
#include "HavlornLogic/agent-events/AgentNotifyCopy.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>

#include <gtest/gtest.h>

namespace havlorn {
namespace {

// The daemon's own connection reports a button, as a real server would.
void pressButton(QDBusConnection& bus, unsigned id, const char* action) {
    auto call =
        QDBusMessage::createMethodCall("org.freedesktop.Notifications", "/org/freedesktop/Notifications",
                                       "org.freedesktop.DBus.Mock", "EmitSignal");
    // EmitSignal takes the interface, the signal's name, the signature of its arguments and an
    // array of variants. The signature "us" is an unsigned 32-bit id and a string, so the id stays
    // unsigned and the action goes in as a QString.
    call << QStringLiteral("org.freedesktop.Notifications") << QStringLiteral("ActionInvoked")
         << QStringLiteral("us")
         << QVariantList{QVariant::fromValue(QDBusVariant(id)),
                         QVariant::fromValue(QDBusVariant(QString::fromLatin1(action)))};
    // The call blocks until the mock has answered. A reply says only that the signal was sent, not
    // that the state has acted on it, so callers wait for the effect afterwards.
    ASSERT_EQ(bus.call(call).type(), QDBusMessage::ReplyMessage);
}

// The harness's state posts through a real controller on `bus`.
NotificationController* useNotificationsOn(test::StateHarness& h, QDBusConnection& bus) {
    auto controller = std::make_unique<NotificationController>(bus);
    // Taken before the move, which leaves `controller` null. The services own the controller, so
    // the returned pointer is good only while the harness lives.
    NotificationController* posted = controller.get();
    h.fakes.services().notifications = std::move(controller);
    // The fake that stood here has been replaced, so the shortcut to it is cleared instead of
    // being left to dangle.
    h.fakes.notifications = nullptr;
    return posted;
}

TEST(AppStateDbus, TheKillButtonOfAHogAlertStopsTheProcess) {
    test::qtApp();
    test::NotificationBus peer(true);
    HAVLORN_REQUIRE_NOTIFY_BUS(peer);
    const QString name = QStringLiteral("app-state-test");
    QDBusConnection bus = QDBusConnection::connectToBus(QString::fromStdString(peer.address), name);
    {
        test::StateHarness h(Timestamp::now());
        test::useLiveSampler(h);
        NotificationController* posted = useNotificationsOn(h, bus);
        AppState& s = h.start();
        // The live sampler sees the whole machine: on a busy one its own disk-write,
        // storm, table-fill or idle-agent notices would land beside the one under test.
        s.mutateSettings([](HavlornSettings& v) {
            v.gracePeriod = 1;
            v.diskWrites.enabled = false;
            v.storms.enabled = false;
            v.storms.tableWarning = false;
            v.agentNotify.idleGuess = false;
        });

        // The shell starts the sleep in the background and stays in `wait`, so the tree is two
        // processes, the count checked next. A plain `sleep 300` could replace the shell and leave
        // just one.
        test::LiveTree tree("sleep 300 & wait");
        ASSERT_TRUE(test::treeHas(tree.root(), 2));
        // Only the root's identity is taken from this, so that the alert names the real running
        // process.
        const auto ghost = test::ghostOfTree(tree.root());
        HogAlert alert;
        alert.identity = ghost->root.identity;
        alert.name = "sh";
        alert.command = "sh -c sleep 300 & wait";
        s.notifications().postHogAlert(alert, "sh", "CPU 99%");
        // Waiting for at least one and then asserting exactly one makes a stray second notice fail
        // at once with its message, instead of running into the timeout.
        ASSERT_TRUE(h.until([&] { return posted->heldNotifications() >= 1; }));
        ASSERT_EQ(posted->heldNotifications(), 1u) << "another notice came first";

        // Id 1 is the first notice on this test's own bus, which is why no other notice may come
        // before the alert.
        pressButton(bus, 1, "KILL_TREE");

        ASSERT_TRUE(h.until([&] { return tree.groupGone(); }));
        ASSERT_TRUE(h.until([&] { return KillLog(h.appSupport()).entries().size() == 1; }));
        const auto entry = KillLog(h.appSupport()).entries().front();
        EXPECT_EQ(entry.trigger, KillLogEntry::Trigger::alert);
        EXPECT_EQ(entry.pid, tree.root());
        EXPECT_FALSE(s.toast()) << "an alert's kill shows no toast";
    }
    // The block has ended, so the harness and its controller are gone before their connection is
    // dropped. Each test uses its own name because connectToBus hands back an existing connection
    // of the same name.
    QDBusConnection::disconnectFromBus(name);
}

TEST(AppStateDbus, CleanUpOnAnEndedSessionsNoticeStopsItsLeftovers) {
    test::qtApp();
    test::NotificationBus peer(true);
    HAVLORN_REQUIRE_NOTIFY_BUS(peer);
    const QString name = QStringLiteral("app-state-cleanup-test");
    QDBusConnection bus = QDBusConnection::connectToBus(QString::fromStdString(peer.address), name);
    {
        test::StateHarness h(Timestamp::now());
        NotificationController* posted = useNotificationsOn(h, bus);

        // A Codex session (its process need not exist) leaves a real tree behind.
        const auto agent = test::ownRecord(4100, "codex", 1, 600);
        AgentSession session;
        session.pid = agent.identity.pid;
        session.startTime = agent.identity.startTime;
        session.start = Timestamp::now() - 600;
        session.agent = "Codex";
        session.project = "api";
        test::LiveTree tree("sleep 300 & wait");
        ASSERT_TRUE(test::treeHas(tree.root(), 2));
        // The origin carries the agent's identity, the same one the session and `endedSessions`
        // use. That ties the leftovers to this session, and its "Codex" is what the log entry
        // shows at the end.
        const auto ghost = test::ghostOfTree(tree.root(), Origin::exact("Codex", agent.identity));
        ASSERT_TRUE(ghost);
        Sample working = test::sampleOf({agent}, Timestamp::now());
        working.sessions = {session};
        Sample ended = test::sampleOf({}, Timestamp::now());
        ended.ghosts = {*ghost};
        ended.endedSessions = {agent.identity};
        h.fakes.sampler->samples = {working, ended};
        h.fakes.sampler->last = ended;
        // A pass that gets `last` still finds the leftovers but no session ending a second time,
        // so it gives no cause for another notice.
        h.fakes.sampler->last.endedSessions.clear();
        // Taken once the tree is up, so the snapshot holds the real processes that the clean-up
        // has to stop.
        h.fakes.sampler->snapshot = ProcessEnumerator().snapshot(Timestamp::now(), true);

        // The first pass waits until the rules are in place (saving them asks for a pass).
        h.fakes.sampler->holdSamples = true;
        AppState& s = h.start();
        s.mutateSettings([](HavlornSettings& v) { v.gracePeriod = 1; });
        s.updateAgentNotifyRules([](AgentNotifyRules& r) {
            r.finished = true;
            r.onlyWhenAway = false;
        });
        h.fakes.sampler->holdSamples = false;
        ASSERT_TRUE(h.until([&] { return h.fakes.sampler->heldSamples() > 0; }));
        h.fakes.sampler->releaseSample();
        // The session must be seen at work before the next pass reports it ended; advancing by one
        // refresh period then brings that pass.
        ASSERT_TRUE(h.until([&] { return s.sessions().size() == 1; }));
        h.fakes.time->advance(s.refreshPeriod());
        ASSERT_TRUE(h.until([&] { return posted->heldNotifications() == 1; }));
        const std::string calls = peer.calls();
        EXPECT_NE(calls.find("string \"CLEAN_UP\""), std::string::npos) << calls;
        EXPECT_NE(calls.find("Codex finished"), std::string::npos) << calls;

        pressButton(bus, 1, "CLEAN_UP");
        ASSERT_TRUE(h.until([&] { return tree.groupGone(); }));
        ASSERT_TRUE(h.until([&] { return KillLog(h.appSupport()).entries().size() == 1; }));
        const auto entry = KillLog(h.appSupport()).entries().front();
        EXPECT_EQ(entry.pid, tree.root());
        EXPECT_EQ(entry.trigger, KillLogEntry::Trigger::alert);
        // Checked against the constant and then the literal, so a change to the constant's text
        // fails here too.
        EXPECT_EQ(entry.rule, std::string(AgentNotifyCopy::cleanUpRule));
        EXPECT_EQ(entry.rule, "Session finished");
        EXPECT_EQ(entry.origin, "Codex");
    }
    QDBusConnection::disconnectFromBus(name);
}

} // namespace
} // namespace havlorn
