/*
 * Photographs the big-file finder at work on real files: a temporary home is filled from the
 * scenario and scanned by the real scanner. The first part takes a finder of its own through one
 * full pass in a frame made like the popover's Disk tab, from idle through scanning, results,
 * confirming and trashing to done, and stops it at moments that normally rush past. The second
 * part scans again with the application's own finder and draws the main window's Storage tab. The
 * home override has to be in force before either finder scans.
 */
#include "tools/shot/BigFilesShots.h"

#include "Havlorn/Kit/FileChooser.h"
#include "Havlorn/Kit/PopoverKit.h"
#include "Havlorn/Kit/SymbolIcon.h"
#include "Havlorn/Kit/Theme.h"
#include "Havlorn/State/AppState.h"
#include "Havlorn/State/BigFilesState.h"
#include "Havlorn/State/Preferences.h"
#include "Havlorn/Views/Agents/AgentTabs.h"
#include "Havlorn/Views/AppStatePopoverOps.h"
#include "Havlorn/Views/BigFiles/BigFilesDiskTab.h"
#include "Havlorn/Views/BigFiles/BigFilesSection.h"
#include "Havlorn/Views/Main/MainWindow.h"
#include "Havlorn/Views/PopoverView.h"
#include "Havlorn/Views/Storage/FindSpaceRow.h"
#include "Havlorn/Views/Storage/TrashFlight.h"
#include "Havlorn/Views/Vitals/PopoverVitalsTab.h"
#include "HavlornLogic/foundation/Json.h"
#include "tools/shot/ShotScenario.h"
#include "tools/shot/ShotSupport.h"

#include <QAbstractAnimation>
#include <QApplication>
#include <QElapsedTimer>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QVBoxLayout>

#include <fcntl.h>
#include <sys/stat.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <optional>

namespace havlorn {
namespace {

namespace fs = std::filesystem;

using shot::settle;

// Runs the event loop until `done` holds or 60 seconds have passed. The condition is asked again
// after the last settling, so the result tells how things stand on return. The callers below
// ignore it, so a wait that runs out still leads to a picture, of whatever is there by then.
bool waitFor(const std::function<bool()>& done) {
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < 60'000)
        QApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
    settle();
    return done();
}

// Fits the widget to its content before the grab. The size is adjusted only after a first round of
// events, when the layout knows what it holds.
QImage grab(QWidget& w) {
    w.setAttribute(Qt::WA_DontShowOnScreen);
    w.setAutoFillBackground(true);
    w.show();
    settle();
    w.adjustSize();
    settle();
    return w.grab().toImage();
}

// The Disk tab's content at the popover's width, on the popover's padding.
class DiskTabFrame : public QWidget {
  public:
    // Keeps references to the state and the finder, so both have to outlive the frame.
    DiskTabFrame(AppState& state, PopoverOps& ops, BigFilesState& bigFiles) {
        setFixedWidth(PopoverView::width);
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(12, 10, 12, 10);
        TabContext context{state, ops, [](std::string) {}};
        auto* body = new PopoverVitalsTab(context, PopoverTab::disk, this);
        body->addBelow(new DiskToolsTabView(context, body));
        // The section gets the state's clock, so the ages agree with the file times set from that
        // clock, and HOME as it stands at this moment, so the frame must be built while the home
        // override is active.
        auto* section = new BigFilesSection(
            bigFiles, [&state] { return state.time().now(); }, "en_US", std::getenv("HOME"), this);
        FindSpaceRow::append(body->card(), state);
        tab_ = new BigFilesDiskTab(body, section, this);
        tab_->update(std::nullopt);
        column->addWidget(tab_);
        column->addStretch(1);
        section_ = section;
    }
    // Whether the section's phase change still moves.
    bool moving() const {
        // The mark exists only in some phases. A missing one counts as still, and one with a scale
        // under 1 is still growing.
        auto* mark = dynamic_cast<SymbolView*>(section_->findChild<QWidget*>("bigFilesClearedMark"));
        return section_->animating() || (mark && mark->scale() < 1);
    }

