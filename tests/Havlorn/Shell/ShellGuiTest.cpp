// The shell offscreen, where no tray can exist: after the grace it opens the
// popover's content in an ordinary window; it answers the state's shell asks;
// the quit signals end the application through quit().
#include "Havlorn/Fakes/FakeAppServices.h"
#include "Havlorn/Shell/QuitSignals.h"
#include "Havlorn/Shell/Shell.h"
#include "Havlorn/State/AppState.h"
#include "Havlorn/Views/PopoverView.h"
#include "Havlorn/Views/PopoverWindow.h"
#include "HavlornLogic/support/TempDir.h"

#include <QApplication>
#include <QClipboard>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <csignal>

using namespace havlorn;

namespace {

struct Running {
    test::TempDir dir;
    FakeAppServices fakes{dir.path()};
    std::unique_ptr<AppState> state = std::make_unique<AppState>(fakes.take());
    ~Running() { state->shutdown(); }
};

ShellOptions quickGrace() {
    ShellOptions o;
    o.grace = std::chrono::milliseconds(10);
    // No bus: nothing can announce a watcher.
    o.bus = QDBusConnection(QStringLiteral("no-bus"));
    return o;
}

} // namespace

TEST(ShellGui, withoutATrayThePopoverContentOpensInAnOrdinaryWindow) {
    Running r;
    Shell shell(*r.state, quickGrace());
    EXPECT_EQ(r.state->shell(), &shell);
    EXPECT_EQ(shell.noTrayWindow(), nullptr);
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return shell.tray().mode() != TrayController::Mode::waiting; }, 60'000));
    EXPECT_EQ(shell.tray().mode(), TrayController::Mode::noTray);
    EXPECT_EQ(shell.tray().icon(), nullptr);
    QWidget* window = shell.noTrayWindow();
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(window->isWindow());
    EXPECT_EQ(window->windowTitle(), "Havlorn");
    EXPECT_NE(window->findChild<PopoverView*>(), nullptr);
    EXPECT_TRUE(r.state->popoverOpen()) << "the shown content counts as the open popover";
    // The windows that do not exist yet keep their menu entries off.
    EXPECT_FALSE(shell.tray().openAction()->isEnabled());
    EXPECT_FALSE(shell.tray().settingsAction()->isEnabled());

    // The state's asks reach the shell: the window comes back when hidden.
    window->hide();
    r.state->shell()->openMain("agents");
    EXPECT_TRUE(window->isVisible());
    r.state->shell()->clipboard("kill 4211");
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "kill 4211");

    shell.prepareToQuit();
    EXPECT_FALSE(window->isVisible());
    EXPECT_FALSE(r.state->popoverOpen());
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
    {
        Shell shell(*r.state, quickGrace());
        ASSERT_TRUE(QTest::qWaitFor([&] { return shell.noTrayWindow() != nullptr; }, 60'000));
    }
    EXPECT_EQ(r.state->shell(), nullptr);
    EXPECT_FALSE(r.state->popoverOpen());
}

TEST(QuitSignals, eachSignalQuitsThroughTheEventLoop) {
    QuitSignals signals;
    ASSERT_TRUE(signals.installed());
    QSignalSpy received(&signals, &QuitSignals::received);
    for (const int s : {SIGTERM, SIGINT, SIGHUP}) {
        const int before = received.count();
        ASSERT_EQ(::raise(s), 0);
        ASSERT_TRUE(QTest::qWaitFor([&] { return received.count() > before; }, 60'000)) << s;
        EXPECT_EQ(received.last().at(0).toInt(), s);
    }
}

TEST(ShellGui, urlsStoreTheirTabAndBringTheWindowOthersAreIgnored) {
    Running r;
    Shell shell(*r.state, quickGrace());
    ASSERT_TRUE(QTest::qWaitFor([&] { return shell.noTrayWindow() != nullptr; }, 60'000));
    auto& preferences = r.state->preferences();
    shell.noTrayWindow()->hide();

    shell.handleURL("HAVLORN://open?tab=cpu");
    shell.handleURL("https://example.invalid/?tab=cpu");
    EXPECT_EQ(preferences.string("mainWindowTab"), std::nullopt);
    EXPECT_FALSE(shell.noTrayWindow()->isVisible());

    // In order: the last decides.
    shell.handleURL("havlorn://open?tab=memory");
    shell.handleURL("havlorn://open?tab=plans");
    EXPECT_EQ(preferences.string("mainWindowTab"), "agents");
    EXPECT_TRUE(shell.noTrayWindow()->isVisible());
}

TEST(ShellGui, withoutATrayEveryStartOpensTheWindowAtLoginAndOnReopenToo) {
    Running r;
    auto options = quickGrace();
    options.loginItem = true;
    Shell shell(*r.state, options);
    // A reopen before the tray is decided waits for the launch.
    shell.reopen();
    EXPECT_EQ(shell.noTrayWindow(), nullptr);
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return shell.tray().mode() != TrayController::Mode::waiting; }, 120'000));
    ASSERT_NE(shell.noTrayWindow(), nullptr);
    EXPECT_TRUE(shell.noTrayWindow()->isVisible());
    EXPECT_FALSE(shell.tray().presence().trayFound);

    shell.noTrayWindow()->hide();
    shell.reopen();
    EXPECT_TRUE(shell.noTrayWindow()->isVisible());
}
