// The vitals pages and their per-app table as a user meets them: the
// network page gives back its per-app network watch however it leaves the
// screen, a row click selects and a chevron click (its tooltip saying so)
// opens an app, the busiest-app tile fills the filter, the row menu pins,
// mutes and sets limits, and an app whose executable is not on the host
// reveals its desktop entry. The app inspector shows its app's figures whole
// at the window's size, breaks its processes down by category, says why an
// app cannot be quit, and closes by its button, from its gone panel and by
// Escape.
#include "Havlorn/Kit/CardGround.h"
#include "Havlorn/Kit/Charts/ChartCards.h"
#include "Havlorn/Kit/Colors.h"
#include "Havlorn/Kit/FileChooser.h"
#include "Havlorn/Kit/FittedLine.h"
#include "Havlorn/Kit/Label.h"
#include "Havlorn/Kit/Reveal.h"
#include "Havlorn/Kit/Theme.h"
#include "Havlorn/Kit/support/PaintRecorder.h"
#include "Havlorn/Model/Vitals/AppTableModel.h"
#include "Havlorn/Model/Vitals/MachineFacts.h"
#include "Havlorn/State/Preferences.h"
#include "Havlorn/Views/Main/AppFilter.h"
#include "Havlorn/Views/Main/MainWindow.h"
#include "Havlorn/Views/Vitals/AppActions.h"
#include "Havlorn/Views/Vitals/AppInspectorView.h"
#include "Havlorn/Views/Vitals/AppRowMenu.h"
#include "Havlorn/Views/Vitals/AppStateAppActions.h"
#include "Havlorn/Views/Vitals/AppTableView.h"
#include "Havlorn/Views/Vitals/VitalsPageView.h"
#include "Havlorn/Views/support/FontChecks.h"
#include "Havlorn/Views/support/PopoverScenes.h"
#include "HavlornCore/process/SystemProcessInspector.h"
#include "HavlornCore/settings/PinStore.h"
#include "HavlornCore/vitals/SystemAlerts.h"
#include "common/TestTime.h"

#include <QApplication>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QTableView>
#include <QTest>
#include <QToolTip>

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <sys/wait.h>
#include <unistd.h>

using namespace havlorn;
using namespace havlorn::test;

namespace {

// Stands in for the real app actions. The two questions, canQuit and revealPath, answer from the
// fields a test sets and leave no trace. The three commands do nothing but log a verb and the
// app's name, so a test can compare what was asked, and in which order, with one vector.
struct RecordingActions final : AppActions {
    bool quittable = true;
    std::optional<std::string> path;
    std::vector<std::string> calls;
    bool canQuit(const AppUsage&) override { return quittable; }
    void quit(const AppUsage& a) override { calls.push_back("quit " + a.name); }
    void forceQuit(const AppUsage& a, QWidget*) override { calls.push_back("force " + a.name); }
    std::optional<std::string> revealPath(const AppUsage&) override { return path; }
    void reveal(const AppUsage& a) override { calls.push_back("reveal " + a.name); }
};

// Builds an app as a sampler would list it. With pids {11, 12} the app "Editor" gets processes
// "Editor-11" and "Editor-12". The CPU figure goes on the app alone, so a test that needs figures
// per process sets them afterwards, as editor() does.
AppUsage app(std::string name, double cpu, std::vector<std::int32_t> pids = {}) {
    AppUsage a;
    a.name = std::move(name);
    a.cpu = cpu;
    for (const auto pid : pids) {
        ProcUsage p;
        p.pid = pid;
        p.name = a.name + "-" + std::to_string(pid);
        a.procs.push_back(p);
    }
    // The count is taken from the list so the two agree. An app built without pids has 0
    // processes, and a test that adds some by hand must set the count itself.
    a.processes = int(a.procs.size());
    return a;
}

// The harness's readers with the apps a test lists, so a tick of the
// monitor's own timer lists them too.
struct AppsSource final : VitalsSources {
    // Shared with the Scene, which puts new apps in the same vector. Every later sample, whether
    // from publish() or from the monitor's timer, then reads the same list.
    std::shared_ptr<std::vector<AppUsage>> apps;
    // These empty tables are members because appOfPID() and cpuByPID() return references. A table
    // made inside those functions would be gone before the caller could read it.
    PidTable<std::string> none;
    PidTable<double> noCPU;
    explicit AppsSource(std::shared_ptr<std::vector<AppUsage>> listed) : apps(std::move(listed)) {}
    std::optional<HostVitals::CPU> readCPU(std::vector<HostVitals::CPUTicks>&) override {
        return HostVitals::CPU{10, 5, 5, 8, 1, {}};
    }
    // The total of 16 GB is what the inspector's memory caption divides by: an app with 1.5 GB
    // reads "9% of 16 GB".
    HostVitals::Memory readMemory() override { return {.total = 16ull << 30, .used = 8ull << 30}; }
    double readPressure() override { return 0; }
    HostVitals::Network readNetwork(std::optional<HostVitals::NetworkTotals>& last) override {
        last = HostVitals::NetworkTotals{};
        return {};
    }
    HostVitals::Disk readDisk() override { return {}; }
    HostVitals::Battery readBattery() override { return {}; }
    AppUsageSample sampleApps() override {
        AppUsageSample s;
        // The vector is copied, so a sample already taken keeps its apps when publish() replaces
        // the list.
        s.apps = *apps;
        return s;
    }
    const PidTable<std::string>& appOfPID() const override { return none; }
    const PidTable<double>& cpuByPID() const override { return noCPU; }
    std::optional<std::map<std::string, NetUsageSampler::Rates>>
    sampleNet(bool, const PidTable<std::string>&) override {
        // No value means no rates were measured, which differs from an empty map of rates.
        // readPower() below answers in the same way.
        return std::nullopt;
    }
    GPUReader::GPU readGPU(bool) override { return {}; }
    std::optional<PowerReader::Reading> readPower() override { return std::nullopt; }
    std::vector<Sensor> readSensors() override { return {}; }
    std::vector<Fan> readFans() override { return {}; }
    AudioReader::Snapshot readAudio() override { return {}; }
    BluetoothDevice::Reading readBluetooth() override { return {}; }
};

// One running app state over fake services whose app list the test controls. A test publishes a
// list, which is read and applied at once, and then looks at the views.
struct Scene {
    StateHarness h;
    // Destroyed before the harness, since members go in reverse order. The source inside the
    // harness holds its own share of the vector, so a read during teardown still finds it alive.
    std::shared_ptr<std::vector<AppUsage>> apps = std::make_shared<std::vector<AppUsage>>();
    AppState* state;
    Scene() {
        // The source goes into the services before startScene() builds the state from the harness,
        // so the monitor finds this list from the start.
        h.fakes.services().vitalsSources = std::make_unique<AppsSource>(apps);
        state = &startScene(h, {});
    }
    // A read already on the pool would land after this one with the old
    // list: wait it out first; later reads list the new apps too.
    void publish(std::vector<AppUsage> listed) {
        // Reads and applies on the calling thread, so the monitor has the new list before this
        // returns, and then lets the views settle. The wait also keeps the vector from being
        // replaced while a pool read is copying it. If the wait fails, the assertion leaves
        // publish() alone and the list stays as it was.
        auto& m = state->monitor();
        ASSERT_TRUE(h.until([&] { return !m.reading(); }));
        *apps = std::move(listed);
        m.apply(m.read(m.plan()));
        settleViews();
    }
};

// Writes a menu as plain strings so that a test can compare its order, gaps and disabled items in
// one go: "-" for a separator, "(off) " before an item that can't be chosen. A submenu appears by
// its title, without its contents.
std::vector<std::string> labels(QMenu& menu) {
    std::vector<std::string> out;
    for (auto* action : menu.actions())
        out.push_back(action->isSeparator()
                          ? "-"
                          : (action->isEnabled() ? "" : "(off) ") + action->text().toStdString());
    return out;
}

// Searches depth first through submenus and returns the first action whose text matches exactly,
// or null. The match is exact because menu texts come close to each other: "Don't Alert About
// Google Chrome" is a submenu's title, "Never alert about Google Chrome" an item. Callers that
// trigger the result straight away rely on it being there.
QAction* find(QMenu& menu, const QString& text) {
    for (auto* action : menu.actions()) {
        if (action->text() == text) return action;
        if (action->menu())
            if (auto* inner = find(*action->menu(), text)) return inner;
    }
    return nullptr;
}

} // namespace

