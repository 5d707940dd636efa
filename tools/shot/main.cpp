// havlorn-shot: pictures of the application's windows for a scenario.
//   havlorn-shot --scenario FILE --out DIR [--theme light|dark] [--only PREFIX]
//   havlorn-shot --tray --scenario FILE [--out DIR] [--pointer X,Y] [--grace MS] [--commands]
// The first renders offscreen and exits; --only main- adds every page of the
// main window at its default and smallest size (main-<page>-<w>x<h>, with
// -inspector where the app inspector may show). --tray runs the real tray icon and
// popover on the X server in DISPLAY over the scenario until Quit, prints what
// happens ("mode tray", "popover shown X Y W H", …) and, with --out, saves
// the screen each time the popover opens as x11-popover.png. --commands
// takes test commands on standard input (tools/shot/TrayCommands.h).
#include "Havlorn/Fakes/FakeAppServices.h"
#include "Havlorn/Kit/Fonts.h"
#include "Havlorn/Kit/Theme.h"
#include "Havlorn/Shell/QtLeakSuppressions.h"
#include "Havlorn/Shell/QuitSignals.h"
#include "Havlorn/Shell/Shell.h"
#include "Havlorn/State/AppState.h"
#include "Havlorn/Views/PopoverWindow.h"
#include "tools/shot/HistoryShots.h"
#include "tools/shot/ShotRenderer.h"
#include "tools/shot/ShotScenario.h"
#include "tools/shot/ShotSupport.h"
#include "tools/shot/TrayCommands.h"
#include "tools/shot/VitalsShots.h"

#include <QApplication>
#include <QCursor>
#include <QLocale>
#include <QScreen>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

using namespace havlorn;

namespace {

struct Arguments {
    std::optional<std::string> scenario;
    std::optional<std::string> out;
    std::optional<std::string> theme;
    std::optional<std::string> only;
    std::optional<QPoint> pointer;
    std::optional<int> graceMs;
    bool tray = false;
    bool commands = false;
};

int usage(const char* problem) {
    if (problem) std::fprintf(stderr, "havlorn-shot: %s\n", problem);
    std::fprintf(
        stderr,
        "usage: havlorn-shot --scenario FILE --out DIR [--theme light|dark] [--only PREFIX]\n"
        "       havlorn-shot --tray --scenario FILE [--out DIR] [--pointer X,Y] [--grace MS] [--commands]\n");
    return 2;
}

std::optional<Arguments> parse(int argc, char** argv, const char*& problem) {
    Arguments a;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const auto value = [&]() -> std::optional<std::string> {
            if (i + 1 >= argc) return std::nullopt;
            return std::string(argv[++i]);
        };
        if (arg == "--tray") {
            a.tray = true;
        } else if (arg == "--commands") {
            a.commands = true;
        } else if (arg == "--scenario" || arg == "--out" || arg == "--theme" || arg == "--only" ||
                   arg == "--pointer" || arg == "--grace") {
            const auto v = value();
            if (!v) {
                problem = "an option lacks its value";
                return std::nullopt;
            }
            if (arg == "--scenario") a.scenario = v;
            if (arg == "--out") a.out = v;
            if (arg == "--theme") a.theme = v;
            if (arg == "--only") a.only = v;
            if (arg == "--grace") a.graceMs = std::atoi(v->c_str());
            if (arg == "--pointer") {
                int x = 0, y = 0;
                if (std::sscanf(v->c_str(), "%d,%d", &x, &y) != 2) {
                    problem = "--pointer takes X,Y";
                    return std::nullopt;
                }
                a.pointer = QPoint(x, y);
            }
        } else {
            problem = "unknown argument";
            return std::nullopt;
        }
    }
    if (!a.scenario) {
        problem = "--scenario is required";
        return std::nullopt;
    }
    if (!a.tray && !a.out) {
        problem = "--out is required";
        return std::nullopt;
    }
    if (a.theme && *a.theme != "light" && *a.theme != "dark") {
        problem = "--theme is light or dark";
        return std::nullopt;
    }
    return a;
}

