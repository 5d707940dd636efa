// Havlorn, the tray application: one per user, on X11 or XWayland.
#include "Havlorn/Kit/FontRegistrar.h"
#include "Havlorn/Kit/InstanceLock.h"
#include "Havlorn/Kit/SymbolIcon.h"
#include "Havlorn/Kit/SymbolTable.h"
#include "Havlorn/Kit/Theme.h"
#include "Havlorn/Model/PopoverRoutes.h"
#include "Havlorn/Shell/InstanceServer.h"
#include "Havlorn/Shell/QtLeakSuppressions.h"
#include "Havlorn/Shell/QuitSignals.h"
#include "Havlorn/Shell/Restart.h"
#include "Havlorn/Shell/Shell.h"
#include "Havlorn/Shell/TrayController.h"
#include "Havlorn/State/AppState.h"
#include "Havlorn/Views/PopoverWindow.h"
#include "HavlornCore/signatures/SignatureLoader.h"
#include "HavlornCore/system/DetachedThreads.h"
#include "HavlornCore/system/MallocArenas.h"
#include "HavlornCore/system/OpenFileLimit.h"
#include "HavlornLogic/foundation/ProgramFiles.h"

#include <QApplication>
#include <QIcon>
#include <QTimer>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

using namespace havlorn;

namespace {

// What --help prints; the manual page is made from it too.
std::string helpText() {
    std::string text = "usage: Havlorn [--login-item] [havlorn://open?tab=TAB]\n"
                       "Finds and stops what AI coding agent sessions leave running, from the tray.\n"
                       "\n"
                       "Havlorn runs once per user: a later start hands its links to the running one,\n"
                       "or brings that one's window forward, and leaves.\n"
                       "\n"
                       "  --login-item  the start at login (the autostart entry): no window opens\n"
                       "                while a tray shows Havlorn's icon\n"
                       "  havlorn://open?tab=TAB\n"
                       "                brings the main window forward on TAB, one of";
    std::vector<std::string> words;
    for (const auto tab : PopoverRoutes::mainTabs)
        words.push_back(std::string(tab) + ",");
    words.back().pop_back();
    for (const char* word : {"(awake", "and", "plans", "open", "agents)"})
        words.emplace_back(word);
    const std::string indent(16, ' ');
    std::size_t column = text.size() - text.rfind('\n') - 1;
    for (const auto& word : words) {
        if (column + 1 + word.size() > 79) {
            text += "\n" + indent + word;
            column = indent.size() + word.size();
        } else {
            text += " " + word;
            column += 1 + word.size();
        }
    }
    return text + "\n";
}

QIcon applicationIcon() {
    QIcon icon;
    for (const int side : {16, 32, 48, 64, 128, 256})
        icon.addPixmap(SymbolIcon::pixmap(SymbolTable::appIcon, side, Qt::black, 1.0));
    return icon;
}

// How long the end gives threads nobody joins.
constexpr std::chrono::milliseconds quitWaitForDetached{1000};

} // namespace

int main(int argc, char** argv) {
    boundMallocArenas();
    raiseOpenFileLimit();
    bool loginItem = false;
    std::vector<std::string> arguments;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--login-item") == 0) {
            loginItem = true;
        } else if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::fputs(helpText().c_str(), stdout);
            return std::fflush(stdout) == 0 ? 0 : 1;
        }
        arguments.emplace_back(argv[i]);
    }
    // QApplication takes its own options out of argv; a restart gets them all back.
    const std::vector<char*> startArguments(argv, argv + argc + 1);

    // A parentless popup cannot be placed on native Wayland: X11 or XWayland only.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        if (qEnvironmentVariableIsEmpty("DISPLAY")) {
            std::fprintf(stderr, "Havlorn needs an X11 display or XWayland.\n");
            return 1;
        }
        qputenv("QT_QPA_PLATFORM", "xcb");
    }

    int code = 0;
    {
        auto lock = std::make_unique<InstanceLock>("instance");
        if (lock->state() == InstanceLock::State::heldElsewhere) {
            // The running copy takes the URLs, or brings itself forward.
            const auto sent = InstanceClient::send(InstanceServer::socketPath(lock->path().parent_path()),
                                                   InstanceClient::lines(arguments));
            if (sent.outcome == InstanceClient::Outcome::delivered) return 0;
            if (sent.outcome == InstanceClient::Outcome::tooLong) {
                std::fprintf(stderr, "Havlorn is already running, but %s.\n", sent.error.c_str());
                return 1;
            }
            std::fprintf(stderr, "Havlorn is already running, but it did not answer: %s\n",
                         sent.error.c_str());
            return 1;
        }
        if (!lock->acquired())
            std::fprintf(stderr, "Havlorn: %s; going on without the single-instance lock.\n",
                         lock->error().c_str());

        QApplication app(argc, argv);
        QApplication::setApplicationName("Havlorn");
        QApplication::setOrganizationName("Havlorn");
        QGuiApplication::setDesktopFileName("app.havlorn.Havlorn");
        QApplication::setQuitOnLastWindowClosed(false);
        QuitSignals quitSignals;
        // Said once, so a broken install shows where it is run from. Only looked
        // for here: the fonts register on first use, after the tray icon.
        const auto folders = FontRegistrar::searchFolders();
        if (std::none_of(folders.begin(), folders.end(),
                         [](const QString& folder) { return !FontRegistrar::urls(folder).isEmpty(); }))
            std::fprintf(stderr, "Havlorn: the bundled fonts were not found (fonts/ beside the program or "
                                 "share/havlorn/fonts); the system's font stands in.\n");
        if (!SignatureLoader::locate(programFiles::runningProgram()))
            std::fprintf(stderr, "Havlorn: signatures.json was not found (beside the program or in "
                                 "share/havlorn); agent sessions cannot be recognised.\n");
        Theme::instance().start();

        // Without the lock another copy may own the socket: later starts then find that one.
        auto server =
            std::make_unique<InstanceServer>(InstanceServer::socketPath(lock->path().parent_path()));
        if (lock->acquired() && !server->listen())
            std::fprintf(stderr, "Havlorn: %s; later starts cannot reach this one.\n",
                         server->error().toLocal8Bit().constData());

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
        QObject::connect(server.get(), &InstanceServer::urlReceived, shell.get(), &Shell::handleURL);
        QObject::connect(server.get(), &InstanceServer::reopenReceived, shell.get(), &Shell::reopen);
        // URLs this start was given, once the event loop runs.
        QTimer::singleShot(0, shell.get(), [&shell, &arguments] {
            for (const auto& line : InstanceClient::lines(arguments))
                if (line.rfind("url ", 0) == 0) shell->handleURL(QString::fromStdString(line.substr(4)));
        });

        QObject::connect(&app, &QCoreApplication::aboutToQuit, [&] {
            server->close();
            shell->prepareToQuit();
            state->shutdown();
        });
        code = QApplication::exec();
        shell.reset();
        state.reset();
        server.reset();
    }
    // Everything above is gone, the lock with it: a fresh copy may take over.
    Restart::execIfRequested(const_cast<char**>(startArguments.data()));
    // A lane's job or a reaper the stop token could not end yet would run
    // on while statics are destroyed: after the orderly part, the end is
    // bounded.
    if (!detached::settle(quitWaitForDetached)) {
        std::fflush(nullptr);
        ::_exit(code);
    }
    return code;
}