  private:
    // Both belong to the Qt parent tree; these pointers do not own them.
    BigFilesDiskTab* tab_;
    BigFilesSection* section_;
};

} // namespace

// Returns the pictures in order, or none if the scenario has no "bigFiles" block. Throws if the
// temporary folder cannot be made or a listed file lacks its path or size.
std::vector<std::pair<std::string, QImage>> bigFilesShots(AppState& state, const ShotScenario& scenario) {
    std::vector<std::pair<std::string, QImage>> shots;
    const Json& block = scenario.block("bigFiles");
    if (block.is_null()) return shots;

    QTemporaryDir root;
    if (!root.isValid()) throw std::runtime_error("no temporary folder for the big-file pictures");
    // Links in the temporary path are resolved first, because the ticks compare paths as plain
    // text.
    const std::string home = fs::canonical(root.path().toStdString()).string() + "/home";
    fs::create_directories(home + "/.config");
    std::ofstream(home + "/.config/user-dirs.dirs")
        << "XDG_DOWNLOAD_DIR=\"$HOME/Downloads\"\nXDG_DESKTOP_DIR=\"$HOME/Desktop\"\n"
           "XDG_VIDEOS_DIR=\"$HOME/Videos\"\n";
    // Taken from the state's clock and not the system's, so that a file's age comes out as the
    // scenario gives it.
    const double now = state.time().now().secondsSince1970();
    for (const Json& file : block.at("files")) {
        const std::string path = home + "/" + file.at("path").get<std::string>();
        fs::create_directories(fs::path(path).parent_path());
        // Created empty and closed first, as resize_file needs a file that exists.
        std::ofstream(path).close();
        fs::resize_file(path, file.at("size").get<std::uintmax_t>()); // sparse: costs no space
        // Fractions of a day count: 2.5 days is 216,000 seconds, and a file without the entry is
        // one day old. The times are set last, because resizing the file would set its
        // modification time to the present.
        const auto age = std::int64_t(file.value("daysAgo", 1.0) * 86400);
        const timespec times[2] = {{std::time_t(now) - age, 0}, {std::time_t(now) - age, 0}};
        ::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW);
    }
    // Stays until the function returns, so both finders work in the temporary home. Being declared
    // after `root`, it ends before the folder is deleted.
    const shot::HomeOverride override(home);
    // Ticks the files the scenario names by their path under home; names that were not found are
    // passed over. It toggles, so a path listed twice would end up unticked.
    const auto ticked = [&](BigFilesState& bigFiles) {
        for (const Json& rest : block.value("tick", Json::array()))
            for (const BigFile& f : bigFiles.files())
                if (f.path == home + "/" + rest.get<std::string>()) bigFiles.toggle(f);
    };

