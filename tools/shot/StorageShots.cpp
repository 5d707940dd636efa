/*
 * Makes the storage pictures by walking one shared DiskState through the stages of a cleanup:
 * nothing scanned, scanning, a sample result, a plan, its dry run, the run and what follows. Each
 * step sets the state, builds the view that reads it, lets queued events land and grabs the view,
 * so the order of the setters decides what a picture shows. Because the state carries over, steps
 * take back what later pictures must not show. The scan, the plan and the run are made up here,
 * and no cleanup command is run. The workspace pictures come last and load the sample again.
 */
#include "tools/shot/StorageShots.h"

#include "Havlorn/Fakes/FakeAppServices.h"
#include "Havlorn/Kit/FileChooser.h"
#include "Havlorn/Kit/Fonts.h"
#include "Havlorn/Kit/Label.h"
#include "Havlorn/Kit/Storage/StorageKit.h"
#include "Havlorn/Kit/Theme.h"
#include "Havlorn/State/AppState.h"
#include "Havlorn/Views/Storage/DiskConfirmSheet.h"
#include "Havlorn/Views/Storage/DiskDetailPane.h"
#include "Havlorn/Views/Storage/DiskWindow.h"
#include "Havlorn/Views/Storage/FindSpaceRow.h"
#include "Havlorn/Views/Storage/OverviewView.h"
#include "Havlorn/Views/Storage/PlanSheets.h"
#include "Havlorn/Views/Storage/SelectionBar.h"
#include "Havlorn/Views/Storage/StorageBanners.h"
#include "Havlorn/Views/Storage/StorageStates.h"
#include "Havlorn/Views/Storage/TreemapView.h"
#include "HavlornCore/disk/HomePath.h"
#include "HavlornCore/integrations/ShellQuote.h"
#include "HavlornLogic/foundation/Json.h"
#include "tools/shot/ShotScenario.h"
#include "tools/shot/ShotSupport.h"

#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QTemporaryDir>
#include <QVBoxLayout>

#include <filesystem>
#include <fstream>
#include <functional>

