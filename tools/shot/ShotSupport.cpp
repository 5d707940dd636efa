/*
 * Sets up what the pictures need around them and does the grabbing. Surroundings swaps the home
 * folder, the icon folders and the machine's facts for the scenario's while it lives, and
 * monitorClock with tickMonitor plays readings up to the fixed clock. The window functions follow
 * one pattern: show offscreen, settle, let the caller change something, settle again, grab. The
 * environment, the machine port and the monitor's time belong to the whole process, so two runs
 * cannot overlap in it.
 */
#include "tools/shot/ShotSupport.h"

#include "Havlorn/Kit/FileChooser.h"
#include "Havlorn/Kit/IconCache.h"
#include "Havlorn/Model/Vitals/MachineFacts.h"
#include "Havlorn/State/AppState.h"
#include "Havlorn/State/Preferences.h"
#include "Havlorn/State/SystemMonitor.h"
#include "Havlorn/Views/AppStatePopoverOps.h"
#include "Havlorn/Views/Main/MainWindow.h"
#include "Havlorn/Views/PopoverView.h"
#include "Havlorn/Views/Settings/SettingsWindow.h"
#include "HavlornCore/integrations/CLIInstaller.h"
#include "tools/shot/ShotScenario.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QElapsedTimer>
#include <QMenu>
#include <QPainter>
#include <QTemporaryDir>
#include <QTimer>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <stdexcept>

namespace havlorn::shot {

namespace {

// Each of these can lead away from the temporary home, so HomeOverride clears them all and sets
// three anew. A variable it sets must be listed here, or it will not be put back.
constexpr const char* homeVariables[] = {"HOME",           "XDG_DATA_HOME",  "XDG_CONFIG_HOME",
                                         "XDG_CACHE_HOME", "XDG_STATE_HOME", "CLAUDE_CONFIG_DIR",
                                         "CODEX_HOME"};

// Copies its values out of the scenario, so it does not depend on the scenario staying alive.
class ScenarioMachine final : public MachinePort {
  public:
    explicit ScenarioMachine(const ShotScenario& scenario)
        : processor_(scenario.processor), volumes_(scenario.volumes()), uptime_(scenario.uptime) {}
    Processor processor() override { return processor_; }
    std::vector<Volume> volumes() override { return volumes_; }
    double uptime() override { return uptime_; }

