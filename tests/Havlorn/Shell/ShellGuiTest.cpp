// The shell offscreen, where no tray can exist: after the grace it opens the
// main window; it answers the state's shell asks;
// the quit signals end the application through quit().
#include "Havlorn/Fakes/FakeAppServices.h"
#include "Havlorn/Shell/MenuBarShown.h"
#include "Havlorn/Shell/QuitSignals.h"
#include "Havlorn/Shell/Shell.h"
#include "Havlorn/State/AppState.h"
#include "Havlorn/State/Preferences.h"
#include "Havlorn/Views/Main/MainWindow.h"
#include "Havlorn/Views/PopoverFooter.h"
#include "Havlorn/Views/PopoverView.h"
#include "Havlorn/Views/PopoverWindow.h"
#include "Havlorn/Views/Settings/SettingsPanes.h"
#include "HavlornLogic/support/TempDir.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <csignal>

using namespace havlorn;

namespace {

// The members depend on each other in this order: the fakes live in the temporary directory, and
// the state is built from what fakes.take() hands over. Destruction runs backwards, so shutdown()
// is called while the fakes and the directory still exist. A test declares its Shell after this
// struct, which makes the Shell go first, while the state it refers to is alive.
struct Running {
    test::TempDir dir;
    FakeAppServices fakes{dir.path()};
    std::unique_ptr<AppState> state = std::make_unique<AppState>(fakes.take());
    ~Running() { state->shutdown(); }
};

// With 10 ms the tray decision falls soon after the event loop starts to run. Tests that must stay
// undecided overwrite the grace with an hour.
ShellOptions quickGrace() {
    ShellOptions o;
    o.grace = std::chrono::milliseconds(10);
    // No bus: nothing can announce a watcher.
    o.bus = QDBusConnection(QStringLiteral("no-bus"));
    return o;
}

} // namespace

TEST(ShellGui, withoutATrayTheMainWindowOpensAndAnswersTheShellAsks) {
    Running r;
    Shell shell(*r.state, quickGrace());
    EXPECT_EQ(r.state->shell(), &shell);
    // Constructing the Shell makes no window; the decision needs the event loop, which has not run
    // yet.
    EXPECT_EQ(shell.mainWindow(), nullptr);
    // qWaitFor runs the event loop, so the grace can expire, and it returns as soon as the mode
    // changes. The 60 seconds are just an upper limit for a slow machine.
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return shell.tray().mode() != TrayController::Mode::waiting; }, 60'000));
    EXPECT_EQ(shell.tray().mode(), TrayController::Mode::noTray);
    EXPECT_EQ(shell.tray().icon(), nullptr);
    MainWindow* window = shell.mainWindow();
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(window->noTray());
    EXPECT_EQ(window->objectName(), "main");
    EXPECT_TRUE(window->windowTitle().startsWith(QString::fromUtf8("Havlorn — ")));
    EXPECT_TRUE(shell.tray().openAction()->isEnabled());
    EXPECT_TRUE(shell.tray().settingsAction()->isEnabled());

    // The state's asks reach the shell: the window comes back on the asked tab.
    window->hide();
    // The call goes through the state's pointer, checked above to be this Shell. Hiding the window
    // first makes the visibility check prove that the ask brought it back.
    r.state->shell()->openMain("agents");
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->currentTab(), MainTab::agents);
    EXPECT_EQ(r.state->preferences().string("mainWindowTab"), "agents");
    r.state->shell()->openSettings("menuBar");
    ASSERT_NE(shell.settingsWindow(), nullptr);
    EXPECT_TRUE(shell.settingsWindow()->isVisible());
    EXPECT_EQ(shell.settingsWindow()->selection(), SettingsPane::menuBar);
    // The asked pane must not stay pending once the window shows it, or a later opening could be
    // sent there again.
    EXPECT_FALSE(r.state->requestedSettingsTab());
    r.state->shell()->clipboard("kill 4211");
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "kill 4211");

    // Preparing to quit hides the window but does not delete it, so the pointer may still be read
    // afterwards.
    shell.prepareToQuit();
    EXPECT_FALSE(window->isVisible());
}