namespace havlorn {

namespace {

using shot::settle;

// The id joins rule and path, as in "pip-cache:/home/dev/.cache/pip", which keeps the two
// node_modules items apart although they share a rule. Code that changes the path afterwards has
// to build the id again. Without a `clean` argument the item goes to the Trash.
DiskItem sampleItem(const std::string& home, std::string rule, std::string label, std::string tool,
                    std::string relative, DiskCategory category, DiskSafety safety, std::uint64_t bytes,
                    std::string ifRemoved, CleanAction clean = {CleanAction::Kind::trash, {}, {}, {}, {}}) {
    DiskItem i;
    i.ruleID = std::move(rule);
    i.label = std::move(label);
    i.tool = std::move(tool);
    i.path = home + "/" + relative;
    i.id = i.ruleID + ":" + i.path;
    i.category = category;
    i.safety = safety;
    // The three sizes are equal, as for a folder that shares no data with another item.
    i.bytes = i.uniqueBytes = i.attributedBytes = bytes;
    i.ifRemoved = std::move(ifRemoved);
    i.clean = std::move(clean);
    i.verified = true;
    return i;
}

// Leaves terminalOnly at its default; an item whose command must run in a terminal sets it
// afterwards.
CleanAction command(std::vector<std::string> argv) {
    CleanAction a;
    a.kind = CleanAction::Kind::toolCommand;
    a.argv = std::move(argv);
    return a;
}

} // namespace

// The pictures pick items by position, for example [3] for the blocked folder, [7] for Docker and
// [9] for the report-only one, so a new item belongs at the end. The ten items add up to 33 GB.
// finishedAt is not set here; a caller that needs it fills it in.
DiskScanResult sampleScan(const std::string& home) {
    constexpr std::uint64_t MB = 1'000'000;
    constexpr std::uint64_t GB = 1'000 * MB;
    using C = DiskCategory;
    using S = DiskSafety;
    DiskScanResult r;
    r.scanID = "sample";
    r.home = home;
    r.complete = true;
    r.freeBytes = 182 * GB;
    r.trashBytes = 640 * MB;
    // Texts and commands as the shipped rules give them.
    r.items = {
        sampleItem(home, "claude-projects", "Claude Code chats", "claude", ".claude/projects",
                   C::agentHistory, S::review, 3 * GB, "Old chats of this project can no longer be resumed."),
        sampleItem(home, "codex-sessions", "Codex sessions", "codex", ".codex/sessions", C::agentHistory,
                   S::review, 1200 * MB, "These Codex sessions can no longer be resumed."),
        sampleItem(home, "node-modules-stale", "node_modules", "npm", "code/shop/node_modules",
                   C::buildOutput, S::safe, 2400 * MB, "The project needs an install again before it runs."),
        sampleItem(home, "node-modules-stale", "node_modules", "npm", "code/blog/node_modules",
                   C::buildOutput, S::safe, 900 * MB, "The project needs an install again before it runs."),
        sampleItem(home, "cargo-target", "target", "cargo", "code/engine/target", C::buildOutput, S::review,
                   4100 * MB, "The next build of the project compiles everything again."),
        sampleItem(home, "pip-cache", "pip cache", "pip", ".cache/pip", C::safeToClear, S::safe, 1800 * MB,
                   "pip downloads and builds those packages again the next time you install them.",
                   command({"pip3", "cache", "purge"})),
        sampleItem(home, "npm-cache", "npm cache", "npm", ".npm/_cacache", C::safeToClear, S::safe, 2600 * MB,
                   "npm downloads those packages again the next time a project installs them."),
        sampleItem(home, "docker-images", "Unused Docker images", "docker", "", C::docker, S::review, 7 * GB,
                   "Images no container uses are deleted; they are pulled or built again when needed.",
                   command({"docker", "image", "prune", "-a"})),
        sampleItem(home, "hf-cache", "Hugging Face models", "huggingface-cli", ".cache/huggingface/hub",
                   C::aiModels, S::review, 6 * GB,
                   "The model downloads again the next time something loads it."),
        sampleItem(home, "ollama-models", "Ollama models", "ollama", ".ollama/models", C::aiModels,
                   S::reportOnly, 4 * GB, "Remove models with ollama rm so Ollama keeps track of them.",
                   CleanAction::none()),
    };
    // Docker's figures come from the engine, not a folder.
    r.items[7].path = "docker://images";
    r.items[7].id = r.items[7].ruleID + ":" + r.items[7].path;
    // This is what later leaves Docker's step skipped in the finished run, while the pip and go
    // commands count as done.
    r.items[7].clean.terminalOnly = true;
    r.items[2].reasons = {"Untouched for 412 days"};
    // Blocking wins over the item's safe rating when the plan is made: the folder is listed as
    // skipped and gets no step.
    r.items[3].blocked = "node is running in this project";
    // As a scan reads them, relative to the pictures' clock.
    const Timestamp now = ShotScenario::clock();
    // The same 412 days as in the item's reason above; the two have to change together. Times are
    // in seconds, 86,400 to the day.
    r.items[2].modified = now - 412 * 86'400.0;
    r.items[3].modified = now - 2 * 86'400.0;
    r.items[4].modified = now - 3 * 86'400.0;
    r.items[5].modified = now - 86'400.0;
    // Context folders are named relative to the home, as a scan writes them.
    r.context = {{C::yourFiles, "Documents", 12 * GB},
                 {C::yourFiles, "code", 8 * GB},
                 {C::systemAndApps, ".local/share/flatpak", 5 * GB},
                 {C::systemAndApps, ".mozilla", 900 * MB}};
    // Five places with five different reasons, so the list of places left out shows each of these
    // once.
    r.notScanned = {{home + "/Private", NotScanned::Reason::needsConsent},
                    {home + "/locked", NotScanned::Reason::noAccess},
                    {"/media/usb", NotScanned::Reason::otherVolume},
                    {home + "/Dropbox", NotScanned::Reason::cloud},
                    {home + "/Pictures", NotScanned::Reason::personalMedia}};
    return r;
}

namespace {

// The overview as the workspace will host it: the banners over the pane and
// the selection bar at its foot. The pane follows the storage state itself.
class OverviewPanel : public QWidget {
  public:
    // The children take the panel as their parent and are deleted with it. Only the overview
    // stretches; the banners and the bar keep the height they ask for.
    explicit OverviewPanel(AppState& state) {
        setAutoFillBackground(true);
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(0);
        column->addWidget(new StorageBanners(state.disk(), this));
        overview = new OverviewView(state, {}, this);
        column->addWidget(overview, 1);
        column->addWidget(new SelectionBar(state, this));
        treemap = overview->treemap();
    }
    // Nothing is reloaded here. The views follow the state by themselves, and this only lets their
    // queued work run.
    void refresh() { QApplication::processEvents(); }
    OverviewView* overview;
    TreemapView* treemap;
};

// For views shown at a set size. It settles without a state, so it does not wait for jobs on the
// I/O pool; a caller that needs their result must settle with the state itself.
QImage grab(QWidget& w, QSize size) {
    w.setAttribute(Qt::WA_DontShowOnScreen);
    w.resize(size);
    w.show();
    settle();
    return w.grab().toImage();
}

// The whole workspace at the main window's size, as its Storage page holds it.
constexpr QSize workspaceSize{1300, 760};

// Section and focus stay in the state afterwards. Each call sets both, so a picture does not
// inherit the selection of the one before it. An empty `focused` means that no item is selected.
QImage workspaceShot(AppState& state, const StorageSection& section, std::optional<std::string> focused) {
    state.disk().setSection(section);
    state.disk().setFocusedID(std::move(focused));
    DiskWindow window(state);
    window.setAutoFillBackground(true);
    return grab(window, workspaceSize);
}

// A state whose program has no leftover rules beside it.
QImage rulesOffShot() {
    // Declared first, so the folder outlives the services and the state that are made under it.
    QTemporaryDir root;
    if (!root.isValid()) return {};
    const QByteArray before = qgetenv("HAVLORN_LEFTOVERS");
    // Set before the services and the state exist, so that whatever they look up at start already
    // finds no rules.
    qputenv("HAVLORN_LEFTOVERS", QByteArray("/nonexistent/leftovers.json"));
    QImage image;
    {
        FakeAppServices services(root.path().toStdString(), ShotScenario::clock());
        AppState off(services.take());
        image = workspaceShot(off, StorageSection::overview(), std::nullopt);
        // Shut down while the services and the folder are still there, and before the variable
        // gets its old value back.
        off.shutdown();
    }
    // qgetenv gives an empty array both for a variable that is not set and for one set to nothing;
    // either way it ends up unset.
    if (before.isEmpty())
        qunsetenv("HAVLORN_LEFTOVERS");
    else
        qputenv("HAVLORN_LEFTOVERS", before);
    return image;
}

// The folder question over the workspace it was asked from.
QImage includeQuestionShot(AppState& state) {
    // The question is a window of its own and would not be in a grab of the workspace. The two are
    // therefore grabbed one after the other and put together with a painter.
    QWidget host;
    host.setAutoFillBackground(true);
    auto* column = new QVBoxLayout(&host);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(new DiskWindow(state, &host));
    GivenFileChooser files{std::nullopt};
    PlanSheets sheets(state, files, &host);
    state.disk().setSection(StorageSection::of(DiskCategory::notScanned));
    // Taken before the question opens, so the workspace is pictured without it. The same image
    // serves as the result when no question appears.
    QImage image = grab(host, workspaceSize);
    // Sends the state's own signal, so PlanSheets opens the question along its normal path.
    Q_EMIT state.disk().folderAccessRequested();
    settle();
    QMessageBox* box = sheets.folderQuestion();
    if (!box) return image;
    box->adjustSize();
    settle();
    const QImage dialog = box->grab().toImage();
    {
        QPainter p(&image);
        p.fillRect(QRect(QPoint(0, 0), workspaceSize), QColor(0, 0, 0, 40));
        const QSize size = box->size();
        // Centred across and 60 px from the top: a box 500 px wide starts at (1300 - 500) / 2 =
        // 400.
        p.drawImage(QPoint((workspaceSize.width() - size.width()) / 2, 60), dialog);
    }
    // Closes the question and lets its answer be handled while `sheets`, `files` and `host` still
    // exist.
    box->reject();
    settle();
    return image;
}

// The inspector alone, at its first width, as tall as it asks.
QImage inspectorShot(AppState& state, const DiskItem& item, const std::string& home, bool read = false) {
    // `home` is the folder the pane takes as the user's home; it differs from the scenario's when
    // the item lies in a temporary one. With `read` set, the pane's read button is clicked first,
    // if it has one.
    QWidget frame;
    frame.setAutoFillBackground(true);
    auto* column = new QVBoxLayout(&frame);
    column->setContentsMargins(0, 0, 0, 0);
    auto* pane = new DiskDetailPane(state, item, home, &frame);
    column->addWidget(pane);
    frame.setAttribute(Qt::WA_DontShowOnScreen);
    frame.resize(340, 700);
    frame.show();
    settle();
    if (read && pane->readButton()) {
        pane->readButton()->click();
        // The setting is read on the I/O pool.
        settle(&state);
    }
    // The height is asked for only now, because the width and the setting just read can both
    // change it. A pane asking for 500 px stays at 700, and one asking for 900 gets 900.
    frame.resize(340, std::max(frame.sizeHint().height(), 700));
    settle();
    return frame.grab().toImage();
}

void workspaceShots(AppState& state, const std::string& home,
                    std::vector<std::pair<std::string, QImage>>& shots) {
    // Loads its own sample and keeps animations off throughout, so a grab does not catch a view
    // halfway through a transition. The earlier animation setting comes back at the end.
    DiskState& disk = state.disk();
    const bool animations = Theme::instance().animationsEnabled();
    Theme::instance().setAnimationsEnabled(false);
    DiskScanResult scan = sampleScan(home);
    // The scan ends two hours before the state's clock, and the growth below counts from nine days
    // before that end. Both are relative, so the ages shown do not depend on the day of the run.
    scan.finishedAt = state.time().now() - 2 * 3600;
    disk.show(scan);
    disk.setGrowth(DiskHistory::Growth{scan.finishedAt - 9 * 86'400.0, 3'400'000'000, {}});
    disk.tickRecommended();
    // Refers into the result the state holds now. disk.show(nothing) further down replaces that
    // result, so items must be used or copied before it.
    const auto& items = disk.result()->items;
    // Where an item is focused, it belongs to the section on show; items[8], for example, is rated
    // for review. Keep that in step when the sample's order changes.
    const struct {
        const char* name;
        StorageSection section;
        std::optional<std::string> focused;
    } views[] = {
        {"storage-workspace-overview", StorageSection::overview(), items[4].id},
        {"storage-workspace-safe", StorageSection::of(DiskSafety::safe), items[2].id},
        {"storage-workspace-review", StorageSection::of(DiskSafety::review), items[8].id},
        {"storage-workspace-reportonly", StorageSection::of(DiskSafety::reportOnly), items[9].id},
        {"storage-workspace-category", StorageSection::of(DiskCategory::buildOutput), items[3].id},
        {"storage-workspace-notscanned", StorageSection::of(DiskCategory::notScanned), std::nullopt},
        {"storage-workspace-noselection", StorageSection::of(DiskSafety::review), std::nullopt},
    };
    for (const auto& v : views)
        shots.emplace_back(v.name, workspaceShot(state, v.section, v.focused));
    shots.emplace_back("storage-workspace-includequestion", includeQuestionShot(state));

    // Inspectors: a folder for the Trash, one deep in a project (its path
    // cut in the middle), a command that needs a terminal, a blocked folder,
    // a Docker figure, and Claude Code's chats with the setting read from a
    // real file.
    {
        // A copy, so the sample keeps pip's command as one that can run without a terminal.
        DiskItem command = items[5];
        command.clean.terminalOnly = true;
        DiskItem deep = items[2];
        deep.path =
            home + "/code/acme-web-platform/apps/storefront/packages/design-system-legacy/node_modules";
        // Built again from the new path, as sampleItem does it; otherwise the copy would share its
        // id with items[2].
        deep.id = deep.ruleID + ":" + deep.path;
        shots.emplace_back("storage-workspace-inspector-trash", inspectorShot(state, items[2], home));
        shots.emplace_back("storage-workspace-inspector-longpath", inspectorShot(state, deep, home));
        shots.emplace_back("storage-workspace-inspector-command", inspectorShot(state, command, home));
        shots.emplace_back("storage-workspace-inspector-blocked", inspectorShot(state, items[3], home));
        shots.emplace_back("storage-workspace-inspector-docker", inspectorShot(state, items[7], home));
        // The pane reads a real settings file here, so one is written into a temporary home.
        // Without that folder this one picture is left out and the others still come.
        QTemporaryDir chatsHome;
        if (chatsHome.isValid()) {
            const std::string root = chatsHome.path().toStdString();
            std::filesystem::create_directories(root + "/.claude/projects/-home-dev-api");
            // The unnamed stream closes at the end of the statement, so the file is complete
            // before the pane reads it.
            std::ofstream(root + "/.claude/settings.json") << R"({"cleanupPeriodDays": 14})"
                                                           << "\n";
            DiskItem chats = items[0];
            chats.path = root + "/.claude/projects/-home-dev-api";
            chats.id = chats.ruleID + ":" + chats.path;
            // The temporary root goes in as the home, so the settings file is looked for there and
            // not in the scenario's home.
            shots.emplace_back("storage-workspace-inspector-claude", inspectorShot(state, chats, root, true));
        }
    }

    // A finished scan that found no items is not the same as no scan at all: the first is a result
    // with an empty list, the second an empty optional.
    DiskScanResult nothing;
    nothing.scanID = "nothing";
    nothing.home = home;
    nothing.complete = true;
    nothing.finishedAt = scan.finishedAt;
    disk.show(nothing);
    shots.emplace_back("storage-workspace-nothing",
                       workspaceShot(state, StorageSection::overview(), std::nullopt));
    // Builds a state of its own, so it neither reads nor changes the result shown here.
    shots.emplace_back("storage-workspace-rulesoff", rulesOffShot());

    // Hands the state back with no selection, ticks or result.
    disk.setSection(StorageSection::overview());
    disk.setFocusedID(std::nullopt);
    disk.untickAll();
    disk.show(std::nullopt);
    Theme::instance().setAnimationsEnabled(animations);
}

} // namespace

// A scenario without a "storage" block yields an empty list and leaves the state alone. Otherwise
// the stages below run in a fixed order on the same state, and the result and the ticks are
// cleared again before the workspace pictures.
std::vector<std::pair<std::string, QImage>> storageShots(AppState& state, const ShotScenario& scenario) {
    std::vector<std::pair<std::string, QImage>> shots;
    const Json& block = scenario.block("storage");
    if (block.is_null()) return shots;
    const std::string home = block.value("home", std::string("/home/dev"));

    DiskState& disk = state.disk();
    // Builds a new row on each call. It is called once before the sample is loaded and once after
    // the cleanup, and the two pictures end up one above the other.
    const auto rowShot = [&] {
        QWidget frame;
        frame.setAutoFillBackground(true);
        auto* column = new QVBoxLayout(&frame);
        column->setContentsMargins(0, 0, 0, 0);
        column->addWidget(new FindSpaceRow(state, &frame));
        return grab(frame, {440, 52});
    };
    // Makes sure the first row shows the state before a scan, whatever the state held on entry.
    disk.show(std::nullopt);
    const QImage before = rowShot();
    // As the state read it at start, should that still be on its way.
    disk.setVolume(scenario.volume());
    {
        // Before the first scan, and while it runs.
        EmptyStorageState empty(state);
        shots.emplace_back("storage-empty", grab(empty, {1000, 640}));
        ScanningState scanning(state);
        // Set after the view exists, so the figures reach it as an update, the way a running scan
        // reports them.
        disk.setProgress(DiskScanProgress{"~/code/shop", 2'350'000'000, 41});
        shots.emplace_back("storage-scanning", grab(scanning, {460, 300}));
        // Cleared at once, so the next view does not find a scan in progress.
        disk.setProgress(std::nullopt);
        NothingLeftState nothing(state);
        shots.emplace_back("storage-nothing", grab(nothing, {560, 340}));
    }

    disk.show(sampleScan(home));
    disk.setGrowth(DiskHistory::Growth{state.time().now() - 9 * 86'400.0, 3'400'000'000, {}});
    // Follows show(), so the ticks are set on the sample just loaded; the selection bar and the
    // last row picture depend on them.
    disk.tickRecommended();
    {
        OverviewPanel panel(state);
        shots.emplace_back("storage-overview", grab(panel, {1000, 780}));

        // Hovers, each on a level at rest: an item, then a place left out.
        const bool animations = Theme::instance().animationsEnabled();
        // Stays off for all the hover pictures and is put back after the last one.
        Theme::instance().setAnimationsEnabled(false);
        // The tile of the item, or the first one.
        const auto hoverIn = [&](const std::string& level, const std::string& name,
                                 const std::optional<std::string>& itemID,
                                 const std::function<void()>& meanwhile = {}) {
            // A level that the tree does not have adds no picture and changes nothing.
            const DiskTreeNode* node = disk.tree()->node({level});
            if (!node) return;
            disk.open(*node);
            panel.refresh();
            settle();
            const auto& tiles = panel.treemap->tiles();
            // Zero stands for the first tile and remains when no item is asked for or none
            // matches. With no tiles at all no pointer move is sent, but the picture is still
            // taken.
            std::size_t index = 0;
            for (std::size_t i = 0; i < tiles.size(); ++i)
                if (itemID && tiles[i].node->itemID == itemID) index = i;
            if (index < tiles.size()) {
                const auto& r = tiles[index].rect;
                // A point inside the tile but off its centre. For a tile at (100, 50) of 200 by
                // 100 it is (180, 80).
                const QPointF at(r.x + r.width * 0.4, r.y + r.height * 0.3);
                QMouseEvent move(QEvent::MouseMove, at, panel.treemap->mapToGlobal(at), Qt::NoButton,
                                 Qt::NoButton, Qt::NoModifier);
                // Handed straight to the treemap, so neither the real pointer nor a visible window
                // is needed.
                QApplication::sendEvent(panel.treemap, &move);
            }
            settle();
            if (meanwhile) {
                // Runs while the hover is still on, which is how the rescan picture changes the
                // result under a pointer that does not move.
                meanwhile();
                settle();
            }
            shots.emplace_back(name, panel.grab().toImage());
            // Ends the hover and goes back to the top level, so the next call starts without a
            // card or a drilled level left over.
            QEvent leave(QEvent::Leave);
            QApplication::sendEvent(panel.treemap, &leave);
            disk.setDrillPath({});
            panel.refresh();
        };
        const auto& sample = disk.result()->items;
        hoverIn("category:buildOutput", "storage-overview-hover", sample[2].id);
        hoverIn("category:buildOutput", "storage-overview-hover-blocked", sample[3].id);
        hoverIn("category:notScanned", "storage-overview-hover-notscanned", std::nullopt);
        {
            // A rescan of the level under a still pointer: the card stays, with the grown figures.
            const DiskScanResult before = *disk.result();
            // The id is copied, and so is the result in `before`, because the callback replaces
            // what the state holds while both are still needed.
            const std::string grown = before.items[2].id;
            hoverIn("category:buildOutput", "storage-overview-hover-rescan", grown, [&] {
                DiskScanResult again = before;
                for (DiskItem& item : again.items)
                    if (item.id == grown) {
                        // The three sizes grow by the same quarter, so they still agree: 2,400 MB
                        // becomes 3,000 MB. The id stays as it is, which lets the view find the
                        // same item again.
                        item.bytes += item.bytes / 4;
                        item.uniqueBytes += item.uniqueBytes / 4;
                        item.attributedBytes += item.attributedBytes / 4;
                    }
                disk.show(again);
            });
            // Puts the ungrown sample back, so the later pictures show the original sizes.
            disk.show(before);
        }
        Theme::instance().setAnimationsEnabled(animations);

        disk.setCleanupView(true);
        panel.refresh();
        settle();
        shots.emplace_back("storage-overview-cleanupview", panel.grab().toImage());
        disk.setCleanupView(false);

        {
            // A second scan running over a partial one with unreadable folders and a history that failed.
            DiskScanResult partial = *disk.result();
            // `partial` is a copy. The scan as a whole and the item at index 1 are both marked
            // incomplete.
            partial.complete = false;
            partial.items[1].partial = true;
            disk.show(partial);
            disk.setScanning(true);
            disk.setProgress(DiskScanProgress{"~/.cache", 1'200'000'000, 12});
            // The prefix is taken from DiskState, so the picture's warning opens with the same
            // words as the application's.
            disk.setHistoryWarning(std::string(DiskState::historyWarningPrefix) +
                                   "disk-history.csv: Is a directory");
            settle();
            shots.emplace_back("storage-banners", grab(panel, {1000, 900}));
            disk.setScanning(false);
            disk.setProgress(std::nullopt);
            disk.setHistoryWarning(std::nullopt);
            // Loads a fresh sample without the partial marks and ticks it again. The panel also
            // goes back from 900 to 780 px, the height of the other overview pictures.
            disk.show(sampleScan(home));
            disk.tickRecommended();
            panel.resize(1000, 780);
            settle();
        }
        {
            QWidget frame;
            frame.setAutoFillBackground(true);
            auto* column = new QVBoxLayout(&frame);
            column->setContentsMargins(0, 0, 0, 0);
            column->addWidget(new SelectionBar(state, &frame));
            shots.emplace_back("storage-selectionbar", grab(frame, {760, 84}));
            disk.setPlanning(true);
            settle();
            // The frame is already shown, so it is grabbed again after the state change and not
            // built anew.
            shots.emplace_back("storage-selectionbar-planning", frame.grab().toImage());
            disk.setPlanning(false);
        }

        if (const DiskTreeNode* build = disk.tree()->node({"category:buildOutput"})) {
            // The level at rest, without its transition.
            Theme::instance().setAnimationsEnabled(false);
            disk.open(*build);
            panel.refresh();
            settle();
            shots.emplace_back("storage-overview-drill", panel.grab().toImage());
            Theme::instance().setAnimationsEnabled(animations);
            disk.drillUp();
        }
    }
    {
        // Remembered and put back below, since the theme is shared by all the pictures.
        const bool contrast = Theme::instance().increasedContrast();
        Theme::instance().setIncreasedContrast(true);
        QWidget frame;
        frame.setAutoFillBackground(true);
        auto* column = new QVBoxLayout(&frame);
        column->setContentsMargins(16, 16, 16, 16);
        auto* bar = new CapacityBar(&frame);
        bar->setSegments(CapacitySegment::segments(*disk.result(), scenario.volume().space));
        column->addWidget(bar);
        // Leaves out the last entry of allDiskCategories, so the order of that list decides which
        // category the legend lacks.
        std::vector<DiskCategory> categories(allDiskCategories.begin(), allDiskCategories.end() - 1);
        column->addWidget(new CategoryLegend(categories, &frame));
        shots.emplace_back("storage-capacity-contrast", grab(frame, {760, 88}));
        Theme::instance().setIncreasedContrast(contrast);
    }
    {
        // The sheet over a plan of the ticked items: review, dry run, archive, done.
        CleanupPlan plan;
        plan.id = "sample";
        plan.home = home;
        // Go's module cache, whose tool previews its own clean in a dry run.
        std::vector<DiskItem> items = disk.result()->items;
        // Starts as a copy of the pip item and keeps what is not overwritten, such as its category
        // and safe rating. It joins only this local list, not the state's result.
        DiskItem goCache = items[5];
        goCache.ruleID = "go-modcache";
        goCache.label = "Go module cache";
        goCache.tool = "go";
        goCache.path = home + "/go/pkg/mod";
        goCache.id = goCache.ruleID + ":" + goCache.path;
        goCache.bytes = goCache.uniqueBytes = goCache.attributedBytes = 1'300'000'000;
        goCache.clean = command({"go", "clean", "-modcache"});
        items.push_back(goCache);
        // Commands are taken first, whatever their rating, so Docker gets a step although it is up
        // for review. Folders need to be safe and not blocked. That gives five steps, in the order
        // shop's node_modules, pip, npm, Docker, Go, and one skipped item, blog's node_modules.
        // The rest are passed over.
        for (const DiskItem& item : items) {
            CleanupStep step;
            step.item = item;
            if (item.clean.kind == CleanAction::Kind::toolCommand) {
                step.action = CleanupStep::Action::toolCommand;
                step.argv = item.clean.argv;
            } else if (item.clean.kind == CleanAction::Kind::trash && item.safety == DiskSafety::safe &&
                       !item.blocked) {
                step.action = CleanupStep::Action::trash;
            } else {
                if (item.blocked) plan.skipped.push_back({item, *item.blocked});
                continue;
            }
            plan.steps.push_back(step);
        }
        // Names a process for the folder that was just skipped; the item's id ties the two
        // together.
        plan.holders = {{48213, 1, "node", disk.result()->items[3].id}};
        GivenFileChooser files(QString::fromStdString(home + "/Archive"));
        // As tall as the sheet makes itself.
        const auto sheetShot = [&](const std::string& name) {
            // Each picture gets a new sheet that reads the state as it is now, so the setters
            // before a call choose the stage that is shown.
            DiskConfirmSheet sheet(state, files);
            sheet.setAttribute(Qt::WA_DontShowOnScreen);
            sheet.show();
            settle();
            shots.emplace_back(name, sheet.grab().toImage());
            sheet.hide();
        };
        disk.showPlan(plan);
        sheetShot("cleanupsheet-review");
        // One line for each step, then one for each skipped item: six lines for this plan.
        std::vector<CleanupDryRun::Line> lines;
        for (const CleanupStep& step : plan.steps) {
            using O = CleanupDryRun::Line::Outcome;
            if (step.action == CleanupStep::Action::trash) {
                lines.push_back(
                    {step.item, O::wouldTrash(HomePath::display(step.item.path, home)), std::nullopt});
                continue;
            }
            // Only command steps get this far, and each of them was given its argv when the plan
            // was built, so the optional holds a value.
            const std::string line = ShellQuote::line(*step.argv);
            // go clean -n prints the commands it would run.
            lines.push_back({step.item, O::wouldRun(line),
                             step.item.ruleID == "go-modcache"
                                 ? std::optional<std::string>("rm -rf " + step.item.path + "\n")
                                 : std::nullopt});
        }
        for (const CleanupPlan::Skip& skip : plan.skipped)
            lines.push_back({skip.item, CleanupDryRun::Line::Outcome::skip(skip.reason), std::nullopt});
        disk.setDryRun(lines);
        sheetShot("cleanupsheet-dryrun");
        disk.setSheetMessage(std::string(AppState::scriptCopied));
        sheetShot("cleanupsheet-dryrun-copied");
        // The message and the dry run are both taken away, so the archive sheet below starts at
        // the review stage.
        disk.setSheetMessage(std::nullopt);
        disk.setDryRun(std::nullopt);
        // The chats are rated for review, so the loop above gave them no step. One is added by
        // hand to a copy, making six steps; `plan` itself stays at five for the later sheets.
        CleanupPlan archivable = plan;
        CleanupStep chats;
        chats.item = disk.result()->items[0];
        chats.action = CleanupStep::Action::trash;
        archivable.steps.push_back(chats);
        disk.showPlan(archivable);
        disk.setArchiveFolder(home + "/Archive");
        sheetShot("cleanupsheet-archive");
        disk.dismissPlan();
        disk.showPlan(plan);
        // The finished run, built once; the picture in mid-run and the one after putting back are
        // changed copies of it. Both node_modules and npm count as moved, pip and Go as done, and
        // Docker as skipped.
        std::vector<DiskRunLine> run;
        for (const CleanupStep& step : plan.steps) {
            DiskRunLine line{step.id(), step.item.label, "Waiting", {}, {}};
            if (step.action == CleanupStep::Action::trash) {
                line.status = "moved to Trash";
                // Only a made-up target for the line to carry; no file is moved.
                line.result =
                    CleanupRunner::StepResult::trashedTo(home + "/.local/share/Trash/files/x", std::nullopt);
            } else if (step.terminalOnly()) {
                // Left for Run in a terminal, as the runner leaves it.
                line.result = CleanupRunner::StepResult::skipped(
                    "This tool asks you to confirm, so it runs in a terminal only");
                line.status = line.result->logText();
            } else {
                line.status = "done";
                line.result = CleanupRunner::StepResult::done();
                // What pip prints; go clean prints nothing.
                if (step.item.ruleID == "pip-cache") line.output = {"Files removed: 1843"};
            }
            run.push_back(line);
        }
        {
            // Mid-run: the first step done, the second printing, the rest waiting.
            std::vector<DiskRunLine> midway = run;
            // Starts at 1 to leave the first step finished. Step 1 is pip, which the two output
            // lines are written for, so they depend on the order of the plan.
            for (std::size_t i = 1; i < midway.size(); ++i) {
                midway[i].status = i == 1 ? "Running" : "Waiting";
                // A result left in place would mark the step as finished while its status says it
                // is waiting or running.
                midway[i].result.reset();
                midway[i].output = i == 1 ? std::vector<std::string>{"Removed 212 files from the HTTP cache",
                                                                     "Removing wheels\u2026"}
                                          : std::vector<std::string>{};
            }
            disk.setRunLines(midway);
            disk.setRunning(true);
            sheetShot("cleanupsheet-running");
            disk.setRunning(false);
        }
        disk.setRunLines(run);
        // 182 GB is also the free space in the sample scan. With 184.6 GB afterwards the run has
        // gained 2.6 GB.
        disk.setFreeBefore(182'000'000'000);
        disk.setFreeAfter(184'600'000'000);
        sheetShot("cleanupsheet-done");
        // Put back from the lines: one came back (its button goes), one found
        // its place taken (it stays in the Trash, the button stays).
        {
            std::vector<DiskRunLine> after = run;
            bool first = true;
            for (DiskRunLine& line : after) {
                // Passes over lines that did not go to the Trash, which leaves two: shop's
                // node_modules is put back, and npm's cache finds its path taken.
                if (!line.result || line.result->kind != CleanupRunner::StepResult::Kind::trashed) continue;
                if (first) {
                    line.status = PutBack::Outcome::restored().message();
                    // A line without a result has nothing left in the Trash to put back. The other
                    // line keeps its result for that reason.
                    line.result.reset();
                    first = false;
                } else {
                    line.status = PutBack::Outcome::pathTaken().message();
                }
            }
            disk.setRunLines(after);
            sheetShot("cleanupsheet-putback");
        }
        disk.dismissPlan();
        // Review again, handed to a terminal: the sheet stays with its message.
        disk.showPlan(plan);
        // Set after the plan is shown again, so the message belongs to this sheet.
        disk.setSheetMessage(std::string(DiskState::terminalOpened));
        sheetShot("cleanupsheet-terminal");
        disk.dismissPlan();
        // Every ticked item skipped: nothing to clean up, only the side lists.
        CleanupPlan none;
        // Has no steps at all. The skipped item and the process come from `plan`, and the
        // report-only model brings a command to copy.
        none.id = "none";
        none.home = home;
        none.skipped = plan.skipped;
        none.holders = plan.holders;
        none.copyOnly = {{disk.result()->items[9], "ollama rm llama3.1:8b"}};
        disk.showPlan(none);
        sheetShot("cleanupsheet-nothing");
        disk.dismissPlan();
    }
    // Taken while the sample is still loaded and before the ticks are cleared below; moved further
    // down, it would look like the first row.
    const QImage after = rowShot();
    QImage both(440, before.height() + after.height(), QImage::Format_ARGB32_Premultiplied);
    both.setDevicePixelRatio(before.devicePixelRatio());
    both.fill(Qt::transparent);
    {
        QPainter p(&both);
        p.drawImage(0, 0, before);
        // The image's height counts device pixels but the painter works in logical ones, hence the
        // division. At a ratio of 1 the second row starts at y = 52.
        p.drawImage(0, before.height() / static_cast<int>(before.devicePixelRatio()), after);
    }
    shots.emplace_back("popover-disk-findspace", both);
    disk.untickAll();
    disk.show(std::nullopt);
    // Comes last because it loads its own sample and ends by clearing the result.
    workspaceShots(state, home, shots);
    return shots;
}

} // namespace havlorn
