// The 90 % plan alert through the real notification controller to
// python3-dbusmock's notification daemon on a private bus: one notification
// per window, however often the same window is read again.
#include "Havlorn/Fakes/ManualTimekeeper.h"
#include "Havlorn/State/NotificationController.h"
#include "Havlorn/State/PlanUsage.h"

#include "Havlorn/State/support/QtApp.h"
#include "HavlornCore/planusage/MemoryPlanTokenStore.h"
#include "HavlornLogic/support/TempDir.h"
#include "common/QtDbusExit.h"
#include "common/TestTime.h"
#include "support/NotificationBus.h"

#include <QDBusConnection>
#include <QTest>

#include <gtest/gtest.h>

using namespace havlorn;
using test::NotificationBus;

namespace {

std::vector<std::string> notifications(const NotificationBus& bus) {
    // GetCalls prints each call's name and then its arguments; the summary
    // and body are the strings after the icon.
    std::vector<std::string> found;
    const std::string calls = bus.calls();
    for (auto at = calls.find("\"Notify\""); at != std::string::npos; at = calls.find("\"Notify\"", at + 1))
        found.push_back(calls.substr(at, calls.find("\"Notify\"", at + 1) - at));
    return found;
}

TEST(PlanUsageAlertDbus, ninetyPercentReachesTheDaemonOncePerWindow) {
    test::qtApp();
    NotificationBus peer(true);
    HAVLORN_REQUIRE_NOTIFY_BUS(peer);
    const QString name = QStringLiteral("plan-alert-test");
    {
        QDBusConnection bus = QDBusConnection::connectToBus(QString::fromStdString(peer.address), name);
        ASSERT_TRUE(bus.isConnected());
        NotificationController controller(bus);

        test::TempDir dir;
        Preferences prefs(QString::fromStdString((dir / "prefs.ini").string()));
        const Timestamp now = Timestamp::fromSecondsSince1970(1'900'000'000);
        ManualTimekeeper clock(now);
        PlanUsage plans(prefs, std::make_shared<MemoryPlanTokenStore>(), clock, {});
        plans.onAlert = [&](const std::string& title, const std::string& body, const std::string& id) {
            controller.postPlanUsage(title, body, id);
        };

        PlanUsageParser::Window session{95, now + 3600};
        plans.apply(session, std::nullopt, PlanAccount::primary(), now);
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return notifications(peer).size() == 1; }, test::scaledMillis(10000)));
        // The same window read again, higher still: nothing new.
        session.used = 97;
        plans.apply(session, std::nullopt, PlanAccount::primary(), now + 600);
        // A window under the threshold, then the next window over it: one more.
        plans.apply(PlanUsageParser::Window{40, now + 3600 + 18000}, std::nullopt, PlanAccount::primary(),
                    now + 4000);
        plans.apply(PlanUsageParser::Window{91, now + 3600 + 18000}, std::nullopt, PlanAccount::primary(),
                    now + 9000);
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return notifications(peer).size() == 2; }, test::scaledMillis(10000)));
        // One connection keeps the order: a repeat of the first window would
        // have come before the second window's notification.
        const auto notes = notifications(peer);
        ASSERT_EQ(notes.size(), 2u);
        EXPECT_NE(notes[0].find("Claude at 95%"), std::string::npos) << notes[0];
        EXPECT_NE(notes[1].find("Claude at 91%"), std::string::npos) << notes[1];
    }
    QDBusConnection::disconnectFromBus(name);
}

} // namespace