TEST(ShellGui, openMainHidesThePopoverAndKeepsOneWindow) {
    Running r;
    ShellOptions options = quickGrace();
    options.grace = std::chrono::hours(1); // stays waiting for a tray
    Shell shell(*r.state, options);
    // A decoy: the popover's tab has to win over this stored one, so landing on history below
    // would be a failure.
    r.state->preferences().setString("mainWindowTab", "history");
    shell.popover().showAt(QPoint(600, 10));
    ASSERT_TRUE(shell.popover().isPopoverShown());

    shell.popover().view()->setTab(PopoverTab::leftBehind);
    shell.popover().view()->openMainWindow();
    EXPECT_FALSE(shell.popover().isPopoverShown());
    MainWindow* window = shell.mainWindow();
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->isVisible());
    // The grace is still running, so the absence of a tray is not yet decided and the window must
    // not claim it.
    EXPECT_FALSE(window->noTray());
    EXPECT_EQ(window->currentTab(), MainTab::leftBehind);

    // Ctrl+Shift+D and the tray's entry bring the same window back on the tab it shows.
    window->hide();
    // trigger() runs the action directly without a key press, which is why the key sequence is
    // compared separately.
    shell.storageAction()->trigger();
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->currentTab(), MainTab::leftBehind);
    EXPECT_EQ(shell.storageAction()->shortcut(), QKeySequence("Ctrl+Shift+D"));
    window->hide();
    shell.tray().openAction()->trigger();
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(shell.mainWindow(), window);
    // The popover's tab replaced the stored history, and the two later openings left it alone.
    EXPECT_EQ(r.state->preferences().string("mainWindowTab"), "leftBehind");
}

TEST(ShellGui, dismissHidesTheShownPopover) {
    Running r;
    Shell shell(*r.state, quickGrace());
    shell.popover().showAt(QPoint(600, 10));
    ASSERT_TRUE(shell.popover().isPopoverShown());
    r.state->shell()->dismissPopover();
    EXPECT_FALSE(shell.popover().isPopoverShown());
}