TEST(VitalsPages, networkPageGivesBackItsWatchHoweverItLeaves) {
    Scene scene;
    auto& state = *scene.state;
    auto& h = scene.h;
    (void)h;
    RecordingActions actions;
    AppFilter filter;
    // The count is compared with this start value, not with 0, so the test holds even if something
    // else in the scene already watches the network.
    const int before = state.monitor().netWatchers();
    {
        // The inner scope ends while the page is visible. That covers the third way off the
        // screen: no hide() is called first, so destruction itself has to give the watch back,
        // exactly once.
        VitalsPageView page(MainTab::network, state, &filter, actions);
        EXPECT_EQ(state.monitor().netWatchers(), before) << "not shown yet";
        page.show();
        settleViews();
        EXPECT_EQ(state.monitor().netWatchers(), before + 1);
        page.hide();
        EXPECT_EQ(state.monitor().netWatchers(), before);
        page.show();
        EXPECT_EQ(state.monitor().netWatchers(), before + 1);
        EXPECT_EQ(page.note()->text().toStdString(), VitalsNotes::network);
    } // destroyed while shown
    EXPECT_EQ(state.monitor().netWatchers(), before);
    {
        VitalsPageView gpu(MainTab::gpu, state, &filter, actions);
        gpu.show();
        // The GPU page must hold its watch the same way. Here the count is compared with plain
        // numbers, so the test also requires that nothing else in the scene watches the GPU.
        EXPECT_EQ(state.monitor().gpuWatchers(), 1);
    }
    EXPECT_EQ(state.monitor().gpuWatchers(), 0);
}

TEST(VitalsPages, rowsSelectOpenAndTheBusiestTileFilters) {
    Scene scene;
    auto& state = *scene.state;
    auto& h = scene.h;
    RecordingActions actions;
    AppFilter filter;
    VitalsPageView page(MainTab::cpu, state, &filter, actions);
    page.resize(1200, 900);
    page.show();
    // Published in the order Editor, Browser, with CPU 5 and 40. Finding Browser in row 0 shows
    // that the table sorts by CPU and doesn't keep the sampler's order.
    scene.publish({app("Editor", 5, {11, 12}), app("Browser", 40, {21})});
    auto* table = page.table();
    auto& model = table->model();
    ASSERT_EQ(model.rowCount(), 2);
    EXPECT_EQ(model.data(model.index(0, 0), Qt::DisplayRole).toString(), "Browser");

    auto* view = table->table();
    // Column 2 is a figure column, well away from the chevron in the name column, so the click can
    // only mean selection.
    const QRect browser = view->visualRect(model.index(0, 2));
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, browser.center());
    settleViews();
    EXPECT_EQ(state.selectedAppName(), "Browser");
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, browser.center());
    settleViews();
    EXPECT_EQ(state.selectedAppName(), std::nullopt) << "a second click clears it";

    // The row's rectangle is taken from column 0, where the chevron is drawn. The point lies 18
    // pixels in from the left edge, so this offset has to follow if the chevron moves.
    const QRect editor = view->visualRect(model.index(1, 0));
    const QPoint chevron(editor.left() + 18, editor.center().y());
    // Sends the tooltip event directly, so the test needn't wait for the hover delay. It returns
    // the text on show at that moment, or an empty string when no tooltip is visible.
    const auto tooltipAt = [&](QPoint at) {
        QHelpEvent help(QEvent::ToolTip, at, view->viewport()->mapToGlobal(at));
        QApplication::sendEvent(view->viewport(), &help);
        return QToolTip::isVisible() ? QToolTip::text() : QString();
    };
    EXPECT_EQ(tooltipAt(chevron), "Show processes");
    tooltipAt(browser.center());
    // Qt takes a tooltip down after a short delay, so the chevron's text may still be on screen
    // just after the second event. The test waits for it to go and doesn't use the value
    // tooltipAt() returned.
    EXPECT_TRUE(h.until([] { return !QToolTip::isVisible(); })) << "only the chevron has a tooltip";
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, chevron);
    settleViews();
    // Two app rows and Editor's two processes, 11 and 12, make 4. The next check shows that
    // opening an app doesn't select it as well.
    EXPECT_EQ(model.rowCount(), 4) << "the chevron opens the app's processes";
    EXPECT_EQ(state.selectedAppName(), std::nullopt);
    EXPECT_EQ(tooltipAt(chevron), "Hide processes");

    StatTile* busiest = page.tiles().back();
    EXPECT_EQ(busiest->tile().value, "Browser");
    QTest::mouseClick(busiest, Qt::LeftButton);
    EXPECT_EQ(filter.text(), "Browser");
    settleViews();
    // Editor leaves the table together with its two open process rows, so the count falls from 4
    // to 1.
    EXPECT_EQ(model.rowCount(), 1) << "the table follows the filter";
}

