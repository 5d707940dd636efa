/*
 * Renders the storage views one after another against a single shared AppState and returns each
 * picture with its name. The disk state is changed between pictures: no scan, then results, a
 * running scan and an open inspector, so each block relies on what the earlier ones left and
 * undoes its own temporary changes. The history pictures come last because they need real files: a
 * saved scan, trashed folders and log entries are written first, then one folder is put back
 * through the pane's own button.
 */
#include "tools/shot/StorageTabShots.h"

#include "Havlorn/Kit/FileChooser.h"
#include "Havlorn/State/AppState.h"
#include "Havlorn/State/Preferences.h"
#include "Havlorn/Views/AppStatePopoverOps.h"
#include "Havlorn/Views/Main/MainPages.h"
#include "Havlorn/Views/Main/MainWindow.h"
#include "Havlorn/Views/Settings/DiskSettingsTab.h"
#include "Havlorn/Views/Settings/SettingsWindow.h"
#include "Havlorn/Views/Storage/DiskHistorySection.h"
#include "Havlorn/Views/Storage/StorageHistoryView.h"
#include "Havlorn/Views/Storage/StorageTab.h"
#include "HavlornCore/disk/HomePath.h"
#include "HavlornLogic/foundation/Json.h"
#include "tools/shot/ShotScenario.h"
#include "tools/shot/ShotSupport.h"
#include "tools/shot/StorageShots.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPointer>
#include <QPushButton>

#include <filesystem>
#include <fstream>
#include <optional>

