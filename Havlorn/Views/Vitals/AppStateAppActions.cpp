/*
 * Decides whether an app may be quit, and quits, kills or reveals it through the ports it was
 * given. canQuit is the common gate: quitNow and kill both ask it again when they act, so an app
 * that changed since its menu opened is refused. Force quit puts a dialog before kill, and so does
 * its work in a later event. The desktop index that revealPath falls back on is built on first
 * need and kept.
 */
#include "Havlorn/Views/Vitals/AppStateAppActions.h"

#include "Havlorn/Kit/Reveal.h"
#include "Havlorn/State/AppState.h"
#include "Havlorn/State/WindowCloser.h"
#include "HavlornCore/desktop/DesktopIndex.h"
#include "HavlornCore/process/CriticalApps.h"
#include "HavlornCore/process/SystemProcessInspector.h"
#include "HavlornCore/vitals/AppSignals.h"

#include <QMessageBox>
#include <QPointer>
#include <QPushButton>

#include <csignal>
#include <filesystem>
#include <set>
#include <unistd.h>

namespace havlorn {

AppStateAppActions::Ports AppStateAppActions::systemPorts(const AppStateServices& services) {
    // dataFolders stays unset here, which makes entryFile use the standard folders.
    Ports p;
    p.signaller = services.signaller;
    auto table = services.processReader();
    p.inspector = table ? std::make_shared<SystemProcessInspector>(std::move(table))
                        : std::make_shared<SystemProcessInspector>();
    p.closer = std::make_shared<WindowCloser>();
    p.uid = ::getuid();
    return p;
}

AppStateAppActions::AppStateAppActions(AppState& state, Ports ports, QObject* parent)
    : QObject(parent), state_(state), ports_(std::move(ports)) {
    // appActions() finds the instance by this name; if the two differed, each call would make
    // another one.
    setObjectName("appActions");
}

AppStateAppActions::~AppStateAppActions() = default;

bool AppStateAppActions::canQuit(const AppUsage& app) {
    // Only a desktop app is quit: a group of processes that share a name
    // ("node", "cargo") has no app to ask, and signalling them all is no quit.
    if (!app.bundleID) return false;
    if (app.name == AppUsageSample::systemName) return false;
    if (CriticalApps::is(app.name, std::optional<std::string_view>(*app.bundleID))) return false;
    // A sample without a main process is refused too.
    const auto main = AppSignals::mainProcess(app);
    return main && AppSignals::stillOurs(*main, *ports_.inspector, ports_.uid);
}

AppStateAppActions::QuitResult AppStateAppActions::quitNow(const AppUsage& app) {
    QuitResult result;
    if (!canQuit(app)) return result;
    // Each process is checked on its own, because a pid from the sample may have ended or been
    // reused while the main process lives on.
    std::set<std::int32_t> ours;
    for (const auto& p : app.procs)
        if (AppSignals::stillOurs(p, *ports_.inspector, ports_.uid)) ours.insert(p.pid);
    // With three windows closed, windows is 3 and no signal is sent. With none, or without a
    // closer, it stays 0 and SIGTERM follows.
    if (ports_.closer) result.windows = ports_.closer->close(ours).size();
    // An app with no window to close is asked to end as a terminal would.
    if (result.windows == 0)
        result.terminated =
            AppSignals::signal(app, SIGTERM, *ports_.signaller, *ports_.inspector, ports_.uid);
    return result;
}

void AppStateAppActions::quit(const AppUsage& app) { quitNow(app); }

std::vector<std::int32_t> AppStateAppActions::kill(const AppUsage& app) {
    if (!canQuit(app)) return {};
    return AppSignals::signal(app, SIGKILL, *ports_.signaller, *ports_.inspector, ports_.uid);
}

void AppStateAppActions::forceQuit(const AppUsage& app, QWidget* parent) {
    auto* box = new QMessageBox(QMessageBox::Warning, "Force Quit",
                                QString::fromStdString("Force quit " + app.name + "?"), QMessageBox::NoButton,
                                parent);
    // The question is the box's text: a desktop may show no title bar at all.
    box->setInformativeText(QString::fromStdString("Unsaved changes in " + app.name + " will be lost."));
    box->setObjectName("forceQuitBox");
    auto* confirm = box->addButton("Force Quit", QMessageBox::DestructiveRole);
    box->addButton(QMessageBox::Cancel);
    box->setAttribute(Qt::WA_DeleteOnClose);
    QPointer<AppStateAppActions> self(this);
    // Comparing with the confirm button means that Cancel, Escape and closing the box all leave
    // the app running.
    connect(box, &QMessageBox::finished, this, [self, box, confirm, app] {
        if (self && box->clickedButton() == static_cast<QAbstractButton*>(confirm)) self->kill(app);
    });
    // open() returns before the user answers. The handler therefore holds its own copy of the app,
    // as the caller's may be gone by then.
    box->open();
}

// Asks the kept index first and rebuilds it when the id is missing, so an entry installed after
// the last build is still found. The second lookup's answer is final.
std::optional<std::string> AppStateAppActions::entryFile(const std::string& desktopID) {
    const auto lookup = [&]() -> std::optional<std::string> {
        if (!index_) return std::nullopt;
        const auto* entry = index_->find(desktopID);
        return entry ? std::optional<std::string>(entry->file.string()) : std::nullopt;
    };
    if (auto found = lookup()) return found;
    std::vector<std::filesystem::path> folders;
    if (ports_.dataFolders)
        for (const auto& f : ports_.dataFolders())
            folders.emplace_back(f);
    else
        folders = DesktopIndex::standardFolders();
    index_ = std::make_unique<DesktopIndex>(DesktopIndex::build(std::move(folders)));
    return lookup();
}

std::optional<std::string> AppStateAppActions::revealPath(const AppUsage& app) {
    if (app.name == AppUsageSample::systemName) return std::nullopt;
    if (const auto main = AppSignals::mainProcess(app)) {
        // An equal start time shows that the pid still belongs to the sampled process, so the path
        // is not that of a later process that got the same number.
        if (const auto live = ports_.inspector->state(main->pid);
            live && live->path && live->startTime == main->startTime) {
            // With an error code, a path that cannot be examined counts as absent instead of
            // throwing, and the desktop entry is tried next.
            std::error_code ec;
            if (std::filesystem::exists(*live->path, ec)) return live->path;
        }
    }
    if (app.bundleID) return entryFile(*app.bundleID);
    return std::nullopt;
}

void AppStateAppActions::reveal(const AppUsage& app) {
    if (const auto path = revealPath(app)) Reveal::showItems({QString::fromStdString(*path)});
}

AppActions& appActions(AppState& state) {
    // The new object is made a child of the state, which is how this search finds it next time and
    // how it is deleted with the state.
    if (auto* existing = state.findChild<AppStateAppActions*>("appActions", Qt::FindDirectChildrenOnly))
        return *existing;
    // The application's one table: a private one would keep the stat of
    // every process it was asked about open until its next listing.
    return *new AppStateAppActions(state, AppStateAppActions::systemPorts(state.services()), &state);
}

} // namespace havlorn
