// The main window's Storage page on the offscreen platform: a scan of a real
// home from its header, then one stopped; the overview's tile, Worth a Look
// and Largest Folders over what it found; the Free buttons' ticks; the
// reveal of a folder; and the switch to All details. Also the workspace's
// not-scanned pane and the trash flight's overlay.
#include "Havlorn/Kit/BigTile.h"
#include "Havlorn/Kit/Colors.h"
#include "Havlorn/Kit/Label.h"
#include "Havlorn/Kit/Reveal.h"
#include "Havlorn/Kit/Theme.h"
#include "Havlorn/State/support/StorageHome.h"
#include "Havlorn/Views/PopoverControls.h"
#include "Havlorn/Views/Storage/NotScannedList.h"
#include "Havlorn/Views/Storage/StorageOverview.h"
#include "Havlorn/Views/Storage/StorageStates.h"
#include "Havlorn/Views/Storage/StorageTab.h"
#include "Havlorn/Views/Storage/TrashFlight.h"
#include "Havlorn/Views/Vitals/OverviewSection.h"
#include "Havlorn/Views/support/FontChecks.h"
#include "Havlorn/Views/support/PopoverHarness.h"
#include "HavlornCore/disk/DiskPaths.h"
#include "HavlornCore/process/ProcessEnumerator.h"
#include "HavlornCore/vitals/HostVitals.h"
#include "HavlornLogic/foundation/Text.h"
#include "HavlornLogic/widget-feed/ByteCountFormatter.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>

using namespace havlorn;
using namespace havlorn::test;

namespace {

// Stands in for the desktop's reveal port: every showItems call is kept with its list of paths, so
// a test can check both how many requests a click made and exactly what each one asked for.
class RevealRecorder final : public RevealPort {
  public:
    std::vector<QStringList> calls;
    void showItems(const QStringList& paths) override { calls.push_back(paths); }
};

// A real home: a pip cache, a stale node_modules and, so a scan takes a
// while, a few thousand small files in a project that is not stale.
struct TabHome {
    // Members are destroyed in reverse order, so environment goes before h, whose directory the
    // variables point into.
    StateHarness h{Timestamp::now()};
    ScopedEnvironment environment;
    std::string home;

    TabHome() {
        namespace fs = std::filesystem;
        // Canonical because the reveal test compares whole path strings built from home; a symlink
        // on the way to the temporary directory would make equal folders look different. It throws
        // if the directory does not exist.
        home = fs::canonical(h.dir.path()).string();
        environment.set("HOME", home);
        // The order counts: whatever the caller's shell had set is cleared first, and the
        // assignments that follow come after the loop so that a name on both sides ends up set.
        for (auto name : DiskPaths::environmentNames)
            environment.unset(std::string(name));
        environment.set("XDG_DATA_HOME", home + "/.local/share");
        // The leftovers list is looked up beside the running test binary, found through
        // /proc/self/exe, so the working directory does not matter.
        environment.set("HAVLORN_LEFTOVERS",
                        (fs::read_symlink("/proc/self/exe").parent_path() / "leftovers.json").string());
        writeBytes(fs::path(home) / ".cache" / "pip" / "http" / "a" / "blob", 1'300'000);
        const fs::path web = fs::path(home) / "code" / "web";
        writeBytes(web / "package.json", 40);
        writeBytes(web / "node_modules" / "left-pad" / "index.js", 1'200'000);
        // Ageing comes after the writes, since writing a file later would give it a fresh time
        // again. Only web is aged; notes, written below, stays recent.
        ageTree(web, 400);
        // The number of files is what costs the scan time, not their size: 300 folders of 10 files
        // make 3,000 files.
        for (int d = 0; d < 300; ++d)
            for (int f = 0; f < 10; ++f)
                writeBytes(fs::path(home) / "notes" / std::to_string(d) / std::to_string(f), 10);
    }

