#include "Havlorn/State/NotificationController.h"

#include "HavlornCore/control/HogWatchdog.h"
#include "common/QtDbusExit.h"
#include "common/TestTime.h"
#include "support/NotificationBus.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QTest>

#include <gtest/gtest.h>

using namespace havlorn;
using test::NotificationBus;
using test::scaledMillis;
using Action = NotificationController::Action;

namespace {

QCoreApplication& app() {
    static int argc = 1;
    static char name[] = "NotificationControllerDbusTest";
    static char* argv[] = {name, nullptr};
    static QCoreApplication instance(argc, argv);
    return instance;
}

// One private connection per test, to the test's own bus.
struct Connection {
    QString name;
    QDBusConnection bus;
    explicit Connection(const std::string& address)
        : name(QString("test-%1").arg(reinterpret_cast<quintptr>(this))),
          bus(QDBusConnection::connectToBus(QString::fromStdString(address), name)) {}
    ~Connection() { QDBusConnection::disconnectFromBus(name); }
};

// The mock's own connection sends the signal, as the real server would.
void emitFromServer(QDBusConnection& bus, const QString& signal, const QVariantList& args,
                    const QString& signature) {
    auto call =
        QDBusMessage::createMethodCall("org.freedesktop.Notifications", "/org/freedesktop/Notifications",
                                       "org.freedesktop.DBus.Mock", "EmitSignal");
    QVariantList wrapped;
    for (const auto& a : args)
        wrapped << QVariant::fromValue(QDBusVariant(a));
    call << QStringLiteral("org.freedesktop.Notifications") << signal << signature << wrapped;
    ASSERT_EQ(bus.call(call).type(), QDBusMessage::ReplyMessage);
}

// Once this returns, every reply and signal the bus sent this connection
// before it answered the ping has been handled.
void settle(QDBusConnection& bus) {
    const auto ping = QDBusMessage::createMethodCall("org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                     "org.freedesktop.DBus.Peer", "Ping");
    ASSERT_EQ(bus.call(ping, QDBus::Block, scaledMillis(30000)).type(), QDBusMessage::ReplyMessage);
    QCoreApplication::processEvents();
}

int notifyCount(const NotificationBus& bus) {
    const std::string calls = bus.calls();
    int n = 0;
    for (auto at = calls.find("\"Notify\""); at != std::string::npos; at = calls.find("\"Notify\"", at + 1))
        ++n;
    return n;
}

HogAlert hog() {
    HogAlert a;
    a.identity = {4242, 1'767'225'600'000'000};
    a.name = "node";
    a.command = "node server.js";
    return a;
}

TEST(NotificationControllerDbus, postsEscapedHogAlertsAndTakesActionsOnlyFromTheServer) {
    app();
    NotificationBus peer(true); // default capabilities include body-markup
    HAVLORN_REQUIRE_NOTIFY_BUS(peer);
    Connection c(peer.address);
    NotificationController controller(c.bus);
    std::vector<std::pair<Action, std::optional<NotificationController::HogTarget>>> got;
    controller.onAction = [&](Action a, std::optional<NotificationController::HogTarget> t) {
        got.emplace_back(a, t);
    };

    controller.postHogAlert(hog(), "node <dev> & co", "CPU 99%");
    ASSERT_TRUE(QTest::qWaitFor([&] { return controller.heldNotifications() == 1; }, scaledMillis(10000)));
    const std::string calls = peer.calls();
    for (const char* expected :
         {"string \"Havlorn\"", "uint32 0", "string \"app.havlorn.Havlorn\"", "string \"Hog alert: node\"",
          "node &lt;dev&gt; &amp; co has been over your limits for 3 checks in a row. Kill it?",
          "string \"KILL_TREE\"", "string \"Kill tree\"", "string \"SNOOZE_1H\"", "string \"ALWAYS_ALLOW\"",
          "string \"desktop-entry\"", "byte 1", "int32 -1"})
        EXPECT_NE(calls.find(expected), std::string::npos) << expected << "\n" << calls;
    EXPECT_EQ(calls.find("\"default\""), std::string::npos) << "hog alerts have no click action";

    // Another connection forges a button press; the server then sends a real one.
    ASSERT_TRUE(
        peer.run({"dbus-send", "--bus=" + peer.address, "--type=signal", "/org/freedesktop/Notifications",
                  "org.freedesktop.Notifications.ActionInvoked", "uint32:1", "string:KILL_TREE"}));
    emitFromServer(c.bus, "ActionInvoked", {1u, QStringLiteral("SNOOZE_1H")}, "us");
    // The bus took the forged one first and hands them on in that order.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !got.empty(); }, scaledMillis(10000)));
    ASSERT_EQ(got.size(), 1u) << "the forged signal must not arrive";
    EXPECT_EQ(got[0].first, Action::snooze);
    EXPECT_EQ(got[0].second,
              (NotificationController::HogTarget{{4242, 1'767'225'600'000'000}, "node server.js"}));

    // The same request id replaces the shown notification.
    controller.postHogAlert(hog(), "node", "CPU 99%");
    ASSERT_TRUE(QTest::qWaitFor([&] { return notifyCount(peer) == 2; }, scaledMillis(10000)));
    const std::string again = peer.calls();
    EXPECT_NE(again.find("uint32 1", again.rfind("\"Notify\"")), std::string::npos) << again;

    emitFromServer(c.bus, "NotificationClosed", {1u, 2u}, "uu");
    ASSERT_TRUE(QTest::qWaitFor([&] { return controller.heldNotifications() == 0; }, scaledMillis(10000)));
    EXPECT_EQ(controller.postedCount, 2);
}

TEST(NotificationControllerDbus, withoutBodyMarkupTheBodyGoesAsTextAndAgentClicksRoute) {
    app();
    NotificationBus peer(true, "body actions");
    HAVLORN_REQUIRE_NOTIFY_BUS(peer);
    Connection c(peer.address);
    NotificationController controller(c.bus);
    std::vector<std::pair<Action, NotificationController::AgentTarget>> got;
    controller.onAgentAction = [&](Action a, const NotificationController::AgentTarget& t) {
        got.emplace_back(a, t);
    };
    controller.onAction = [&](Action, std::optional<NotificationController::HogTarget>) { ADD_FAILURE(); };

    controller.post("Agent finished", "a <b> & c", NotificationController::Category::agentLeftovers, 77,
                    {{12, 345}}, "agent-1");
    ASSERT_TRUE(QTest::qWaitFor([&] { return controller.heldNotifications() == 1; }, scaledMillis(10000)));
    const std::string calls = peer.calls();
    EXPECT_NE(calls.find("string \"a <b> & c\""), std::string::npos) << calls;
    EXPECT_NE(calls.find("string \"CLEAN_UP\""), std::string::npos);
    EXPECT_NE(calls.find("string \"default\""), std::string::npos);

    emitFromServer(c.bus, "ActionInvoked", {1u, QStringLiteral("default")}, "us");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !got.empty(); }, scaledMillis(10000)));
    EXPECT_EQ(got[0].first, Action::showAgents);
    EXPECT_EQ(got[0].second, (NotificationController::AgentTarget{77, {{12, 345}}}));

    // A plain system alert: no buttons, and a click does nothing.
    controller.postPlain("Low disk space", "Only 1 GB free.", "system-disk-1");
    ASSERT_TRUE(QTest::qWaitFor([&] { return controller.heldNotifications() == 2; }, scaledMillis(10000)));
    emitFromServer(c.bus, "ActionInvoked", {2u, QStringLiteral("default")}, "us");
    // The server's signals come in order: once the close is seen, the click was.
    emitFromServer(c.bus, "NotificationClosed", {2u, 2u}, "uu");
    ASSERT_TRUE(QTest::qWaitFor([&] { return controller.heldNotifications() == 1; }, scaledMillis(10000)));
    EXPECT_EQ(got.size(), 1u);
}

TEST(NotificationControllerDbus, heldNotificationsStayBoundedWhileOldOnesAreNeverClosed) {
    app();
    NotificationBus peer(true);
    HAVLORN_REQUIRE_NOTIFY_BUS(peer);
    Connection c(peer.address);
    NotificationController controller(c.bus);
    controller.postPlanUsage("Plan", "used", "first");
    ASSERT_TRUE(QTest::qWaitFor([&] { return controller.heldNotifications() == 1; }, scaledMillis(10000)));
    // A server slow to answer, as on a busy machine: every post is waiting
    // for its reply at once. The bus (answering in order on the same
    // connection) has taken them all when it answers the ping.
    peer.holdServer(true);
    for (int i = 0; i < 300; ++i)
        controller.postPlanUsage("Plan", "used", "plan-" + std::to_string(i));
    const auto busPing = QDBusMessage::createMethodCall("org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                        "org.freedesktop.DBus.Peer", "Ping");
    ASSERT_EQ(c.bus.call(busPing, QDBus::Block, scaledMillis(30000)).type(), QDBusMessage::ReplyMessage);
    peer.holdServer(false);
    // Each look at the mock's calls is a process and a round trip the mock
    // serves between the notifications: look rarely.
    const test::Deadline deadline(std::chrono::minutes(2));
    while (notifyCount(peer) < 301 && !deadline.passed())
        QTest::qWait(250);
    ASSERT_EQ(notifyCount(peer), 301);
    // The mock answered every one before this call, on the same connection:
    // once it returns, every reply is in the queue.
    const auto ping =
        QDBusMessage::createMethodCall("org.freedesktop.Notifications", "/org/freedesktop/Notifications",
                                       "org.freedesktop.Notifications", "GetServerInformation");
    ASSERT_EQ(c.bus.call(ping, QDBus::Block, scaledMillis(30000)).type(), QDBusMessage::ReplyMessage);
    QCoreApplication::processEvents();
    EXPECT_EQ(controller.heldNotifications(), NotificationController::mapLimit);
}

TEST(NotificationControllerDbus, withoutAServerPostsVanish) {
    app();
    NotificationBus peer(false);
    HAVLORN_REQUIRE_NOTIFY_BUS(peer);
    Connection c(peer.address);
    NotificationController controller(c.bus);
    controller.postPlanUsage("Plan", "80% used", "plan-1");
    controller.postAgentToolAlert("Disk writer", "dd", "tool-1");
    settle(c.bus);
    EXPECT_EQ(controller.postedCount, 2);
    EXPECT_EQ(controller.heldNotifications(), 0u);
}

} // namespace
