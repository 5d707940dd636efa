// The real Havlorn program on Xvfb with a StatusNotifierWatcher: its item
// counts a stand-in agent's left-behind `sleep`; the menu's Quit and SIGTERM
// each end it with status 0 (a sanitizer report would abort it); a second
// copy hands over and leaves, and one given a link too long to hand over says
// so and fails; a quit with a keyring lookup stuck on its lane still ends
// within two seconds; without a display it says what it needs.
#include "Havlorn/Shell/support/TrayHarness.h"
#include "HavlornCore/support/ContinuousIntegration.h"
#include "common/PrivateUser.h"
#include "common/TestTime.h"

#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QTest>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <fstream>

using namespace havlorn;
using test::ChildProcess;
using test::TrayHarness;

namespace {

namespace fs = std::filesystem;

std::map<std::string, std::string> appEnvironment() {
    return {{"HAVLORN_SIGNATURES", std::string(HAVLORN_FIXTURES_DIR) + "/ghosts/live-signatures.json"}};
}

// Settings of a user who finished the greeting and counts ghosts at any age.
void writeSettings(const TrayHarness& h) {
    fs::create_directories(h.root() / "data/Havlorn");
    std::ofstream(h.root() / "data/Havlorn/settings.json")
        << R"({"onboardingDone": true, "folderAccessExplained": true, "ghostMinimumAge": 0, "samplingInterval": 5})";
}

// A Secret Service that takes every call and answers none, as a keyring
// waiting on a prompt nobody answers.
class SilentKeyring : public QDBusVirtualObject {
  public:
    std::atomic<int> calls = 0;

    bool handleMessage(const QDBusMessage& message, const QDBusConnection&) override {
        if (message.type() == QDBusMessage::MethodCallMessage) ++calls;
        return true;
    }
    QString introspect(const QString&) const override { return {}; }
};

} // namespace

TEST(HavlornAppX11Test, countsAStandInAgentsGhostAndQuitsFromTheMenu) {
    HAVLORN_TRAY_HARNESS(h);
    writeSettings(h);
    // The agent: a shell under the name the test signatures know, with a child that outlives it.
    const fs::path agentPath = h.root() / "bin/ghosttestagent";
    fs::create_directories(agentPath.parent_path());
    fs::copy_file("/bin/sh", agentPath);
    const fs::path pidFile = h.root() / "sleep.pid";
    auto agent = h.start({agentPath.string(), "-c", "sleep 600 & echo $! > '" + pidFile.string() + "'; wait"},
                         "agent.log");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !test::readFileOrEmpty(pidFile.string()).empty(); }, 60'000));
    const int sleepPid = std::stoi(test::readFileOrEmpty(pidFile.string()));

    ASSERT_TRUE(h.startWatcher());
    auto app = h.start({HAVLORN_APP_PATH}, "app.log", appEnvironment());
    const auto item = h.waitForRegistration();
    ASSERT_TRUE(item) << h.output("app.log");
    EXPECT_EQ(h.toolTipTitle(*item), "Havlorn");

    // Once the application recorded the agent's tree, the agent dies.
    const fs::path ancestry = h.root() / "data/Havlorn/ancestry.json";
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return test::readFileOrEmpty(ancestry.string()).find(std::to_string(sleepPid)) !=
                   std::string::npos;
        },
        180'000))
        << h.output("app.log");
    ::kill(agent->pid(), SIGKILL);
    agent->wait(60);
    EXPECT_TRUE(QTest::qWaitFor([&] { return h.toolTipTitle(*item) == "Havlorn, 1 ghost"; }, 180'000))
        << h.toolTipTitle(*item).toStdString();

    ASSERT_TRUE(h.clickMenu(*item, "Quit"));
    EXPECT_EQ(app->wait(120), 0) << h.output("app.log");
    ::kill(sleepPid, SIGKILL);
}

TEST(HavlornAppX11Test, sigtermEndsItCleanlyAndASecondCopyLeavesAtOnce) {
    HAVLORN_TRAY_HARNESS(h);
    writeSettings(h);
    ASSERT_TRUE(h.startWatcher());
    auto app = h.start({HAVLORN_APP_PATH}, "app.log", appEnvironment());
    ASSERT_TRUE(h.waitForRegistration()) << h.output("app.log");

    // The second copy hands a reopen over and leaves; the first brings its window.
    auto second = h.start({HAVLORN_APP_PATH}, "second.log", appEnvironment());
    EXPECT_EQ(second->wait(60), 0);
    EXPECT_EQ(h.output("second.log"), "");
    EXPECT_TRUE(QTest::qWaitFor([&] { return !h.mappedWindows("Havlorn").empty(); }, 60'000));
    EXPECT_EQ(h.registrations().size(), 1u);

    // A link longer than the first copy takes from another start is not dropped in silence.
    const std::string tooLong = "havlorn://open?tab=cpu&pad=" + std::string(5000, 'x');
    auto third = h.start({HAVLORN_APP_PATH, tooLong}, "third.log", appEnvironment());
    EXPECT_EQ(third->wait(60), 1);
    EXPECT_EQ(h.output("third.log"), "Havlorn is already running, but the link is 5027 bytes, more than the "
                                     "4091 it takes from another start; nothing was handed to it.\n");

    ASSERT_EQ(::kill(app->pid(), SIGTERM), 0);
    EXPECT_EQ(app->wait(120), 0) << h.output("app.log");
}

TEST(HavlornAppX11Test, quitsWithinTwoSecondsWhileALaneJobWaitsForEver) {
    HAVLORN_TRAY_HARNESS(h);
    writeSettings(h);
    // Plan usage on: its first poll looks the token up on the keyring lane.
    fs::create_directories(h.root() / "config/Havlorn");
    std::ofstream(h.root() / "config/Havlorn/Havlorn.conf") << "[General]\nplanUsage.enabled=true\n";
    SilentKeyring keyring;
    auto bus = h.bus();
    ASSERT_TRUE(bus.registerVirtualObject("/", &keyring, QDBusConnection::SubPath));
    ASSERT_TRUE(bus.registerService("org.freedesktop.secrets"));

    ASSERT_TRUE(h.startWatcher());
    auto app = h.start({HAVLORN_APP_PATH}, "app.log", appEnvironment());
    ASSERT_TRUE(h.waitForRegistration()) << h.output("app.log");
    ASSERT_TRUE(QTest::qWaitFor([&] { return keyring.calls > 0; }, 60'000)) << h.output("app.log");

    const auto asked = std::chrono::steady_clock::now();
    ASSERT_EQ(::kill(app->pid(), SIGTERM), 0);
    const auto status = app->wait(60);
    const auto took =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - asked);
    EXPECT_EQ(status, 0) << h.output("app.log");
    EXPECT_LT(took.count(), test::scaled(std::chrono::seconds(2)).count()) << "ms from SIGTERM to the end";
    bus.unregisterService("org.freedesktop.secrets");
    bus.unregisterObject("/", QDBusConnection::UnregisterTree);
}

TEST(HavlornAppX11Test, withoutADisplayItSaysWhatItNeeds) {
    const test::PrivateUser user;
    auto environment = user.environment();
    environment.merge(std::map<std::string, std::string>{{"DISPLAY", ""}, {"QT_QPA_PLATFORM", ""}});
    const auto [status, output] = ChildProcess::run({HAVLORN_APP_PATH}, 60, environment);
    EXPECT_EQ(status, 1);
    EXPECT_EQ(output, "Havlorn needs an X11 display or XWayland.\n");
}