    // Starts the state and returns only once the disk cache has loaded, so a test's first click
    // meets a settled DiskState. The check is an EXPECT because an ASSERT cannot be used in a
    // function that returns a value.
    AppState& start() {
        AppState& state = h.start();
        EXPECT_TRUE(waitUntil([&] { return state.disk().cacheLoaded(); }));
        // The fake sampler is handed this machine's real process list, in place before any test
        // clicks Scan, as a scan waits for its snapshot.
        h.fakes.sampler->snapshot = ProcessEnumerator().snapshot(Timestamp::now(), true);
        return state;
    }
};

// Builds a trashable item. The id is made from the path and the path from the label, so labels
// must differ within one result or the ids, which the ticks are kept by, would collide.
DiskItem bigItem(std::string label, DiskSafety safety, std::uint64_t bytes) {
    DiskItem i;
    i.ruleID = "rule";
    i.label = label;
    i.path = "/home/dev/" + label;
    i.id = "rule:" + i.path;
    i.category = DiskCategory::buildOutput;
    i.safety = safety;
    // All three sizes are equal, so the expected texts hold whichever of them a view reads.
    i.bytes = i.uniqueBytes = i.attributedBytes = bytes;
    i.clean.kind = CleanAction::Kind::trash;
    return i;
}

// Searches the whole tree below parent, not just direct children. isVisibleTo leaves out what is
// hidden inside parent but does not ask whether parent itself is on screen.
template <typename W> std::vector<W*> visibleChildren(QWidget* parent, const QString& name) {
    std::vector<W*> out;
    for (W* w : parent->findChildren<W*>(name))
        if (w->isVisibleTo(parent)) out.push_back(w);
    return out;
}

} // namespace