TEST(ShellGui, aDeletedShellLeavesTheStateWithoutOne) {
    Running r;
    // The baseline is taken before the Shell exists, so whatever the state watches by itself does
    // not count against the window.
    const int watchers = r.state->monitor().watchers();
    {
        // The inner scope destroys the Shell while the state lives on. Its destructor has to clear
        // the state's pointer, or later asks would go to a deleted object.
        Shell shell(*r.state, quickGrace());
        ASSERT_TRUE(QTest::qWaitFor([&] { return shell.mainWindow() != nullptr; }, 60'000));
        EXPECT_EQ(r.state->monitor().watchers(), watchers + 1);
    }
    EXPECT_EQ(r.state->shell(), nullptr);
    EXPECT_FALSE(r.state->popoverOpen());
    EXPECT_EQ(r.state->monitor().watchers(), watchers) << "the shown window's watcher is given back";
}

TEST(QuitSignals, eachSignalQuitsThroughTheEventLoop) {
    // The handlers must be in place before the first raise: the default action of all three
    // signals ends the process, and the test run with it.
    QuitSignals signals;
    ASSERT_TRUE(signals.installed());
    QSignalSpy received(&signals, &QuitSignals::received);
    for (const int s : {SIGTERM, SIGINT, SIGHUP}) {
        // Counting from the current number makes each turn wait for its own signal: the second
        // turn starts at 1 and needs 2, so the first delivery cannot satisfy it.
        const int before = received.count();
        ASSERT_EQ(::raise(s), 0);
        ASSERT_TRUE(QTest::qWaitFor([&] { return received.count() > before; }, 60'000)) << s;
        EXPECT_EQ(received.last().at(0).toInt(), s);
    }
}

TEST(ShellGui, urlsStoreTheirTabAndBringTheWindowOthersAreIgnored) {
    Running r;
    Shell shell(*r.state, quickGrace());
    ASSERT_TRUE(QTest::qWaitFor([&] { return shell.mainWindow() != nullptr; }, 60'000));
    auto& preferences = r.state->preferences();
    // Hidden on purpose, so that visibility tells an accepted link from an ignored one.
    shell.mainWindow()->hide();

    shell.handleURL("HAVLORN://open?tab=cpu");
    shell.handleURL("https://example.invalid/?tab=cpu");
    // Still unset, which shows two things: neither link stored its cpu tab, and opening the window
    // at the start wrote no tab either.
    EXPECT_EQ(preferences.string("mainWindowTab"), std::nullopt);
    EXPECT_FALSE(shell.mainWindow()->isVisible());

    // In order: the last decides.
    shell.handleURL("havlorn://open?tab=memory");
    shell.handleURL("havlorn://open?tab=plans");
    // The link's plans is stored under the name agents. Had the first link been handled last,
    // memory would stand here.
    EXPECT_EQ(preferences.string("mainWindowTab"), "agents");
    EXPECT_TRUE(shell.mainWindow()->isVisible());
}

TEST(ShellGui, withoutATrayEveryStartOpensTheWindowAtLoginAndOnReopenToo) {
    Running r;
    auto options = quickGrace();
    // Even a start at login opens the window when there is no tray, since the application would
    // otherwise have nothing on screen to reach it by.
    options.loginItem = true;
    Shell shell(*r.state, options);
    // A reopen before the tray is decided waits for the launch.
    shell.reopen();
    EXPECT_EQ(shell.mainWindow(), nullptr);
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return shell.tray().mode() != TrayController::Mode::waiting; }, 120'000));
    ASSERT_NE(shell.mainWindow(), nullptr);
    EXPECT_TRUE(shell.mainWindow()->isVisible());
    EXPECT_FALSE(shell.tray().presence().trayFound);

    shell.mainWindow()->hide();
    // Once the mode is decided a reopen acts at once: the window is visible on return, without
    // running the event loop.
    shell.reopen();
    EXPECT_TRUE(shell.mainWindow()->isVisible());
}

TEST(ShellGui, thePopoversSettingsButtonKeepsTheWindowsPane) {
    Running r;
    ShellOptions options = quickGrace();
    options.grace = std::chrono::hours(1); // stays waiting for a tray
    Shell shell(*r.state, options);
    // Settings can be opened while the tray is still undecided. This sets the pane that the
    // popover's button, which names none, must leave selected.
    r.state->shell()->openSettings("history");
    SettingsWindow* window = shell.settingsWindow();
    ASSERT_NE(window, nullptr);
    ASSERT_EQ(window->selection(), SettingsPane::history);

    window->hide();
    shell.popover().showAt(QPoint(600, 10));
    ASSERT_TRUE(shell.popover().isPopoverShown());
    shell.popover().view()->footer()->settingsButton()->click();
    EXPECT_FALSE(shell.popover().isPopoverShown());
    // Hiding kept the window object, so the button brings back the same one with its selection
    // instead of building a new one.
    EXPECT_EQ(shell.settingsWindow(), window);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->selection(), SettingsPane::history);
    EXPECT_FALSE(r.state->requestedSettingsTab());
}

TEST(ShellGui, showInMenuBarOffTakesTheIconAway) {
    Running r;
    ShellOptions options = quickGrace();
    // A long grace keeps the tray decision from changing the presence during the test, so the spy
    // below counts just what the switch causes.
    options.grace = std::chrono::hours(1);
    Shell shell(*r.state, options);
    r.state->shell()->openSettings("menuBar");
    auto* pane = dynamic_cast<MenuBarPane*>(shell.settingsWindow()->pane(SettingsPane::menuBar));
    ASSERT_TRUE(pane);
    // The spy is attached after the pane is open and before the click, so the count of 1 belongs
    // to switching off alone.
    QSignalSpy presence(&shell.tray(), &TrayController::presenceChanged);
    ASSERT_TRUE(pane->showInMenuBar()->isChecked());
    pane->showInMenuBar()->click();
    // The tray follows the stored switch (its icon goes, as the X11 test shows).
    EXPECT_FALSE(MenuBarShown::readShown(r.state->preferences()));
    // The presence follows the switch even while the mode is still waiting; switching on again
    // restores it.
    EXPECT_FALSE(shell.tray().presence().iconShown);
    EXPECT_EQ(presence.count(), 1);
    pane->showInMenuBar()->click();
    EXPECT_TRUE(shell.tray().presence().iconShown);
}
