// Havlorn as the desktop starts it, on Xvfb with a private session bus: the
// desktop entry (made from its template for this build's programs) is the
// havlorn: URL handler, so xdg-open starts a second Havlorn that hands the URL
// to the running one and leaves; a started-again Havlorn brings its window
// back; with the icon hidden by choice a start at login opens nothing.
#include "Havlorn/Shell/support/TrayHarness.h"
#include "HavlornCore/support/ContinuousIntegration.h"

#include <QSettings>
#include <QTest>

#include <gtest/gtest.h>

#include <csignal>
#include <fstream>

using namespace havlorn;
using test::ChildProcess;
using test::TrayHarness;
namespace fs = std::filesystem;

namespace {

const fs::path appPath = HAVLORN_APP_PATH;

// The application's entry for this build's bin/, in the harness's XDG_DATA_HOME.
fs::path installEntry(const TrayHarness& h) {
    std::string entry =
        test::readFileOrEmpty(std::string(HAVLORN_SOURCE_DIR) + "/packaging/app.havlorn.Havlorn.desktop.in");
    for (std::size_t at; (at = entry.find("@HAVLORN_BINDIR@")) != std::string::npos;)
        entry.replace(at, 16, appPath.parent_path().string());
    const fs::path folder = h.root() / "data/applications";
    fs::create_directories(folder);
    std::ofstream(folder / "app.havlorn.Havlorn.desktop") << entry;
    return folder / "app.havlorn.Havlorn.desktop";
}

// Settings of a user who finished the greeting; the interface preferences given.
void writeSettings(const TrayHarness& h, const std::map<QString, QVariant>& preferences = {}) {
    fs::create_directories(h.root() / "data/Havlorn");
    std::ofstream(h.root() / "data/Havlorn/settings.json")
        << R"({"onboardingDone": true, "folderAccessExplained": true, "samplingInterval": 5})";
    QSettings file(QString::fromStdString((h.root() / "config/Havlorn/Havlorn.conf").string()),
                   QSettings::IniFormat);
    for (const auto& [key, value] : preferences)
        file.setValue(key, value);
}

QString storedTab(const TrayHarness& h) {
    QSettings file(QString::fromStdString((h.root() / "config/Havlorn/Havlorn.conf").string()),
                   QSettings::IniFormat);
    return file.value("mainWindowTab").toString();
}

bool listening(const TrayHarness& h) {
    return QTest::qWaitFor([&] { return fs::exists(h.root() / "run/havlorn/instance"); }, 120'000);
}

bool windowShown(const TrayHarness& h) {
    return QTest::qWaitFor([&] { return !h.mappedWindows("Havlorn").empty(); }, 120'000);
}

} // namespace

TEST(DesktopEntryLiveTest, xdgOpenHandsTheURLToTheRunningHavlorn) {
    HAVLORN_TRAY_HARNESS(h);
    if (!ChildProcess::which("xdg-open") || !ChildProcess::which("update-desktop-database"))
        HAVLORN_SKIP_OR_FAIL(
            "xdg-open or update-desktop-database is missing (xdg-utils, desktop-file-utils)");
    writeSettings(h);
    const fs::path entry = installEntry(h);
    const auto [updated, said] =
        ChildProcess::run({"update-desktop-database", entry.parent_path().string()}, 60, h.environment());
    ASSERT_EQ(updated, 0) << said;

    ASSERT_TRUE(h.startWatcher());
    auto app = h.start({appPath.string()}, "app.log");
    ASSERT_TRUE(h.waitForRegistration()) << h.output("app.log");
    ASSERT_TRUE(listening(h));
    EXPECT_TRUE(h.mappedWindows("Havlorn").empty()) << "the icon is the way in: nothing opens at launch";

    // xdg-open waits for the handler, the second Havlorn, which hands over and leaves.
    auto env = h.environment();
    env["XDG_DATA_DIRS"] = (h.root() / "data").string();
    env["XDG_CURRENT_DESKTOP"] = "";
    env["DE"] = "";
    const auto [opened, openSaid] = ChildProcess::run({"xdg-open", "havlorn://open?tab=plans"}, 120, env);
    EXPECT_EQ(opened, 0) << openSaid;
    EXPECT_TRUE(QTest::qWaitFor([&] { return storedTab(h) == "agents"; }, 60'000)) << h.output("app.log");
    EXPECT_TRUE(windowShown(h)) << h.xvfb().state() << "\n" << h.output("app.log");
    EXPECT_EQ(h.registrations().size(), 1u) << "no second item: the second copy left";

    ASSERT_EQ(::kill(app->pid(), SIGTERM), 0);
    EXPECT_EQ(app->wait(120), 0) << h.output("app.log");
    EXPECT_FALSE(fs::exists(h.root() / "run/havlorn/instance")) << "the socket goes with the program";
}

// (That the login start itself opens nothing has no event to wait for; the rule's table covers it.)
TEST(DesktopEntryLiveTest, withTheIconHiddenAStartByHandOpensTheWindowAndNoIconShows) {
    HAVLORN_TRAY_HARNESS(h);
    writeSettings(h, {{"menuBar.shown", false}});
    ASSERT_TRUE(h.startWatcher());
    auto app = h.start({appPath.string(), "--login-item"}, "app.log");
    ASSERT_TRUE(listening(h));
    // The launch is decided once the watcher's host is seen; a later start is taken after it.
    auto again = h.start({appPath.string()}, "again.log");
    EXPECT_EQ(again->wait(120), 0) << h.output("again.log");
    EXPECT_TRUE(windowShown(h)) << h.xvfb().state() << "\n" << h.output("app.log");
    EXPECT_TRUE(h.registrations().empty()) << "hidden by choice: no icon";
    EXPECT_EQ(storedTab(h), "") << "the menu-bar settings, not a tab";

    ASSERT_EQ(::kill(app->pid(), SIGTERM), 0);
    EXPECT_EQ(app->wait(120), 0) << h.output("app.log");
}

TEST(DesktopEntryLiveTest, gioLaunchOfTheEntryStartsHavlornAndAgainBringsItsWindow) {
    HAVLORN_TRAY_HARNESS(h);
    if (!ChildProcess::which("gio")) HAVLORN_SKIP_OR_FAIL("gio is missing (libglib2.0-bin)");
    writeSettings(h);
    const fs::path entry = installEntry(h);
    ASSERT_TRUE(h.startWatcher());
    // In a session of its own, as from a menu: the run's process group ends with gio.
    const auto [launched, said] =
        ChildProcess::run({"setsid", "-w", "gio", "launch", entry.string()}, 120, h.environment());
    ASSERT_EQ(launched, 0) << said;
    const auto item = h.waitForRegistration();
    ASSERT_TRUE(item);
    ASSERT_TRUE(listening(h));
    EXPECT_TRUE(h.mappedWindows("Havlorn").empty());

    const auto [again, againSaid] =
        ChildProcess::run({"setsid", "-w", "gio", "launch", entry.string()}, 120, h.environment());
    ASSERT_EQ(again, 0) << againSaid;
    EXPECT_TRUE(windowShown(h)) << h.xvfb().state();
    EXPECT_EQ(h.registrations().size(), 1u);
    ASSERT_TRUE(h.clickMenu(*item, "Quit"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !fs::exists(h.root() / "run/havlorn/instance"); }, 120'000));
}

TEST(DesktopEntryLiveTest, aTrayThatComesLaterIsTakenByARestartInTheSameProcess) {
    HAVLORN_TRAY_HARNESS(h);
    writeSettings(h);
    auto app = h.start({appPath.string()}, "app.log");
    ASSERT_TRUE(windowShown(h)) << "no tray: the window opens at start\n"
                                << h.xvfb().state() << "\n"
                                << h.output("app.log");
    ASSERT_TRUE(h.startWatcher());
    // The window offers the restart once it has seen the tray; its button has the keyboard.
    const auto pressSpace = [&] {
        return ChildProcess::run({"/usr/bin/python3",
                                  std::string(HAVLORN_SOURCE_DIR) + "/tests/Havlorn/Shell/support/x_key.py",
                                  h.display(), "0x20"},
                                 60)
                   .first == 0;
    };
    ASSERT_TRUE(pressSpace());
    const bool registered = QTest::qWaitFor(
        [&] {
            if (!h.registrations().empty()) return true;
            pressSpace();
            return false;
        },
        120'000);
    ASSERT_TRUE(registered) << h.xvfb().state() << "\n" << h.output("app.log");
    // exec kept the process: the one started above now shows the icon.
    EXPECT_TRUE(app->running());
    EXPECT_EQ(fs::read_symlink("/proc/" + std::to_string(app->pid()) + "/exe"), fs::canonical(appPath));
    EXPECT_EQ(h.registrations().size(), 1u);
    ASSERT_EQ(::kill(app->pid(), SIGTERM), 0);
    EXPECT_EQ(app->wait(120), 0) << h.output("app.log");
}