  private:
    Processor processor_;
    std::vector<Volume> volumes_;
    double uptime_;
};

// Read by the monitor's threads too.
std::atomic<double>& monitorSeconds() {
    // Starts at the scenario's clock, so a monitor that is never ticked already reads the final
    // moment.
    static std::atomic<double> seconds{ShotScenario::clock().secondsSince1970()};
    return seconds;
}

} // namespace

HomeOverride::HomeOverride(const std::string& home) {
    for (const char* name : homeVariables) {
        const char* value = std::getenv(name);
        // The value is copied before unsetenv, because getenv's pointer need not stay valid after
        // it. An empty optional means the variable was not set, which differs from set to an empty
        // text.
        saved_[name] = value ? std::optional<std::string>(value) : std::nullopt;
        ::unsetenv(name);
    }
    ::setenv("HOME", home.c_str(), 1);
    ::setenv("XDG_DATA_HOME", (home + "/.local/share").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (home + "/.config").c_str(), 1);
}

HomeOverride::~HomeOverride() {
    // Variables that were unset before are removed again, not left as empty strings.
    for (const auto& [name, value] : saved_)
        value ? ::setenv(name.c_str(), value->c_str(), 1) : ::unsetenv(name.c_str());
}

Surroundings::Surroundings(const ShotScenario& scenario) : root_(std::make_unique<QTemporaryDir>()) {
    if (!root_->isValid()) throw std::runtime_error("no temporary folder for the pictures' home");
    // canonical needs an existing path, so it is applied to the temporary folder, and "/home" is
    // added before that folder is made.
    const std::string home = std::filesystem::canonical(root_->path().toStdString()).string() + "/home";
    std::filesystem::create_directories(home + "/.local/share");
    home_ = std::make_unique<HomeOverride>(home);
    IconCache::shared().useDataFolders({QString::fromStdString(home + "/.local/share")}, {});
    MachineFacts::setPort(std::make_shared<ScenarioMachine>(scenario));
}

// Only the port needs undoing by hand; the environment returns when home_ is destroyed.
Surroundings::~Surroundings() { MachineFacts::setPort(nullptr); }

// The second function rounds down to midnight UTC, so the computer's time zone has no say:
// 1,781,000,000 becomes 1,780,963,200.
MonitorClock monitorClock() {
    return {[] { return Timestamp::fromSecondsSince1970(monitorSeconds().load()); },
            [](Timestamp t) {
                return Timestamp::fromSecondsSince1970(std::floor(t.secondsSince1970() / 86'400) * 86'400);
            }};
}

// Plays the readings forward so that the last one falls exactly on the scenario's clock. With 300
// ticks the first is at 598 seconds before it and each next one 2 seconds later.
void tickMonitor(SystemMonitor& monitor, int ticks) {
    const double last = ShotScenario::clock().secondsSince1970();
    for (int i = 0; i < ticks; ++i) {
        monitorSeconds() = last - 2.0 * (ticks - 1 - i);
        // Network and GPU are switched on whatever the monitor planned, so both are read at each
        // tick.
        auto plan = monitor.plan();
        plan.net = true;
        plan.gpu = true;
        monitor.apply(monitor.read(plan));
    }
}

// Keeps an executable script at the path CLIInstaller gives for this state's executable while the
// object lives. The temporary stream closes at the end of its statement, so the file exists before
// its permissions change. Errors are ignored.
ToolBeside::ToolBeside(const AppState& state)
    : path_(CLIInstaller::toolBesideExecutable(state.paths().executable)) {
    std::error_code ignored;
    std::filesystem::create_directories(path_.parent_path(), ignored);
    std::ofstream(path_) << "#!/bin/sh\n";
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all, ignored);
}

ToolBeside::~ToolBeside() {
    std::error_code ignored;
    std::filesystem::remove(path_, ignored);
}

// Sends a right click and returns the window with its menu in one picture. The timer does the
// grabbing because a menu run with exec() keeps sendEvent from returning until it closes; for a
// menu that opens without blocking, the loop after the event waits up to ten seconds.
QImage withContextMenu(QWidget& window, QWidget& target, QPoint at) {
    QImage menuImage;
    QPoint menuAt;
    // A menu opened with exec() is grabbed from inside its own loop.
    QTimer poll;
    poll.setInterval(10);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!menu) return;
        poll.stop();
        menuImage = menu->grab().toImage();
        menuAt = window.mapFromGlobal(menu->pos());
        // Closing ends the menu's own loop, which lets sendEvent return.
        menu->close();
    });
    poll.start();
    QContextMenuEvent event(QContextMenuEvent::Mouse, at, target.mapToGlobal(at));
    QApplication::sendEvent(&target, &event);
    QElapsedTimer clock;
    clock.start();
    while (poll.isActive() && clock.elapsed() < 10'000)
        QApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
    poll.stop();
    settle();
    const QImage shown = window.grab().toImage();
    // The picture grows to hold a menu that sticks out. A 400 by 300 window with a 200 by 100 menu
    // at (350, 250) gives 550 by 350; a menu at x = -20 shifts the window 20 px right. With no
    // menu the rectangle is the window's.
    const QRect all = QRect(QPoint(), shown.size()).united(QRect(menuAt, menuImage.size()));
    QImage out(all.size(), QImage::Format_ARGB32_Premultiplied);
    out.fill(window.palette().color(QPalette::Window));
    QPainter p(&out);
    p.drawImage(-all.topLeft(), shown);
    if (!menuImage.isNull()) p.drawImage(menuAt - all.topLeft(), menuImage);
    return out;
}

// Copies the rules file from beside this program into the state's folder. Errors are dropped: a
// missing source leaves no rules there, and an existing copy is kept.
void placeLeftoverRules(const std::filesystem::path& root) {
    namespace fs = std::filesystem;
    const fs::path rules = fs::path(QCoreApplication::applicationDirPath().toStdString()) / "leftovers.json";
    const fs::path bin = root / "bin";
    std::error_code ec;
    fs::create_directories(bin, ec);
    fs::copy_file(rules, bin / "leftovers.json", ec);
}

// Repeats because finished background work posts events, and handling those can start more work or
// a new layout. Without a state only events are handled.
void settle(AppState* state) {
    for (int i = 0; i < 5; ++i) {
        if (state) state->ioPool().waitForDone();
        QApplication::processEvents();
    }
}