TEST(StorageTabGui, StopEndsAScanEarlyAndAWholeScanFillsTheOverview) {
    TabHome fixture;
    AppState& state = fixture.start();
    DiskState& disk = state.disk();
    auto recorder = std::make_shared<RevealRecorder>();
    Reveal::setPort(recorder);

    StorageTab tab(state);
    tab.resize(1000, 900);
    tab.show();
    settleViews();
    StorageOverview& overview = *tab.overview();
    EXPECT_EQ(tab.scanButton()->text(), "Scan");
    EXPECT_TRUE(tab.scanButton()->isVisible());
    EXPECT_FALSE(tab.stopButton()->isVisible());
    EXPECT_EQ(tab.overviewButton()->parentWidget()->width(), StorageTab::pickerWidth);
    EXPECT_FALSE(overview.scanningLine()->isVisible());
    EXPECT_EQ(visibleChildren<QWidget>(overview.largestCard(), "largestEmpty").size(), 1u);

    // Stopped as soon as it runs: a partial result, and Scan Again.
    tab.scanButton()->click();
    // The scan does not start within the click, so the test waits for it to run before looking at
    // the controls that belong to a running scan.
    ASSERT_TRUE(waitUntil([&] { return disk.scanning(); }));
    EXPECT_FALSE(tab.scanButton()->isVisible());
    EXPECT_TRUE(tab.spinner()->isVisible());
    ASSERT_TRUE(tab.stopButton()->isVisible());
    tab.stopButton()->click();
    tab.stopButton()->click(); // a second press changes nothing
    ASSERT_TRUE(waitUntil([&] { return !disk.scanning(); }, 300'000));
    settleViews();
    ASSERT_TRUE(disk.result());
    // A stopped scan still publishes what it found; the complete flag is what tells it from a
    // whole one.
    EXPECT_FALSE(disk.result()->complete);
    EXPECT_TRUE(tab.scanButton()->isVisible());
    EXPECT_EQ(tab.scanButton()->text(), "Scan Again");

    // Again to the end: progress reports rewrite the scanning line and rebuild nothing else.
    int reports = 0;
    int otherChanges = 0; // the changes a page does rebuild for
    bool lineShown = false;
    int scansEnded = 0; // the scan starts a turn after the click, once it has its snapshot
    // The stopped scan may have rebuilt the page already, so only the difference from here on is
    // compared.
    const int rebuildsBefore = overview.rebuilds();
    QObject::connect(&disk, &DiskState::changed, &tab, [&](DiskField field) {
        // Counts the moment scanning turns false. Waiting for scanning() to be false would succeed
        // straight after the click, before the scan had begun.
        if (field == DiskField::scanning && !disk.scanning()) ++scansEnded;
        if (field == DiskField::result || field == DiskField::volume) ++otherChanges;
        // A progress change that leaves no progress behind is not a report and is not counted.
        if (field != DiskField::progress || !disk.progress()) return;
        ++reports;
        // Once true it stays true: one report that finds the home folder named in the line is
        // enough.
        lineShown = lineShown || overview.scanningLine()->text().startsWith("Scanning ~");
    });
    tab.scanButton()->click();
    ASSERT_TRUE(waitUntil([&] { return scansEnded == 1; }, 300'000));
    settleViews();
    ASSERT_TRUE(disk.result()->complete);
    // Without at least one report the next check would say nothing about progress.
    ASSERT_GT(reports, 0);
    EXPECT_EQ(overview.rebuilds() - rebuildsBefore, otherChanges) << reports << " progress reports";
    EXPECT_TRUE(lineShown);
    EXPECT_FALSE(overview.scanningLine()->isVisible());
    EXPECT_EQ(tab.scanButton()->text(), "Scan Again");
    EXPECT_FALSE(tab.stopButton()->isVisible());

    // What it found: the last scan just now, the stale folder listed with its reveal.
    const auto stats = overview.diskTile()->findChildren<QLabel*>();
    QStringList shownStats;
    for (const QLabel* l : stats)
        shownStats << l->text();
    // The expected text comes from the result's own finish time with the state's clock and locale,
    // so the check does not depend on how long the scan took.
    const std::string lastScan =
        text::relativeDate(disk.result()->finishedAt, state.time().now(), state.localeID());
    EXPECT_TRUE(shownStats.contains(Kit::qs(lastScan)))
        << lastScan << ": " << shownStats.join('|').toStdString();
    EXPECT_FALSE(shownStats.contains("Not yet"));
    const QString modules = QString::fromStdString(fixture.home + "/code/web/node_modules");
    QWidget* row = nullptr;
    // A row's object name carries its folder after "folder-", so the row is found by prefix and
    // content instead of one fixed name.
    for (QWidget* w : overview.largestCard()->findChildren<QWidget*>())
        if (w->objectName().startsWith("folder-") && w->objectName().contains("node_modules")) row = w;
    ASSERT_NE(row, nullptr);
    const auto paths = row->findChildren<Label*>("folderPath");
    ASSERT_EQ(paths.size(), 1u);
    EXPECT_EQ(paths[0]->text(), "~/code/web/node_modules");
    auto* size = row->findChild<Label*>("folderSize");
    ASSERT_NE(size, nullptr);
    EXPECT_TRUE(digitsOfOneWidth(size->font())) << "sizes line up from row to row";
    auto* reveal = row->findChild<QToolButton*>("revealFolder");
    ASSERT_NE(reveal, nullptr);
    EXPECT_EQ(reveal->toolTip(), "Show in File Manager");
    // The label shortens home to a tilde, but the port must receive the full path, which a file
    // manager can open.
    reveal->click();
    ASSERT_EQ(recorder->calls.size(), 1u);
    EXPECT_EQ(recorder->calls[0], QStringList{modules});
    EXPECT_NE(overview.worthHeader()->trailing(), nullptr) << "the safe items give the header its button";

    Reveal::setPort(nullptr);
}

// A separate /home is another file system than the start-up volume the
// system monitor reads (here its fake reading): the disk tile's size, used
// and free space are all the home folder's, a real folder.
TEST(StorageTabGui, TheDiskTileReadsTheFileSystemThatHoldsTheHomeFolder) {
    TabHome fixture;
    // The real reader of the home folder's volume, not the fakes' copy of the monitor's disk.
    fixture.h.fakes.services().diskVolume = nullptr;
    AppState& state = fixture.start();
    const auto home = HostVitals::diskAt(fixture.home);
    ASSERT_TRUE(home && home->total > 0);
    // The count is taken before the tick because the reading arrives later; once the count has
    // passed it, disk() holds the result of a finished tick.
    const auto ticks = state.monitor().tickCount();
    state.monitor().tick();
    ASSERT_TRUE(waitUntil([&] { return state.monitor().tickCount() > ticks; }));
    const HostVitals::Disk startUp = state.monitor().disk();
    ASSERT_GT(startUp.total, 0u);
    // A precondition of the test: with equal totals, a tile reading the wrong volume could not be
    // told apart.
    ASSERT_NE(startUp.total, home->total) << "the two volumes differ";

    StorageTab tab(state);
    tab.resize(1000, 900);
    tab.show();
    settleViews();
    // The volume has no space figures until its reading arrives; the settling after it lets the
    // tile show them.
    ASSERT_TRUE(waitUntil([&] { return state.disk().volume().space.has_value(); }));
    settleViews();
    QStringList stats;
    for (const QLabel* l : tab.overview()->diskTile()->findChildren<QLabel*>())
        stats << l->text();
    // Checked first because a tile with no figures yet would also lack the start-up volume's
    // number, and the next check would pass for nothing.
    ASSERT_TRUE(stats.contains("Used")) << stats.join('|').toStdString();
    EXPECT_FALSE(stats.contains(Kit::qs(ByteCountFormatter::fileString(startUp.used))))
        << "the start-up volume's used space: " << stats.join('|').toStdString();
    // The total is compared because used and free space can change while the test runs.
    EXPECT_EQ(state.disk().volume().space->total, home->total);
}

TEST(StorageTabGui, FreeButtonsReplaceTheTicksAndTheListStopsAtTwelve) {
    StateHarness h;
    AppState& state = h.start();
    DiskState& disk = state.disk();
    StorageTab tab(state);
    tab.resize(1000, 900);
    tab.show();
    settleViews();
    StorageOverview& overview = *tab.overview();
    EXPECT_EQ(overview.worthHeader()->trailing(), nullptr) << "no scan, no header button";
    EXPECT_EQ(visibleChildren<QWidget>(overview.worthCard(), "worthPlaceholder").size(), 1u);

    DiskScanResult r;
    r.home = "/home/dev";
    r.complete = true;
    // Fourteen items from 100 MB to 113 MB, added smallest first, so the page has to sort them
    // itself. With the two below there are sixteen, more than the list shows.
    for (int i = 0; i < 14; ++i)
        r.items.push_back(bigItem("big" + std::to_string(i), DiskSafety::review,
                                  static_cast<std::uint64_t>(100 + i) * 1'000'000));
    r.items.push_back(bigItem("safe", DiskSafety::safe, 10'000'000));
    r.items.push_back(bigItem("manual", DiskSafety::review, 200'000'000));
    // The largest item, 200 MB, has no clean action: it still takes a row, but it cannot be
    // ticked.
    r.items.back().clean = CleanAction::none();
    disk.show(r);
    settleViews();
    const auto frees = visibleChildren<QPushButton>(overview.worthCard(), "freeItem");
    // Largest first, the twelve rows are manual at 200 MB and then big13 at 113 MB down to big3 at
    // 103 MB; big0 to big2 and safe fall off the end.
    ASSERT_EQ(frees.size(), 12u);
    EXPECT_EQ(frees[0]->text(), "Free 200 MB");
    EXPECT_EQ(frees[1]->text(), "Free 113 MB");
    EXPECT_TRUE(visibleChildren<QWidget>(overview.worthCard(), "worthPlaceholder").empty());
    auto* header = qobject_cast<QPushButton*>(overview.worthHeader()->trailing());
    ASSERT_NE(header, nullptr);
    // The header adds up safe items only, and from the whole result: the 10 MB item counts
    // although it has no row of its own.
    EXPECT_EQ(header->text(), "Free 10 MB of safe items");

    // A row's button leaves only its own item ticked; one that cannot be acted on, nothing.
    disk.toggle(r.items[14]);
    frees[1]->click();
    EXPECT_EQ(disk.ticked(), std::set<std::string>{r.items[13].id});
    // The big13 tick from the click before must go too, even though nothing takes its place.
    frees[0]->click();
    EXPECT_TRUE(disk.ticked().empty());
}

TEST(StorageTabGui, AllDetailsLeavesAppsForTheOverviewAndHidesTheScanControls) {
    StateHarness h;
    AppState& state = h.start();
    DiskState& disk = state.disk();
    int built = 0;
    // The second argument builds the All details page. A plain widget does here, and the counter
    // shows how often the tab asks for one.
    StorageTab tab(state, [&](AppState&, QWidget* parent) {
        ++built;
        return new QWidget(parent);
    });
    tab.resize(900, 700);
    tab.show();
    settleViews();
    EXPECT_FALSE(tab.showsDetails()) << "a new tab starts in Overview";
    struct Case {
        StorageSection before;
        StorageSection after;
    };
    // Apps and orphans give way to overview when All details opens; history and a safety section
    // are kept as they were.
    const std::vector<Case> cases{
        {StorageSection::apps(), StorageSection::overview()},
        {StorageSection::orphans(), StorageSection::overview()},
        {StorageSection::history(), StorageSection::history()},
        {StorageSection::of(DiskSafety::review), StorageSection::of(DiskSafety::review)},
    };
    for (const auto& c : cases) {
        // Going back to Overview first makes the details click a real switch in each round, not a
        // press on the side already chosen.
        tab.overviewButton()->click();
        disk.setSection(c.before);
        tab.detailsButton()->click();
        settleViews();
        EXPECT_EQ(disk.section(), c.after) << toString(c.before);
        EXPECT_TRUE(tab.detailsPage()->isVisible());
        EXPECT_FALSE(tab.scanButton()->isVisible());
        EXPECT_FALSE(tab.stopButton()->isVisible());
    }
    EXPECT_EQ(built, 1) << "the workspace is built once and kept";
    // The chosen side is the one filled with the accent, as in every picker of views.
    const auto fill = [](QPushButton* b) {
        const QImage image = b->grab().toImage();
        // One pixel near the left edge, at half height, stands for the button's fill. rgb()
        // reports full alpha, so the comparison is by colour alone.
        return image.pixelColor(8, image.height() / 2).rgb();
    };
    const QRgb accent = Kit::color(ColorRole::accent, &tab).rgb();
    EXPECT_EQ(fill(tab.detailsButton()), accent);
    EXPECT_NE(fill(tab.overviewButton()), accent);
    tab.overviewButton()->click();
    settleViews();
    EXPECT_TRUE(tab.overview()->isVisible());
    EXPECT_TRUE(tab.scanButton()->isVisible());
    EXPECT_EQ(fill(tab.overviewButton()), accent);
    EXPECT_NE(fill(tab.detailsButton()), accent);
}

TEST(StorageTabGui, NotScannedListsEachPlaceWithIncludeOnlyWhereConsentIsNeeded) {
    // Widgets need a running application, and this test has no StateHarness, so it asks for one
    // itself.
    qtApp();
    DiskScanResult r;
    r.home = "/home/dev";
    r.notScanned = {{"/home/dev/Documents", NotScanned::Reason::needsConsent},
                    {"/home/dev", NotScanned::Reason::noAccess},
                    {"/mnt/backup", NotScanned::Reason::otherVolume},
                    {"/home/dev/Downloads", NotScanned::Reason::needsConsent}};
    int asked = 0;
    NotScannedList list(r, [&] { ++asked; });
    list.resize(700, 500);
    list.show();
    settleViews();
    std::vector<QString> places;
    for (Label* l : list.findChildren<Label*>("notScannedPath"))
        places.push_back(l->text());
    // Places keep the order of the result. Home itself becomes a bare tilde, folders below it are
    // shortened, and a path outside it is shown whole.
    EXPECT_EQ(places, (std::vector<QString>{"~/Documents", "~", "/mnt/backup", "~/Downloads"}));
    const auto includes = visibleChildren<QPushButton>(&list, "includeFolders");
    // Two of the four places need consent. No access and another volume are not things an Include
    // button could change, so those rows have none.
    ASSERT_EQ(includes.size(), 2u);
    EXPECT_EQ(includes[0]->text(), QString::fromUtf8("Include\u2026"));
    includes[1]->click();
    EXPECT_EQ(asked, 1);
    EXPECT_FALSE(list.message()->isVisible());

    // The same widget is given a new, empty result: the rows' buttons must go and the message must
    // take their place.
    list.setResult(DiskScanResult{});
    settleViews();
    EXPECT_TRUE(list.message()->isVisible());
    EXPECT_EQ(list.message()->titleLabel()->text(), "Everything was scanned");
    EXPECT_TRUE(visibleChildren<QPushButton>(&list, "includeFolders").empty());
}

// A place's badge reads in both themes: its question-marked folder stands
// out from the badge's own tint.
TEST(StorageTabGui, ANotScannedBadgeReadsInBothThemes) {
    qtApp();
    DiskScanResult r;
    r.home = "/home/dev";
    r.notScanned = {{"/home/dev/locked", NotScanned::Reason::noAccess}};
    const auto contrast = [](const QColor& a, const QColor& b) {
        const auto rgba = [](const QColor& c) {
            return Rgba{std::uint8_t(c.red()), std::uint8_t(c.green()), std::uint8_t(c.blue())};
        };
        return contrastRatio(rgba(a), rgba(b));
    };
    Theme theme;
    for (const auto appearance : {Appearance::light, Appearance::dark}) {
        // Forced before the list is built, so the badge is painted in this theme from the start.
        theme.force(appearance);
        SCOPED_TRACE(appearance == Appearance::dark ? "dark" : "light");
        NotScannedList list(r, [] {});
        list.resize(700, 300);
        list.show();
        settleViews();
        auto* badge = list.findChild<QWidget*>("notScannedBadge");
        ASSERT_NE(badge, nullptr);
        const QImage image = badge->grab().toImage();
        // The point at the top centre, two pixels down, is taken as the badge's tint.
        const QColor ground = image.pixelColor(image.width() / 2, 2);
        // Starting from the ground colour gives a ratio of 1, so a badge with nothing drawn on it
        // stays at 1 and fails the check below. The loop then keeps the pixel that stands out
        // most.
        QColor ink = ground;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (const QColor c = image.pixelColor(x, y); contrast(c, ground) > contrast(ink, ground))
                    ink = c;
        EXPECT_GE(contrast(ink, ground), 3.0);
    }
    // The loop ends on dark, so light is put back afterwards.
    theme.force(Appearance::light);
}

TEST(TrashFlightGui, IconsSpreadAcrossTheSourceAndCurveIntoTheCorner) {
    const QRectF source(100, 200, 440, 60);
    const QPointF target(976, 676);
    const auto middle = TrashFlight::pathOf(0, 1, source, target);
    // Starts lie between 70 in from each side: from 170 to 470 for a source 440 wide at 100. A
    // single icon takes the middle, 320.
    EXPECT_EQ(middle.start, QPointF(100 + 70 + 150, 250));
    EXPECT_EQ(middle.low, QPointF(320, 290));
    // The control point is halfway across between the low point and the target, (976 + 320) / 2 =
    // 648, and 60 above the low point, at 230.
    EXPECT_EQ(middle.control, QPointF((976 + 320) / 2.0, 290 - 60));
    // With three icons the first and last sit on the two ends, 170 and 470.
    EXPECT_EQ(TrashFlight::pathOf(0, 3, source, target).start.x(), 170);
    EXPECT_EQ(TrashFlight::pathOf(2, 3, source, target).start.x(), 470);
    // A width of 100 is less than the two insets of 70 together. The span must not go negative,
    // which would put the start at 60 instead of 10 + 70 = 80.
    EXPECT_EQ(TrashFlight::pathOf(0, 1, QRectF(10, 0, 100, 50), target).start.x(), 80) << "narrow: 70 in";
    EXPECT_DOUBLE_EQ(TrashFlight::lifetime(3), 1.28);
}

TEST(TrashFlightGui, AThreeIconFlightLivesItsTimeOverTheWindowAndNoneWithAnimationsOff) {
    qtApp();
    QWidget window;
    window.resize(1000, 700);
    auto* list = new QWidget(&window);
    list->setGeometry(100, 100, 600, 300);
    window.show();
    settleViews();
    QPixmap icon(40, 40);
    icon.fill(Qt::red);

    Theme::instance().setAnimationsEnabled(false);
    // With animations off, fly makes no overlay at all, so a caller must be ready for a null
    // result.
    EXPECT_EQ(TrashFlight::fly({icon, icon, icon}, list, QRectF(0, 0, 600, 300)), nullptr);
    EXPECT_TRUE(window.findChildren<QWidget*>("trashFlight").empty());
    Theme::instance().setAnimationsEnabled(true);

    QElapsedTimer clock;
    // Started before the flight, so the time measured covers its whole life and the lower bound at
    // the end holds.
    clock.start();
    // The flight deletes itself when done; QPointer turns null at that moment, which is what the
    // wait below watches for.
    QPointer<TrashFlight> flight = TrashFlight::fly({icon, icon, icon}, list, QRectF(0, 0, 600, 300));
    ASSERT_NE(flight, nullptr);
    EXPECT_EQ(flight->parentWidget(), &window);
    // The overlay belongs to the window, not to the list passed in, and covers all of it, so icons
    // can travel beyond the list to the corner.
    EXPECT_EQ(flight->geometry(), window.rect());
    // Clicks pass through the overlay, so the window stays usable during a flight.
    EXPECT_TRUE(flight->testAttribute(Qt::WA_TransparentForMouseEvents));
    EXPECT_EQ(flight->iconCount(), 3u);
    EXPECT_EQ(TrashFlight::flying(), std::vector<TrashFlight*>{flight.data()});
    // Half a second in, every icon is on its way and visible; at 1.28 s all have landed and faded.
    for (std::size_t i = 0; i < 3; ++i) {
        // frameAt takes the time as an argument, so any moment can be checked without waiting for
        // the real animation to reach it.
        EXPECT_GT(flight->frameAt(i, 0.5).opacity, 0.0) << i;
        EXPECT_EQ(flight->frameAt(i, TrashFlight::lifetime(3) - TrashFlight::linger).opacity, 0.0) << i;
        // The landing point is 24 in from the window's right and bottom edges: (976, 676) for 1000
        // by 700.
        EXPECT_EQ(flight->frameAt(i, 1.28).centre, QPointF(1000 - 24, 700 - 24)) << i;
    }
    // Icons leave one after another: at 0.1 s the last one is still invisible.
    EXPECT_EQ(flight->frameAt(2, 0.1).opacity, 0.0) << "the third icon has not left yet";
    ASSERT_TRUE(waitUntil([&] { return flight.isNull(); }, 60'000));
    // 1280 ms is lifetime(3), 1.28 s. Only a lower bound is checked, as a busy machine may take
    // longer.
    EXPECT_GE(clock.elapsed(), 1280) << "the overlay stays until the last icon has landed";
    EXPECT_TRUE(TrashFlight::flying().empty());
}
