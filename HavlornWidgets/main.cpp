// havlorn-widgets: Havlorn's figures in small windows on the desktop, read
// from the snapshot the application writes. One per user.
//   havlorn-widgets [--kind NAME]...   NAME: leftBehind, agents, memory, plan, freed, overview
#include "Havlorn/Kit/InstanceLock.h"
#include "Havlorn/Kit/Theme.h"
#include "HavlornWidgets/SnapshotFeed.h"
#include "HavlornWidgets/WidgetChoice.h"
#include "HavlornWidgets/WidgetsApp.h"

#include <QApplication>
#include <QLocale>
#include <QSettings>
#include <QTimeZone>

#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

using namespace havlorn;

// Arguments are handled before the lock and QApplication, so help and a usage error need neither a
// display nor a free lock.
int main(int argc, char** argv) {
    std::vector<std::string> arguments(argv + 1, argv + argc);
    const auto parsed = parseWidgetArguments(arguments);
    if (parsed.error) {
        std::fprintf(stderr, "havlorn-widgets: %s\n", parsed.error->c_str());
        return 2;
    }
    if (parsed.help) {
        std::fputs(widgetsHelp().c_str(), stdout);
        return 0;
    }

    // Windows are placed by their own position, which native Wayland does not allow.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && !qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "xcb");

    InstanceLock lock("widgets");
    // A second start is not treated as a failure: it says so and exits with 0.
    if (lock.state() == InstanceLock::State::heldElsewhere) {
        std::printf("Havlorn Widgets is already running.\n");
        return 0;
    }
    if (!lock.acquired())
        std::fprintf(stderr, "havlorn-widgets: %s; going on without the single-instance lock.\n",
                     lock.error().c_str());

    // A write to a closed pipe then fails with an error instead of ending the process.
    std::signal(SIGPIPE, SIG_IGN);
    QApplication app(argc, argv);
    // The application and organization names come before the QSettings below, whose default
    // constructor derives its file's path from them.
    QApplication::setApplicationName("havlorn-widgets");
    QApplication::setOrganizationName("Havlorn");
    QGuiApplication::setDesktopFileName("app.havlorn.HavlornWidgets");
    // The program ends through quitRequested, not when Qt sees the last window close.
    QApplication::setQuitOnLastWindowClosed(false);
    Theme::instance().start();

    // ~/.config/Havlorn/havlorn-widgets.conf
    QSettings settings;
    WidgetsAppOptions options;
    options.widgets = chooseWidgets(parsed.kinds, WidgetsApp::savedWidgets(settings));
    options.folder = SnapshotFeed::defaultFolder();
    options.clock = {QTimeZone::systemTimeZoneId().toStdString(), QLocale::system().name().toStdString()};
    // Declared after settings and so destroyed before it, as it keeps a reference.
    WidgetsApp widgets(options, settings);
    // Queued, so the menu action or the remove call that asked can finish before the application
    // is told to quit.
    QObject::connect(&widgets, &WidgetsApp::quitRequested, &app, &QCoreApplication::quit,
                     Qt::QueuedConnection);
    widgets.showAll();
    return QApplication::exec();
}