    AppStatePopoverOps ops(state);
    {
        // The scan waits at its start while the scanning picture is taken.
        auto gate = std::make_shared<QSemaphore>(0);
        // Starts off, so a scanner asked for before the idle picture is not stopped. Both objects
        // are shared with the lambda, which may still be in use when this block's own pointers are
        // gone.
        auto hold = std::make_shared<std::atomic<bool>>(false);
        BigFilesState bigFiles(
            [gate, hold] {
                // Blocks the thread it runs on, so it relies on the finder asking for its scanner
                // away from the GUI thread, which has to stay free to draw.
                if (hold->load()) gate->acquire();
                return BigFileScanner(RealHomes::live());
            },
            state.time());
        bigFiles.setThreshold(BigFileThreshold::mb100);
        DiskTabFrame frame(state, ops, bigFiles);
        shots.emplace_back("popover-disk-bigfiles-idle", grab(frame));

        hold->store(true);
        bigFiles.scan();
        if (block.contains("progress")) {
            const Json& p = block.at("progress");
            // The scan is standing still and has no progress of its own to show, so the scenario's
            // numbers are reported in its place; entries left out count as 0.
            bigFiles.report({p.value("folder", std::string()), p.value("filesChecked", std::int64_t(0)),
                             p.value("foldersChecked", std::int64_t(0)), p.value("found", std::int64_t(0)),
                             p.value("fraction", 0.0)});
        }
        shots.emplace_back("popover-disk-bigfiles-scanning", grab(frame));
        // Lowered before the release: one release lets one waiting scan through, and a later one
        // must not stop at the gate.
        hold->store(false);
        gate->release();
        waitFor([&] { return bigFiles.phase() == BigFilesState::Phase::results; });

        ticked(bigFiles);
        shots.emplace_back("popover-disk-bigfiles-results", grab(frame));
        bigFiles.confirm(bigFiles.selectedFiles());
        shots.emplace_back("popover-disk-bigfiles-confirm", grab(frame));
        // The files fly to the Trash as they go: one moment of the flight,
        // over the summary once it has grown in, in the frame as it was.
        Theme::instance().setAnimationsEnabled(true);
        bigFiles.trash();
        waitFor([&] { return !bigFiles.busy(); });
        for (TrashFlight* flight : TrashFlight::flying())
            flight->holdAt(0.7);
        waitFor([&] { return !frame.moving(); });
        Theme::instance().setAnimationsEnabled(false);
        // Grabbed directly, because the helper above would fit the frame to its new content and
        // change the size the flight was laid out for.
        shots.emplace_back("popover-disk-bigfiles-flight", frame.grab().toImage());
        for (TrashFlight* flight : TrashFlight::flying())
            delete flight;
        shots.emplace_back("popover-disk-bigfiles-cleared", grab(frame));
        // Done: the summary goes and its check mark shrinks away as it fades
        // out; one moment of it, half gone, with every motion held there.
        Theme::instance().setAnimationsEnabled(true);
        bigFiles.done();
        // Looks the mark up afresh on each call, since it can be deleted while events run and a
        // kept pointer would dangle.
        const auto leaving = [&] {
            return dynamic_cast<SymbolView*>(frame.findChild<QWidget*>("bigFilesLeavingMark"));
        };
        waitFor([&] { return !leaving() || leaving()->scale() <= 0.5; });
        // If the mark was gone before the wait noticed, this picture is left out.
        if (leaving()) {
            std::vector<QAbstractAnimation*> held;
            for (QAbstractAnimation* a : frame.findChildren<QAbstractAnimation*>())
                if (a->state() == QAbstractAnimation::Running) {
                    // Only animations that were running are paused and remembered, so resuming
                    // does not start one that had already stopped.
                    a->pause();
                    held.push_back(a);
                }
            shots.emplace_back("popover-disk-bigfiles-mark-leaving", frame.grab().toImage());
            for (QAbstractAnimation* a : held)
                a->resume();
        }
        // The motions have to end before animations are switched off and the frame is hidden.
        waitFor([&] { return !frame.moving() && !leaving(); });
        Theme::instance().setAnimationsEnabled(false);
        frame.hide();
        bigFiles.shutdown();
    }

    // The Storage tab over the application's own finder.
    BigFilesState& bigFiles = state.bigFiles();
    bigFiles.setThreshold(BigFileThreshold::mb100);
    bigFiles.scan();
    waitFor([&] { return bigFiles.phase() == BigFilesState::Phase::results; });
    ticked(bigFiles);
    {
        GivenFileChooser files(std::nullopt);
        // Set before the window is built, so that it opens on the Storage tab.
        state.preferences().setString("mainWindowTab", "storage");
        MainWindow window(state, ops, files);
        window.resize(MainWindow::defaultSize);
        window.setAttribute(Qt::WA_DontShowOnScreen);
        window.show();
        settle();
        // Sized once more after showing, in case the first layout changed the size.
        window.resize(MainWindow::defaultSize);
        settle();
        shots.emplace_back("main-storage-bigfiles", window.grab().toImage());
        window.hide();
    }
    // This finder belongs to the application and outlives the function, so its results are dropped
    // and its threshold is moved off the 100 MB used here.
    bigFiles.newSearch();
    bigFiles.setThreshold(BigFileThreshold::mb300);
    return shots;
}

} // namespace havlorn
