// A hog alert through the real notification controller to a notification
// daemon (python3-dbusmock on a private bus): the daemon's "KILL_TREE" button
// reaches the state, which looks again and stops the process.
#include "Havlorn/State/NotificationController.h"
#include "Havlorn/State/support/LiveTrees.h"
#include "Havlorn/State/support/NotificationBus.h"

#include "HavlornCore/control/HogWatchdog.h"
#include "HavlornCore/control/KillLog.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>

#include <gtest/gtest.h>

namespace havlorn {
namespace {

TEST(AppStateDbus, TheKillButtonOfAHogAlertStopsTheProcess) {
    test::qtApp();
    test::NotificationBus peer(true);
    HAVLORN_REQUIRE_NOTIFY_BUS(peer);
    const QString name = QStringLiteral("app-state-test");
    QDBusConnection bus = QDBusConnection::connectToBus(QString::fromStdString(peer.address), name);
    {
        test::StateHarness h(Timestamp::now());
        test::useLiveSampler(h);
        auto controller = std::make_unique<NotificationController>(bus);
        NotificationController* posted = controller.get();
        h.fakes.services().notifications = std::move(controller);
        h.fakes.notifications = nullptr;
        AppState& s = h.start();
        s.mutateSettings([](HavlornSettings& v) { v.gracePeriod = 1; });

        test::LiveTree tree("sleep 300 & wait");
        ASSERT_TRUE(test::treeHas(tree.root(), 2));
        const auto ghost = test::ghostOfTree(tree.root());
        HogAlert alert;
        alert.identity = ghost->root.identity;
        alert.name = "sh";
        alert.command = "sh -c sleep 300 & wait";
        s.notifications().postHogAlert(alert, "sh", "CPU 99%");
        ASSERT_TRUE(h.until([&] { return posted->heldNotifications() == 1; }));

        // The daemon's own connection reports the button, as a real server would.
        auto call =
            QDBusMessage::createMethodCall("org.freedesktop.Notifications", "/org/freedesktop/Notifications",
                                           "org.freedesktop.DBus.Mock", "EmitSignal");
        call << QStringLiteral("org.freedesktop.Notifications") << QStringLiteral("ActionInvoked")
             << QStringLiteral("us")
             << QVariantList{QVariant::fromValue(QDBusVariant(1u)),
                             QVariant::fromValue(QDBusVariant(QStringLiteral("KILL_TREE")))};
        ASSERT_EQ(bus.call(call).type(), QDBusMessage::ReplyMessage);

        ASSERT_TRUE(h.until([&] { return tree.groupGone(); }));
        ASSERT_TRUE(h.until([&] { return KillLog(h.appSupport()).entries().size() == 1; }));
        const auto entry = KillLog(h.appSupport()).entries().front();
        EXPECT_EQ(entry.trigger, KillLogEntry::Trigger::alert);
        EXPECT_EQ(entry.pid, tree.root());
        EXPECT_FALSE(s.toast()) << "an alert's kill shows no toast";
    }
    QDBusConnection::disconnectFromBus(name);
}

} // namespace
} // namespace havlorn