// For three changes of the list, records which part of the table is painted and subtracts the rows
// that were allowed to change. Anything left over is a needless repaint.
TEST(VitalsPages, aTickRepaintsOnlyTheRowsThatLookDifferent) {
    Scene scene;
    RecordingActions actions;
    VitalsPageView page(MainTab::cpu, *scene.state, nullptr, actions);
    page.resize(1200, 1400);
    page.show();
    const std::vector<AppUsage> before{app("A", 60), app("B", 50), app("C", 40),
                                       app("D", 30), app("E", 20), app("F", 10)};
    scene.publish(before);
    auto& model = page.table()->model();
    ASSERT_EQ(model.rowCount(), 6);
    auto* view = page.table()->table();
    // Waits until all six rows are really exposed. Qt paints nothing outside the visible region,
    // so a row that was still covered could be repainted without the recorder seeing it.
    ASSERT_TRUE(waitUntil(
        [&] {
            QApplication::processEvents();
            return view->viewport()->visibleRegion().boundingRect().height() >= 6 * view->rowHeight(0);
        },
        std::chrono::seconds(10)));
    // For one row, joining the first and last cell gives a rectangle over the full width. The rows
    // themselves are added to a region, which keeps gaps: {0, 1, 4, 5} leaves rows 2 and 3 out,
    // where one bounding rectangle would have let them in.
    const auto rowsAt = [&](const std::vector<int>& rows) {
        QRegion region;
        for (const int r : rows)
            region += view->visualRect(model.index(r, 0)) |
                      view->visualRect(model.index(r, model.columnCount() - 1));
        return region;
    };
    struct Case {
        const char* what;
        std::vector<AppUsage> after;
        std::vector<int> rows; // the rows that may repaint
        bool headerStays = false;
    };
    const std::vector<Case> cases{
        {"C and D change places",
         {app("A", 60), app("B", 50), app("D", 40), app("C", 30), app("E", 20), app("F", 10)},
         {2, 3}},
        {"F leaves and G comes in its place",
         {app("A", 60), app("B", 50), app("C", 40), app("D", 30), app("E", 20), app("G", 10)},
         {5},
         true},
        {"A and B change places, and E and F: C and D between them stay",
         {app("B", 60), app("A", 50), app("C", 40), app("D", 30), app("F", 20), app("E", 10)},
         {0, 1, 4, 5}},
    };
    for (const auto& c : cases) {
        // Every case starts from the same six rows. The views settle before the recorders go in,
        // so the repaint caused by this reset isn't counted against the case.
        scene.publish(before);
        settleViews();
        PaintRecorder recorder, header;
        view->viewport()->installEventFilter(&recorder);
        view->horizontalHeader()->viewport()->installEventFilter(&header);
        scene.publish(c.after);
        // The predicate runs the event loop itself so that queued paint events are delivered while
        // it waits. The settling afterwards collects paints that come later than the first, and
        // then the recorders are removed.
        ASSERT_TRUE(waitUntil(
            [&] {
                QApplication::processEvents();
                return !recorder.painted.isEmpty();
            },
            std::chrono::seconds(10)))
            << c.what;
        settleViews();
        view->viewport()->removeEventFilter(&recorder);
        view->horizontalHeader()->viewport()->removeEventFilter(&header);
        if (c.headerStays) {
            EXPECT_EQ(header.count, 0) << c.what << ": the column titles stay";
        }
        // Confirms that the change reached the model: in the first case row 2 must now read "D".
        // Without this, a paint that had nothing to do with the change could pass for a correct
        // one.
        const int first = c.rows.front();
        EXPECT_EQ(model.data(model.index(first, 0), Qt::DisplayRole).toString().toStdString(),
                  c.after[std::size_t(first)].name)
            << c.what;
        // In the second case F gives way to G at the same CPU of 10, so just row 5 may be painted.
        // A table that reset itself at every tick would leave rows 0 to 4 in this region.
        const QRegion outside = recorder.painted - rowsAt(c.rows);
        EXPECT_TRUE(outside.isEmpty())
            << c.what << ": painted outside its rows, at " << outside.boundingRect().top() << "-"
            << outside.boundingRect().bottom();
    }
    // The opposite check for the header: when the columns do change, their titles must repaint. It
    // also shows that the recorder can see header paints, which gives the count of 0 above its
    // meaning.
    PaintRecorder header;
    view->horizontalHeader()->viewport()->installEventFilter(&header);
    page.table()->setPrimary(AppColumn::memory, {AppColumn::cpu, AppColumn::processes});
    ASSERT_TRUE(waitUntil(
        [&] {
            QApplication::processEvents();
            return header.count > 0;
        },
        std::chrono::seconds(10)))
        << "new columns repaint the titles";
    view->horizontalHeader()->viewport()->removeEventFilter(&header);
}