void say(const QString& line) {
    std::printf("%s\n", qPrintable(line));
    std::fflush(stdout);
}

int runTray(const Arguments& a) {
    QuitSignals quitSignals;
    Theme::instance().start();
    if (a.pointer) QCursor::setPos(*a.pointer);

    QTemporaryDir root;
    if (!root.isValid()) return usage("no temporary folder");
    const auto scenario = ShotScenario::load(*a.scenario, ShotScenario::clock());
    const shot::Surroundings surroundings(scenario);
    FakeAppServices services(root.path().toStdString(), ShotScenario::clock());
    scenario.prepare(services);
    // The main window's pages read as the pictures show them; the figures
    // hold still, so a control read twice has the same name.
    if (const Json vitals = vitalsBlock(scenario); !vitals.empty())
        useShotVitals(services, scenario, vitals, true);
    prepareHistory(services, scenario);
    AppState state(services.take());
    scenario.apply(state);

    ShellOptions options;
    if (a.graceMs) options.grace = std::chrono::milliseconds(*a.graceMs);
    Shell shell(state, options);
    if (a.commands) followTrayCommands(state, shell);
    QObject::connect(&shell.tray(), &TrayController::modeChanged, [&](TrayController::Mode mode) {
        say(mode == TrayController::Mode::tray ? "mode tray" : "mode noTray");
    });
    QObject::connect(&shell.popover(), &PopoverWindow::shownChanged, [&](bool shown) {
        if (!shown) {
            say("popover hidden");
            return;
        }
        // Once the server mapped it and the height animation (380 ms) ended.
        QTimer::singleShot(1000, &shell, [&] {
            if (!shell.popover().isPopoverShown()) return;
            const QRect g = shell.popover().frameGeometry();
            say(QString("popover shown %1 %2 %3 %4").arg(g.x()).arg(g.y()).arg(g.width()).arg(g.height()));
            if (a.out) {
                std::filesystem::create_directories(*a.out);
                const QString file = QString::fromStdString(*a.out) + "/x11-popover.png";
                QGuiApplication::primaryScreen()->grabWindow(0).save(file, "PNG");
            }
        });
    });
    QObject::connect(qApp, &QCoreApplication::aboutToQuit, [&] {
        shell.prepareToQuit();
        state.shutdown();
    });
    say("ready");
    return QApplication::exec();
}

} // namespace

int main(int argc, char** argv) {
    const char* problem = nullptr;
    const auto arguments = parse(argc, argv, problem);
    if (!arguments) return usage(problem);
    // Fixed surroundings, so reruns draw the same pixels.
    ::setenv("TZ", "UTC", 1);
    ::setenv("QT_SCALE_FACTOR", "1", 1);
    if (!arguments->tray)
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    else if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        ::setenv("QT_QPA_PLATFORM", "xcb", 1);

    QApplication app(argc, argv);
    QApplication::setApplicationName("Havlorn");
    QApplication::setQuitOnLastWindowClosed(false);
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    Fonts::customFontsAvailable();
    try {
        if (arguments->tray) return runTray(*arguments);
        ShotOptions options;
        options.scenario = *arguments->scenario;
        options.out = *arguments->out;
        options.only = arguments->only;
        int written = 0;
        for (const auto theme : {Appearance::light, Appearance::dark}) {
            if (arguments->theme && *arguments->theme != (theme == Appearance::dark ? "dark" : "light"))
                continue;
            options.theme = theme;
            for (const auto& file : renderShots(options)) {
                std::printf("%s %dx%d\n", file.path.c_str(), file.size.width(), file.size.height());
                ++written;
            }
        }
        return written > 0 ? 0 : 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "havlorn-shot: %s\n", e.what());
        return 1;
    }
}
