// Havlorn, the tray application: one per user, on X11 or XWayland.
#include "Havlorn/Kit/InstanceLock.h"
#include "Havlorn/Kit/SymbolIcon.h"
#include "Havlorn/Kit/SymbolTable.h"
#include "Havlorn/Kit/Theme.h"
#include "Havlorn/Shell/QtLeakSuppressions.h"
#include "Havlorn/Shell/QuitSignals.h"
#include "Havlorn/Shell/Shell.h"
#include "Havlorn/Shell/TrayController.h"
#include "Havlorn/State/AppState.h"
#include "Havlorn/Views/PopoverWindow.h"

#include <QApplication>
#include <QIcon>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

using namespace havlorn;

namespace {

QIcon applicationIcon() {
    QIcon icon;
    for (const int side : {16, 32, 48, 64, 128, 256})
        icon.addPixmap(SymbolIcon::pixmap(SymbolTable::appIcon, side, Qt::black, 1.0));
    return icon;
}

} // namespace

int main(int argc, char** argv) {
    bool loginItem = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--login-item") == 0) {
            loginItem = true;
        } else if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::printf("usage: Havlorn [--login-item]\n");
            return 0;
        }
    }

    // A parentless popup cannot be placed on native Wayland: X11 or XWayland only.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        if (qEnvironmentVariableIsEmpty("DISPLAY")) {
            std::fprintf(stderr, "Havlorn needs an X11 display or XWayland.\n");
            return 1;
        }
        qputenv("QT_QPA_PLATFORM", "xcb");
    }

    InstanceLock lock("instance");
    if (lock.state() == InstanceLock::State::heldElsewhere) {
        std::printf("Havlorn is already running.\n");
        return 0;
    }
    if (!lock.acquired())
        std::fprintf(stderr, "Havlorn: %s; going on without the single-instance lock.\n",
                     lock.error().c_str());

    QApplication app(argc, argv);
    QApplication::setApplicationName("Havlorn");
    QApplication::setOrganizationName("Havlorn");
    QGuiApplication::setDesktopFileName("app.havlorn.Havlorn");
    QApplication::setQuitOnLastWindowClosed(false);
    QuitSignals quitSignals;
    Theme::instance().start();

    auto state = std::make_unique<AppState>(AppStateServices::live(AppPaths::standard()));
    ShellOptions options;
    options.loginItem = loginItem;
    auto shell = std::make_unique<Shell>(*state, options);
    // The tray icon comes first at login; the fonts (registered on first use), the window
    // icon and the popover's content are made once the tray is decided.
    QObject::connect(
        &shell->tray(), &TrayController::modeChanged, &app,
        [&shell] {
            QTimer::singleShot(0, shell.get(), [&shell] {
                QApplication::setWindowIcon(applicationIcon());
                shell->popover().prepare();
            });
        },
        Qt::SingleShotConnection);

    QObject::connect(&app, &QCoreApplication::aboutToQuit, [&] {
        shell->prepareToQuit();
        state->shutdown();
    });
    const int code = QApplication::exec();
    shell.reset();
    state.reset();
    return code;
}