// Activation arrives through the event loop, so it has to be waited for. After five seconds the
// function returns without a sign of failure.
void activate(QWidget& window) {
    window.activateWindow();
    QElapsedTimer waited;
    waited.start();
    while (!window.isActiveWindow() && waited.elapsed() < 5'000)
        QApplication::processEvents(QEventLoop::AllEvents, 50);
}

// setUp is called without a check, so it must hold a function here, unlike in mainWindow and
// popover.
QImage settingsPane(AppState& state, SettingsPane pane, const std::function<void(SettingsWindow&)>& setUp) {
    auto window = std::make_unique<SettingsWindow>(state, SettingsContext{});
    // The unique_ptr owns the window, so Qt must not delete it as well when it closes.
    window->setAttribute(Qt::WA_DeleteOnClose, false);
    window->setAttribute(Qt::WA_DontShowOnScreen);
    window->resize(SettingsWindow::defaultWidth, SettingsWindow::defaultHeight);
    window->select(pane);
    window->show();
    settle();
    setUp(*window);
    settle();
    auto picture = window->grab().toImage();
    window->hide();
    settle();
    return picture;
}

QImage mainWindow(AppState& state, PopoverOps& ops, const std::string& tab,
                  const std::function<void(MainWindow&)>& setUp, QSize size) {
    if (!size.isValid()) size = MainWindow::defaultSize;
    GivenFileChooser files(std::nullopt);
    // The tab reaches the window only through this preference, so it is written before the window
    // is built, and it stays in the state afterwards.
    state.preferences().setString("mainWindowTab", tab);
    MainWindow window(state, ops, files);
    window.resize(size);
    window.setAttribute(Qt::WA_DontShowOnScreen);
    window.show();
    settle();
    if (setUp) {
        setUp(window);
        settle();
    }
    // Brings the window back to the asked size in case setUp's changes made it grow.
    window.resize(size);
    settle();
    QImage image = window.grab().toImage();
    window.hide();
    return image;
}

// Makes a report by hand and lets AppState word it, so the toast reads as the application's own.
// Only the first ghost counts; with an empty list there are no ports and 0 bytes freed.
Toast stopToast(const std::vector<Ghost>& ghosts, bool notPermitted) {
    KillReport report;
    std::vector<std::uint16_t> ports;
    if (!ghosts.empty()) {
        report.target = ghosts.front().root.identity;
        ports = ghosts.front().ports;
    }
    if (notPermitted) {
        report.status = KillReport::Status::partial();
        report.outcomes.emplace(report.target, MemberOutcome::notPermitted());
    } else {
        report.outcomes.emplace(report.target, MemberOutcome::stoppedBySIGTERM());
        // 15 is SIGTERM, in keeping with the outcome above.
        report.signalsSent = {15};
        report.freedBytes = ghosts.empty() ? 0 : ghosts.front().footprint;
    }
    const auto summary = AppState::killSummary(report, ports);
    return {summary.message, summary.isError};
}

QImage popover(AppState& state, PopoverOps& ops, PopoverTab tab, const std::function<void(QWidget&)>& setUp,
               const std::function<QImage(QWidget&)>& take) {
    // Other implementations of PopoverOps are left as they are.
    if (auto* own = dynamic_cast<AppStatePopoverOps*>(&ops)) {
        own->setMainWindowAvailable(true);
        own->setSettingsWindowAvailable(true);
    }
    PopoverView view(state, ops);
    view.setAnimationsEnabled(false);
    view.setAttribute(Qt::WA_DontShowOnScreen);
    view.setTab(tab);
    view.show();
    settle();
    if (setUp) {
        setUp(view);
        settle();
    }
    // setUp may have changed the content's height, so the size is worked out again before the
    // grab.
    view.adjustSize();
    settle();
    // take lets a caller make the picture itself, for instance with withContextMenu.
    QImage image = take ? take(view) : view.grab().toImage();
    view.hide();
    return image;
}

// The widget belongs to the caller and is still shown when this returns.
QImage widget(QWidget& w, QSize size) {
    w.setAttribute(Qt::WA_DontShowOnScreen);
    w.setAutoFillBackground(true);
    w.resize(size);
    w.show();
    settle();
    return w.grab().toImage();
}

} // namespace havlorn::shot