// A machine of one volume, so the Disk page lists what the test gave it.
struct OneVolume final : MachinePort {
    Processor processor() override { return {}; }
    std::vector<Volume> volumes() override {
        // The figures agree with each other: 500 GB less 123 GB free leaves 377 GB. The page
        // counts in decimal units, so 123,000,000,000 bytes read "123 GB free".
        return {{"Home", 500'000'000'000, 123'000'000'000, 377'000'000'000}};
    }
    double uptime() override { return 60; }
};

// Figures that change in place at each tick keep their width: the table's
// columns, in app and process rows, and a volume's free space.
TEST(VitalsPages, figuresThatChangeInPlaceHaveDigitsOfOneWidth) {
    for (const bool process : {false, true}) {
        EXPECT_TRUE(digitsOfOneWidth(AppTableView::rowFont(process, true))) << "process row " << process;
        // Switching to digits of one width must not change the size of the text, or the figures
        // would stand out from the rest of the row.
        EXPECT_EQ(AppTableView::rowFont(process, true).pointSizeF(),
                  AppTableView::rowFont(process, false).pointSizeF());
    }
    // The port is global, so it is set before the page that reads it is built. It is put back
    // before the first assertion that can end the test, so a failure doesn't leave the fake
    // machine to later tests.
    MachineFacts::setPort(std::make_shared<OneVolume>());
    Scene scene;
    RecordingActions actions;
    VitalsPageView page(MainTab::disk, *scene.state, nullptr, actions);
    page.show();
    settleViews();
    auto* free = page.findChild<QLabel*>("volumeFree");
    MachineFacts::setPort(nullptr);
    ASSERT_NE(free, nullptr);
    EXPECT_EQ(free->text(), "123 GB free");
    EXPECT_TRUE(digitsOfOneWidth(free->font()));
}

// The table paints the card's ground under its rows itself; the card's
// rounded bottom corners, which reach into the last row, still show.
TEST(VitalsPages, theTableCardKeepsItsRoundedCorners) {
    Scene scene;
    RecordingActions actions;
    VitalsPageView page(MainTab::cpu, *scene.state, nullptr, actions);
    page.resize(1200, 1000);
    page.show();
    scene.publish({app("A", 30), app("B", 20), app("C", 10)});
    auto* table = page.table();
    const QImage shot = page.grab().toImage();
    // With the variable set to a folder, the picture is also written there for someone to look at.
    // The checks below don't depend on it.
    if (const char* out = std::getenv("HAVLORN_TEST_PICTURES"))
        shot.save(QString::fromUtf8(out) + "/table-corners.png");
    // The card's rectangle in the page's coordinates, which are also the picture's at a device
    // pixel ratio of 1. QRect's right() and bottom() name the last pixel inside, so they can be
    // used to read the corner itself.
    const QRect card(table->mapTo(&page, QPoint(0, 0)), table->size());
    const QColor window = Kit::color(ColorRole::windowBackground, &page);
    const QColor ground = Kit::cardGround(&page);
    EXPECT_EQ(shot.pixelColor(card.left(), card.bottom()), window) << "outside the bottom-left arc";
    EXPECT_EQ(shot.pixelColor(card.right(), card.bottom()), window) << "outside the bottom-right arc";
    // The point is 20 pixels in and 3 up, clear of the rounded corner. It has to show the card's
    // ground, which proves that the corner pixels differ because of the arc and not because the
    // card is missing.
    EXPECT_EQ(shot.pixelColor(card.left() + 20, card.bottom() - 3), ground)
        << "inside the card, below the last row";
}

TEST(VitalsPages, aHiddenPageSkipsTicksAndCatchesUpWhenShown) {
    Scene scene;
    RecordingActions actions;
    VitalsPageView page(MainTab::cpu, *scene.state, nullptr, actions);
    page.resize(1200, 900);
    page.show();
    scene.publish({app("Editor", 5, {11})});
    auto& model = page.table()->model();
    ASSERT_EQ(model.rowCount(), 1);

    page.hide();
    // Browser now leads with 40 against 5, so both the row count and the busiest tile would change
    // if the hidden page took this tick.
    scene.publish({app("Editor", 5, {11}), app("Browser", 40, {21})});
    EXPECT_EQ(model.rowCount(), 1) << "no work while hidden";
    EXPECT_EQ(page.tiles().back()->tile().value, "Editor");

    page.show();
    // Nothing settles between show() and this check, so the refresh has to happen within the show
    // itself. Otherwise the user would see old figures for a moment.
    EXPECT_EQ(model.rowCount(), 2) << "one refresh at the show";
    EXPECT_EQ(page.tiles().back()->tile().value, "Browser");
}

TEST(VitalsPages, rowMenuPinsMutesAndSetsLimits) {
    Scene scene;
    auto& state = *scene.state;
    auto& h = scene.h;
    (void)h;
    RecordingActions actions;
    auto& prefs = state.preferences();
    const AppUsage chrome = app("Google Chrome", 3);
    {
        // With quitting refused and no path set, the three items that depend on them are off while
        // the rest of the menu stays usable.
        actions.quittable = false;
        AppRowMenu menu(state, actions, chrome);
        EXPECT_EQ(labels(menu),
                  (std::vector<std::string>{"(off) Quit Google Chrome", "(off) Force Quit…", "-", "Pin",
                                            "(off) Show in File Manager", "Copy Name", "-", "Alert When…",
                                            "Don't Alert About Google Chrome"}));
        find(menu, "Pin")->trigger();
        find(menu, "Never alert about Google Chrome")->trigger();
        // Sets a memory limit and nothing else, so the rule read back below is {no CPU limit,
        // 2.0}.
        find(menu, "Memory above 2 GB")->trigger();
        find(menu, "Copy Name")->trigger();
    }
    EXPECT_TRUE(PinStore(prefs).isPinned("Google Chrome"));
    EXPECT_EQ(state.pinsChanged(), 1);
    EXPECT_EQ(prefs.stringList("alerts.muted"), (std::vector<std::string>{"Google Chrome"}));
    EXPECT_EQ(SystemAlerts::rule(prefs, "Google Chrome"), (SystemAlerts::AppRule{std::nullopt, 2.0}));
    EXPECT_NE(std::find(h.shell.calls.begin(), h.shell.calls.end(), "clipboard:Google Chrome"),
              h.shell.calls.end());
    {
        actions.quittable = true;
        actions.path = "/usr/bin/chrome";
        // A second menu is built because the first was made before the pin and the mute. The new
        // one must offer their opposites, "Unpin" and "Stop alerting".
        AppRowMenu menu(state, actions, chrome);
        EXPECT_NE(find(menu, "Unpin"), nullptr);
        EXPECT_NE(find(menu, "Stop alerting"), nullptr);
        EXPECT_TRUE(find(menu, "Show in File Manager")->isEnabled());
        find(menu, "CPU above 80%")->trigger();
        // The CPU limit joins the memory limit already stored: {none, 2.0} becomes {80.0, 2.0}. A
        // menu that wrote a fresh rule would lose the 2 GB.
        EXPECT_EQ(SystemAlerts::rule(prefs, "Google Chrome"), (SystemAlerts::AppRule{80.0, 2.0})) << "merged";
        find(menu, "Alert about Google Chrome again")->trigger();
        find(menu, "Quit Google Chrome")->trigger();
        find(menu, "Show in File Manager")->trigger();
    }
    // Accepts a missing key as well as an empty list, since either one means that no app is muted.
    EXPECT_EQ(prefs.stringList("alerts.muted").value_or(std::vector<std::string>{}),
              std::vector<std::string>{});
    EXPECT_EQ(actions.calls, (std::vector<std::string>{"quit Google Chrome", "reveal Google Chrome"}));
}

TEST(VitalsPages, aSandboxedExecutableRevealsTheDesktopEntry) {
    Scene scene;
    auto& state = *scene.state;
    auto& h = scene.h;
    (void)h;
    // Reports one fixed live process whatever pid it is asked for. Its path exists in no folder of
    // the host, as with a program that runs inside a sandbox with its own file tree.
    struct Inspector final : ProcessInspecting {
        std::optional<LiveProcessState> state(std::int32_t) const override {
            LiveProcessState s;
            s.startTime = 77;
            s.uid = 1000;
            s.path = "/app/bin/not-on-this-host";
            return s;
        }
        std::vector<std::int32_t> members(std::int32_t) const override { return {}; }
    };
    struct RecordingReveal final : RevealPort {
        QStringList shown;
        void showItems(const QStringList& paths) override { shown += paths; }
    };
    auto reveal = std::make_shared<RecordingReveal>();
    Reveal::setPort(reveal);
    const auto data = h.dir / "share";
    std::filesystem::create_directories(data / "applications");
    // The stream is a temporary, so it is closed and the entry is fully written at the end of this
    // statement, before reveal() goes looking for it.
    std::ofstream(data / "applications" / "org.example.Notes.desktop")
        << "[Desktop Entry]\nType=Application\nName=Notes\nExec=notes\n";
    AppStateAppActions::Ports ports;
    ports.inspector = std::make_shared<Inspector>();
    ports.uid = 1000;
    ports.dataFolders = [data] { return std::vector<std::string>{data.string()}; };
    AppStateAppActions actions(state, ports);
    AppUsage notes = app("Notes", 1, {4321});
    // Matches the start time the inspector reports. A pid can be reused, so pid and start time
    // together say that the live process is the one in the list.
    notes.procs[0].startTime = 77;
    notes.bundleID = "org.example.Notes";
    actions.reveal(notes);
    EXPECT_EQ(reveal->shown, QStringList{QString::fromStdString(
                                 (data / "applications" / "org.example.Notes.desktop").string())});
    notes.bundleID.reset();
    // Without the desktop id there is no entry to fall back on, and the executable's path isn't on
    // this host, so no answer is left.
    EXPECT_EQ(actions.revealPath(notes), std::nullopt) << "no file to show";
    Reveal::setPort(nullptr);
}

TEST(VitalsPages, theForceQuitBoxNamesTheAppInItsText) {
    Scene scene;
    AppStateAppActions actions(*scene.state, AppStateAppActions::Ports{});
    QWidget parent;
    // The call returns with the box still open, as a child of the given parent, which is how the
    // test can find it by its object name.
    actions.forceQuit(app("Editor", 1, {4321}), &parent);
    auto* box = parent.findChild<QMessageBox*>("forceQuitBox");
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->text(), "Force quit Editor?") << "the title bar may not be drawn";
    EXPECT_EQ(box->informativeText(), "Unsaved changes in Editor will be lost.");
    // The box is rejected, not confirmed: pid 4321 is made up, and on the host running the test it
    // could belong to some other process.
    box->reject();
}

// Two real processes grouped by name, as the sampler groups a name without
// a desktop app: neither the inspector nor the row menu offers to quit them,
// nothing signals them, and their program can still be shown. The same
// processes as a desktop app may be quit.
TEST(VitalsPages, aProcessGroupWithoutAnAppIsNeverQuit) {
    Scene scene;
    const SystemProcessInspector live;
    AppUsage group = app("node", 2);
    std::vector<pid_t> children;
    // Ends and reaps the children however the test leaves, including through a failed assertion.
    // It holds a reference to the vector, so children added later are covered, and being declared
    // after the vector it is destroyed first.
    struct EndChildren {
        std::vector<pid_t>& pids;
        ~EndChildren() {
            for (const pid_t pid : pids) {
                ::kill(pid, SIGKILL);
                ::waitpid(pid, nullptr, 0);
            }
        }
    } endChildren{children};
    for (int i = 0; i < 2; ++i) {
        const pid_t pid = ::fork();
        // The child does nothing except become sleep. If that fails it leaves through _exit, so it
        // runs neither the rest of the test nor the parent's exit handlers.
        if (pid == 0) {
            ::execl("/bin/sleep", "sleep", "600", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ASSERT_GT(pid, 0);
        // Recorded before the wait, so the child is ended even if the wait times out and the test
        // stops there.
        children.push_back(pid);
        std::optional<LiveProcessState> started;
        // Until exec has happened the child still shows this test's own program. Waiting for the
        // name "sleep" makes sure that the path compared later is the right one.
        ASSERT_TRUE(test::waitUntil(
            [&] {
                started = live.state(pid);
                return started && started->path &&
                       std::filesystem::path(*started->path).filename() == "sleep";
            },
            std::chrono::seconds(30)));
        ProcUsage proc;
        proc.pid = pid;
        proc.name = "sleep";
        // Taken from the live process, so the listed process and the running one match. The
        // refusal to quit below can't then be put down to a stale pid.
        proc.startTime = started->startTime;
        group.procs.push_back(proc);
    }
    group.processes = 2;
    scene.publish({group});

    AppStateAppActions actions(*scene.state, AppStateAppActions::systemPorts(scene.state->services()));
    AppInspectorView inspector(*scene.state, actions);
    inspector.setApp("node");
    inspector.show();
    settleViews();
    EXPECT_EQ(inspector.kind()->text(), "Process group");
    EXPECT_FALSE(inspector.quitButton()->isEnabled());
    EXPECT_FALSE(inspector.forceButton()->isEnabled());
    EXPECT_EQ(inspector.actionsRow()->toolTip(),
              "Havlorn doesn't quit system apps or processes without an app.");
    EXPECT_TRUE(inspector.revealButton()->isEnabled());

    AppRowMenu menu(*scene.state, actions, group);
    EXPECT_FALSE(find(menu, "Quit node")->isEnabled());
    EXPECT_FALSE(find(menu, "Force Quit\u2026")->isEnabled());
    EXPECT_TRUE(find(menu, "Show in File Manager")->isEnabled());

    // Asks the actions directly, past the disabled buttons. Both processes are alive and belong to
    // the test's own user, so an empty result means that the group was refused, not that there was
    // nothing to signal.
    EXPECT_EQ(actions.quitNow(group).terminated, std::vector<std::int32_t>{});
    EXPECT_EQ(actions.kill(group), std::vector<std::int32_t>{});
    EXPECT_EQ(actions.revealPath(group), std::optional<std::string>(*live.state(children[0])->path));

    // The desktop id is the one thing that changes, so it alone decides the answer. The test just
    // asks whether the app may be quit and sends no signal.
    group.bundleID = "org.example.Node";
    EXPECT_TRUE(actions.canQuit(group));
}

namespace {

// A desktop app as its processes name themselves: its own main process, two
// content processes, a GPU process.
AppUsage editor() {
    // The totals match the processes. Memory is 200 + 700 + 500 + 136 = 1536 MB, which is the
    // 1,610,612,736 bytes set below, and CPU is 20 + 80 + 40 + 10 = 150. The percentages the
    // inspector tests expect follow from these, so change them together.
    AppUsage a = app("Editor", 150, {11, 12, 13, 14});
    a.bundleID = "org.example.Editor.desktop";
    a.memory = 1'610'612'736;
    a.procs[0].isMain = true;
    a.procs[0].name = "editor";
    // Two processes share this name, so the inspector has a category with more than one member and
    // has to show an average.
    a.procs[1].name = "Web Content";
    a.procs[2].name = "Web Content";
    a.procs[3].name = "GPU Process";
    const std::uint64_t memory[] = {200 << 20, 700 << 20, 500 << 20, 136 << 20};
    const double cpu[] = {20, 80, 40, 10};
    for (std::size_t i = 0; i < 4; ++i) {
        a.procs[i].memory = memory[i];
        a.procs[i].cpu = cpu[i];
    }
    return a;
}

} // namespace

TEST(VitalsPages, inspectorFollowsTheAppAndGivesBackItsWatches) {
    Scene scene;
    auto& state = *scene.state;
    RecordingActions actions;
    const int net = state.monitor().netWatchers();
    scene.publish({editor()});
    state.setSelectedAppName(std::string("Editor"));
    {
        AppInspectorView inspector(state, actions);
        inspector.setApp("Editor");
        inspector.resize(AppInspectorView::defaultWidth, 760);
        inspector.show();
        settleViews();
        EXPECT_EQ(state.monitor().netWatchers(), net + 1);
        EXPECT_EQ(state.monitor().gpuWatchers(), 1);
        EXPECT_EQ(inspector.name()->text(), "Editor");
        EXPECT_EQ(inspector.kind()->text(), "App");
        // 1.5 GB of 16 GB is 9.375%, shown as 9%. In the next line a CPU figure of 150 means one
        // and a half cores.
        EXPECT_EQ(inspector.tile(0).caption, "9% of 16 GB");
        EXPECT_EQ(inspector.tile(1).caption, "1.5 of 8 cores");
        EXPECT_EQ(inspector.tile(2).value, "n/a") << "no power per app";
        EXPECT_EQ(inspector.tile(3).value, "n/a") << "GPU unmeasured";
        // Every figure and caption reads whole at the inspector's width.
        for (auto* line : inspector.findChildren<QWidget*>(QRegularExpression("tileCaption|tileFigure")))
            EXPECT_LE(line->sizeHint().width(), line->width())
                << line->parentWidget()->objectName().toStdString();

        // Inside Editor: the renderers lead, then by CPU.
        auto* sentence = inspector.findChild<Label*>("breakdownSentence");
        ASSERT_NE(sentence, nullptr);
        EXPECT_EQ(inspector.findChild<Label*>("breakdownTitle")->text(), "Inside Editor");
        // The two content processes hold 700 + 500 = 1200 of 1536 MB, which is 78.1%.
        EXPECT_EQ(sentence->text(), "Windows use 78% of its memory");
        // The two content processes hold 700 and 500 MB: their share is an average, not "each".
        EXPECT_EQ(inspector.findChild<QWidget*>("breakdown-Windows")
                      ->findChild<FittedLine*>("breakdownEach")
                      ->text(),
                  "2 processes, 600 MB on average");
        for (const char* figure : {"breakdownPercent", "breakdownValue"})
            EXPECT_TRUE(test::digitsOfOneWidth(inspector.findChild<QLabel*>(figure)->font())) << figure;
        // The picker is 130 wide and each of its words is whole.
        EXPECT_EQ(inspector.findChild<QWidget*>("breakdownPicker")->width(), 130);
        for (const char* segment : {"breakdownMemory", "breakdownCPU"}) {
            auto* button = inspector.findChild<QPushButton*>(segment);
            EXPECT_GE(button->width(), button->sizeHint().width()) << segment;
        }
        // The same label is read again after the switch: 80 + 40 = 120 of 150 is 80%. The
        // breakdown has to update its text in place, since a rebuilt label would leave the pointer
        // from above dangling.
        QTest::mouseClick(inspector.findChild<QPushButton*>("breakdownCPU"), Qt::LeftButton);
        settleViews();
        EXPECT_EQ(sentence->text(), "Windows use 80% of its CPU");
        EXPECT_NE(inspector.findChild<QWidget*>("breakdown-GPU"), nullptr);

        EXPECT_TRUE(inspector.gonePanel()->isHidden());
        EXPECT_TRUE(inspector.actionsRow()->toolTip().isEmpty());
        QTest::mouseClick(inspector.forceButton(), Qt::LeftButton);
        EXPECT_EQ(actions.calls, (std::vector<std::string>{"force Editor"}));
        // Pid 13 was one of Editor's processes and now belongs to Other. The inspector still
        // reports Editor as gone, because it follows the app by name and not by pid.
        scene.publish({app("Other", 1, {13})});
        EXPECT_FALSE(inspector.gonePanel()->isHidden()) << "the app ended";
        EXPECT_EQ(inspector.goneText()->text(), "Editor is no longer running.");
        // The inspector is still on screen here, so the watch has to go when the app does, and not
        // just when the view is hidden or destroyed.
        EXPECT_EQ(state.monitor().netWatchers(), net) << "the gone panel samples nothing";
        QTest::mouseClick(inspector.goneCloseButton(), Qt::LeftButton);
        EXPECT_FALSE(state.selectedAppName()) << "the gone panel closes";
    }
    EXPECT_EQ(state.monitor().netWatchers(), net);
    EXPECT_EQ(state.monitor().gpuWatchers(), 0);
}

TEST(VitalsPages, anAppThatCannotBeQuitSaysWhy) {
    Scene scene;
    RecordingActions actions;
    actions.quittable = false;
    AppUsage system = app("System", 3, {1});
    // Gives the app's one process some memory to divide. Its name, "System-1", fits no special
    // category, so "Other Processes" holds 100 of 100 MB.
    system.procs[0].memory = 100 << 20;
    scene.publish({system});
    AppInspectorView inspector(*scene.state, actions);
    inspector.setApp("System");
    inspector.show();
    settleViews();
    EXPECT_EQ(inspector.kind()->text(), "System");
    EXPECT_FALSE(inspector.quitButton()->isEnabled());
    EXPECT_FALSE(inspector.forceButton()->isEnabled());
    EXPECT_EQ(inspector.actionsRow()->toolTip(),
              "Havlorn doesn't quit system apps or processes without an app.");
    EXPECT_EQ(inspector.findChild<Label*>("breakdownSentence")->text(),
              "Other Processes use 100% of its memory");
}

TEST(VitalsPages, theInspectorClosesByItsButtonAndByEscape) {
    Scene scene;
    auto& state = *scene.state;
    scene.publish({editor()});
    AppStatePopoverOps ops(state);
    GivenFileChooser files(std::nullopt);
    // The tab is chosen before the window is built, so the window opens on a page that can have
    // the inspector beside it.
    state.preferences().setString("mainWindowTab", "cpu");
    MainWindow window(state, ops, files);
    window.resize(MainWindow::defaultSize);
    window.show();
    settleViews();
    // Opens the inspector again for each way of closing it and says whether it is on screen. Each
    // close clears the selection, so without this the next step would pass with nothing open.
    const auto select = [&] {
        state.setSelectedAppName(std::string("Editor"));
        settleViews();
        return window.inspectorSlot()->isVisible();
    };

    ASSERT_TRUE(select());
    EXPECT_TRUE(window.inspector()->gonePanel()->isHidden());
    for (auto* line :
         window.inspector()->findChildren<QWidget*>(QRegularExpression("tileCaption|tileFigure")))
        EXPECT_LE(line->sizeHint().width(), line->width()) << "cut at the default window size";
    QTest::mouseClick(window.inspector()->closeButton(), Qt::LeftButton);
    settleViews();
    EXPECT_FALSE(state.selectedAppName());
    EXPECT_FALSE(window.inspectorSlot()->isVisible());

    // Escape, wherever the focus is in the window.
    ASSERT_TRUE(select());
    // A text field could keep Escape for itself, so the key has to reach the window from here too.
    // The breakdown's button below is tried for the same reason, from within the inspector.
    window.filterField()->setFocus();
    QTest::keyClick(window.filterField(), Qt::Key_Escape);
    settleViews();
    EXPECT_FALSE(state.selectedAppName());

    ASSERT_TRUE(select());
    window.inspector()->findChild<QPushButton*>("breakdownCPU")->setFocus();
    QTest::keyClick(window.inspector()->findChild<QPushButton*>("breakdownCPU"), Qt::Key_Escape);
    settleViews();
    EXPECT_FALSE(state.selectedAppName());

    // The gone panel answers Escape too; a tab without the inspector leaves the selection.
    ASSERT_TRUE(select());
    // The new list has no Editor, so the selected app counts as ended and the inspector shows its
    // gone panel.
    scene.publish({app("Other", 1, {20})});
    EXPECT_TRUE(window.inspector()->gonePanel()->isVisible());
    QTest::keyClick(&window, Qt::Key_Escape);
    settleViews();
    EXPECT_FALSE(state.selectedAppName());
    // The selection is set while the CPU tab is still up, and then the tab changes. On the
    // overview there is no inspector to close, so Escape must not quietly drop a selection the
    // user can't see.
    state.setSelectedAppName(std::string("Editor"));
    state.preferences().setString("mainWindowTab", "overview");
    settleViews();
    QTest::keyClick(&window, Qt::Key_Escape);
    settleViews();
    EXPECT_EQ(state.selectedAppName(), std::optional<std::string>("Editor"));
}

TEST(VitalsPages, tableHeaderFollowsTheThemeWhenItChanges) {
    // Declared before the scene and the view, so it outlives both. The light appearance is forced
    // first so that the later change to dark is a real one on any desktop.
    Theme theme;
    theme.force(Appearance::light);
    Scene scene;
    scene.publish({app("cargo", 40), app("node", 10)});
    RecordingActions actions;
    AppTableView view(*scene.state, nullptr, actions, AppColumn::cpu, {AppColumn::memory},
                      ColorRef(ColorRole::accent));
    view.resize(700, 200);
    view.show();
    settleViews();
    theme.force(Appearance::dark);
    settleViews();
    // A point of the header between the name and the first figure title.
    const auto* header = view.table()->horizontalHeader();
    // Half the width of the name column is past its title, which stands at the left, so the pixel
    // shows the header's ground and not a letter.
    const QPoint at = header->mapTo(&view, QPoint(header->sectionSize(0) / 2, header->height() / 2));
    const QImage picture = view.grab().toImage();
    // Lightness runs from 0 to 255. The limit of 100 tells dark from light without tying the test
    // to one exact colour.
    EXPECT_LT(QColor(picture.pixel(at)).lightness(), 100);
    EXPECT_EQ(Kit::appearanceOf(header), Appearance::dark);
    theme.force(Appearance::light);
}

namespace {

// Every text shown inside `root` reads whole: a label's line fits its room
// (its wrapped lines, their height), a fitted line is not cut nor drawn below
// 9 px (nor shrunk at all, with `fullSize`), and each lies inside every box
// around it, up to `root`.
void expectEveryTextWhole(QWidget* root, const std::string& where, bool fullSize = false) {
    for (auto* widget : root->findChildren<QWidget*>()) {
        // Asks whether the widget would show if `root` did, so a hidden panel's texts are skipped
        // whether or not `root` is on screen itself.
        if (!widget->isVisibleTo(root)) continue;
        auto* label = dynamic_cast<Label*>(widget);
        auto* line = dynamic_cast<FittedLine*>(widget);
        if (!label && !line) continue;
        const std::string text = (label ? label->text() : line->text()).toStdString();
        // A widget's geometry is in its parent's coordinates, so each step compares it with that
        // parent's own rectangle. Going up step by step finds a text that is cut by a box further
        // out, even when it fits its direct parent.
        for (QWidget* inner = widget; inner != root; inner = inner->parentWidget())
            EXPECT_TRUE(inner->parentWidget()->rect().contains(inner->geometry()))
                << where << ": " << text << " reaches out of its box";
        if (line) {
            EXPECT_FALSE(line->fitted().cut) << where << ": " << text;
            EXPECT_GE(line->drawnPixels(), FittedLine::smallestPixels) << where << ": " << text;
            if (fullSize) {
                EXPECT_EQ(line->fitted().scale, 1.0) << where << ": " << text << " shrinks";
            }
            EXPECT_LE(line->heightForWidth(line->width()), line->height()) << where << ": " << text;
        } else if (label->wordWrap()) {
            EXPECT_LE(label->heightForWidth(label->width()), label->height()) << where << ": " << text;
        } else {
            // A label on one line would simply be cut off, so the width of its text in its own
            // font is measured against the room inside its margins.
            EXPECT_LE(QFontMetrics(label->font()).horizontalAdvance(label->text()),
                      label->contentsRect().width())
                << where << ": " << text;
        }
    }
}

} // namespace

// At the window's smallest and its first size with the inspector open, each
// vitals page fits beside it: its tiles take more rows rather than smaller
// text, so every text of a tile reads whole at its own size, the inspector's
// at 9 px or more, and the table's columns end within the page.
TEST(VitalsPages, tileTextsKeepTheirSizeBesideTheInspectorAtBothWindowSizes) {
    Scene scene;
    auto& state = *scene.state;
    scene.publish({editor(), app("Browser", 40, {21})});
    state.setSelectedAppName(std::string("Editor"));
    AppStatePopoverOps ops(state);
    GivenFileChooser files(std::nullopt);
    MainWindow window(state, ops, files);
    window.show();
    for (const QSize size : {MainWindow::designMinimum, MainWindow::defaultSize})
        for (const MainTab tab : {MainTab::cpu, MainTab::memory, MainTab::gpu, MainTab::neural, MainTab::disk,
                                  MainTab::network}) {
            SCOPED_TRACE(std::string(toString(tab)) + " at " + std::to_string(size.width()));
            // The size and the tab change together and then settle once, so the measurements below
            // see the finished layout of this pair.
            window.resize(size);
            state.preferences().setString("mainWindowTab", std::string(toString(tab)));
            settleViews();
            // The neural page has no inspector beside it.
            ASSERT_EQ(window.inspector()->isVisible(), tab != MainTab::neural);
            auto* page = dynamic_cast<VitalsPageView*>(window.currentPage());
            ASSERT_NE(page, nullptr);
            // A widget in a scroll area sits below the area's viewport, so the page climbs three
            // parents: its holder, the viewport, the area. The cast gives null if that nesting
            // changes, and the assertion then says so.
            auto* area = qobject_cast<QScrollArea*>(page->parentWidget()->parentWidget()->parentWidget());
            ASSERT_NE(area, nullptr);
            const int room = area->viewport()->width();
            // The table's figure columns narrow to fit rather than run past its edge.
            auto* table = page->table()->table();
            // The position and width of the last column give the right edge of the whole table, so
            // this one comparison covers every column before it.
            const int last = table->horizontalHeader()->count() - 1;
            EXPECT_LE(table->columnViewportPosition(last) + table->columnWidth(last),
                      table->viewport()->width());
            EXPECT_LE(table->mapTo(area->viewport(), QPoint(table->width(), 0)).x(), room);
            for (auto* tile : page->tiles()) {
                // Measured in the viewport's coordinates, so 0 is the left edge the user sees and
                // `room` the right one. A tile that touches the edge exactly still fits.
                const int left = tile->mapTo(area->viewport(), QPoint(0, 0)).x();
                EXPECT_TRUE(left >= 0 && left + tile->width() <= room)
                    << tile->tile().title << " reaches past the page's room";
                // Tiles must show their text at full size, which is what the last argument asks
                // for. The inspector's fitted lines may shrink, down to the smallest size allowed.
                expectEveryTextWhole(tile, tile->tile().title, true);
            }
            if (window.inspector()->isVisible()) expectEveryTextWhole(window.inspector(), "inspector");
        }
}

// At its narrowest the inspector's tiles and the lines of its breakdown
// ("2 processes, 600 MB each") still read whole.
TEST(VitalsPages, theInspectorReadsWholeAtItsNarrowest) {
    Scene scene;
    RecordingActions actions;
    scene.publish({editor()});
    AppInspectorView inspector(*scene.state, actions);
    inspector.setApp("Editor");
    inspector.resize(inspector.minimumWidth(), 760);
    inspector.show();
    settleViews();
    // Fixes the narrowest width at 300. If the view's minimum grew, the test would otherwise go on
    // passing at an easier width.
    ASSERT_EQ(inspector.width(), 300);
    // Makes sure the breakdown line exists. The check below looks just at texts it finds, so a
    // missing line would pass unnoticed.
    auto* each = inspector.findChild<QWidget*>("breakdownEach");
    ASSERT_NE(each, nullptr);
    expectEveryTextWhole(&inspector, "inspector");
}