namespace havlorn {

namespace {

using shot::settle;
// A pointer to the shared function, so grab(tab, size) below calls shot::widget directly.
constexpr auto grab = shot::widget;

// The history views read on the file pool: wait for the first read.
void waitForLoad(const DiskHistoryLists& lists) {
    // The loop ends at the first finished read or after 30 seconds. A timeout raises no error: the
    // picture is then taken of whatever the view shows.
    QElapsedTimer clock;
    clock.start();
    while (lists.loads() == 0 && clock.elapsed() < 30'000)
        QApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
    settle();
}

// A folder in the Trash of the state's own home, as a cleanup leaves it.
std::optional<std::pair<std::string, FileIdentity>>
trashedFolder(const std::string& home, const std::string& name, const std::string& original) {
    namespace fs = std::filesystem;
    const fs::path trash = fs::path(home) / ".local/share/Trash";
    // Failures go into ec instead of throwing, and ec is not read: a folder that could not be made
    // shows up below as a missing identity.
    std::error_code ec;
    fs::create_directories(trash / "files" / name, ec);
    fs::create_directories(trash / "info", ec);
    // The stream is a temporary, so the info file is written and closed by the end of this
    // statement. It shares its base name with the folder under files, which is how the Trash
    // layout pairs the two.
    std::ofstream(trash / "info" / (name + ".trashinfo"))
        << "[Trash Info]\nPath=" << original << "\nDeletionDate=2026-06-09T10:13:20\n";
    const std::string path = (trash / "files" / name).string();
    // Taken only once the folder exists, since the log entry has to carry the identity of the
    // folder as it lies in the Trash.
    const auto identity = FileIdentity::of(path);
    if (!identity) return std::nullopt;
    return std::pair(path, *identity);
}

// A saved scan and two trashed folders in the state's own files.
void writeHistory(AppState& state, const DiskScanResult& scan) {
    DiskState& disk = state.disk();
    // A scan that cannot be saved is tolerated; the trashed folders below are still written and
    // the pictures still taken.
    try {
        disk.history().append(scan);
    } catch (const std::exception&) {
    }
    // This is the home the state itself is set up with, not the one the scenario names for the
    // sample scan. The folders are really created under it.
    const std::string home = disk.setup().homes.home;
    const struct {
        const char* path;
        const char* name;
        std::uint64_t bytes;
        const char* rule;
    } moves[] = {{"~/code/shop/node_modules", "node_modules", 2'400'000'000, "node-modules-stale"},
                 {"~/.cache/pip", "pip", 1'800'000'000, "pip-cache"}};
    // Seconds after the scan's end. The first entry gets finishedAt + 0 and the second finishedAt
    // + 60; a skipped folder does not advance it, so the next one would take its time.
    double later = 0;
    for (const auto& m : moves) {
        // The trash info gets the path expanded against home, while the log entry below keeps the
        // short form with the tilde.
        const auto trashed = trashedFolder(home, m.name, HomePath::expand(m.path, home));
        if (!trashed) continue;
        CleanupLogEntry moved;
        moved.time = scan.finishedAt + later;
        moved.planID = "plan-1";
        moved.ruleID = m.rule;
        moved.path = m.path;
        moved.bytes = m.bytes;
        moved.action = "trash";
        moved.phase = CleanupLogEntry::Phase::result;
        moved.result = "moved to Trash";
        moved.trashPath = trashed->first;
        moved.trashIdentity = trashed->second;
        disk.cleanupLog().append(moved);
        later += 60;
    }
}

// Puts the pane's first entry back from the state's own Trash, the one put
// back looks in while the pictures are taken.
void putBackFirst(StorageHistoryView& pane, const std::string& home) {
    const QByteArray dataHome = qgetenv("XDG_DATA_HOME");
    // qgetenv returns an empty array both for an unset and for an empty variable, so whether it
    // was set is kept separately for the restore.
    const bool hadDataHome = qEnvironmentVariableIsSet("XDG_DATA_HOME");
    // Must match the folder trashedFolder fills, home/.local/share/Trash, and must stay set until
    // the put back has finished. The change affects the whole process.
    qputenv("XDG_DATA_HOME", QByteArray::fromStdString(home + "/.local/share"));
    const auto buttons = pane.findChildren<QPushButton*>("putBack");
    if (!buttons.isEmpty()) {
        buttons.first()->click();
        QElapsedTimer clock;
        clock.start();
        // The note marks the end of the put back. Restoring the variable before it appears could
        // send work still running to another Trash. After 30 seconds the wait is given up.
        while (pane.findChildren<QWidget*>("putBackNote").isEmpty() && clock.elapsed() < 30'000)
            QApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
    }
    if (hadDataHome)
        qputenv("XDG_DATA_HOME", dataHome);
    else
        qunsetenv("XDG_DATA_HOME");
    settle();
}

} // namespace

std::vector<std::pair<std::string, QImage>> storageTabShots(AppState& state, const ShotScenario& scenario) {
    std::vector<std::pair<std::string, QImage>> shots;
    const Json& block = scenario.block("storage");
    // Scenarios without a storage block get an empty list, and the state is left untouched.
    if (block.is_null()) return shots;
    const std::string home = block.value("home", std::string("/home/dev"));

    DiskState& disk = state.disk();
    disk.setVolume(scenario.volume());
    // Clears any result already held, so the first tab is made with no scan to show.
    disk.show(std::nullopt);
    const QSize size(1100, 1500);
    {
        StorageTab tab(state);
        shots.emplace_back("storagetab-overview-noscan", grab(tab, size));
    }
    DiskScanResult scan = sampleScan(home);
    // Counted back from the state's own clock, so the scan is 7200 seconds old at this point
    // whatever time the scenario runs at. writeHistory later bases its entry times on the same
    // value.
    scan.finishedAt = state.time().now() - 2 * 3600;
    disk.show(scan);
    {
        StorageTab tab(state);
        shots.emplace_back("storagetab-overview-results", grab(tab, size));
    }
    {
        StorageTab tab(state);
        // Set after the tab is made, so the picture also depends on the tab following changes
        // while it exists. Both values are reset after the grab, or the later views would show a
        // running scan.
        disk.setScanning(true);
        disk.setProgress(DiskScanProgress{"~/code", 3'200'000'000, 12});
        shots.emplace_back("storagetab-overview-scanning", grab(tab, size));
        disk.setScanning(false);
        disk.setProgress(std::nullopt);
    }
    {
        StorageTab tab(state, storageDetailsPage);
        tab.setShowsDetails(true);
        shots.emplace_back("storagetab-details", grab(tab, {1300, 800}));
    }
    {
        // The main window as short and narrow as a small screen makes it,
        // with the inspector open: the overview scrolls, the toolbar keeps
        // its search field.
        AppStatePopoverOps ops(state);
        GivenFileChooser files{std::nullopt};
        state.preferences().setString("mainWindowTab", "storage");
        disk.setSection(StorageSection::overview());
        // Needs the result shown above with at least one item; front() on an empty list is
        // undefined.
        disk.setFocusedID(disk.result()->items.front().id);
        MainWindow window(state, ops, files);
        // Lets show() run the real layout and polish without putting a window on the screen.
        window.setAttribute(Qt::WA_DontShowOnScreen);
        window.show();
        window.resize(MainWindow::designMinimum.width(), 600);
        settle();
        // findChild gives null when there is no such widget, and dynamic_cast passes null on, so
        // the picture is then taken without the details.
        if (auto* tab = dynamic_cast<StorageTab*>(window.findChild<QWidget*>("storageTab")))
            tab->setShowsDetails(true);
        settle();
        shots.emplace_back("storagetab-details-short", window.grab().toImage());
        window.hide();
        disk.setFocusedID(std::nullopt);
    }

    // Has to come before the panes below are made, because they read these files when they load.
    writeHistory(state, scan);
    {
        StorageHistoryView pane(state);
        pane.setAttribute(Qt::WA_DontShowOnScreen);
        pane.setAutoFillBackground(true);
        pane.resize(760, 560);
        pane.show();
        waitForLoad(pane);
        shots.emplace_back("storage-workspace-history", pane.grab().toImage());
        // Passes the same home writeHistory used, so the put back finds the folders made there.
        // The pane stays open, and the next grab shows its state afterwards.
        putBackFirst(pane, state.disk().setup().homes.home);
        shots.emplace_back("storage-workspace-history-putback", pane.grab().toImage());
    }
    {
        // Fills the folder and pattern lists, so the Disk pane is pictured with entries in them.
        state.updateSettings([](HavlornSettings& s) {
            s.disk.extraRoots = {"~/work", "/srv/projects"};
            s.disk.excludePatterns = {".steam"};
            s.disk.protectedPaths = {"~/code/keep-this"};
        });
        GivenFileChooser files{std::nullopt};
        // The tab holds a reference to this window, so the inner block destroys the tab first. The
        // QPointer turns null if the window is destroyed by other means, which makes the delete
        // below harmless.
        QPointer<SettingsWindow> window = new SettingsWindow(state, {});
        {
            DiskSettingsTab tab(*window, &files);
            tab.setAttribute(Qt::WA_DontShowOnScreen);
            tab.setAutoFillBackground(true);
            tab.resize(720, 960);
            tab.show();
            waitForLoad(*tab.history());
            shots.emplace_back("settings-disk", tab.grab().toImage());
        }
        delete window.data();
    }
    return shots;
}

} // namespace havlorn
