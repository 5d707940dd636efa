// The apps views on the offscreen platform over the apps state's own fields:
// the list's header, sort and tick boxes (by click and by Space); the apps toolbar's enablement and
// Ctrl+R; the uninstall sheet's phases, keys and result rows; a tile click
// opening the inspector; Show in Trash's one call; the Apps tab's ranking;
// the inspector and the sheet as a screen reader reads them;
// the dark look (tick box edges, the chosen segment, the info line's glyphs,
// centred waiting actions).
#include "Havlorn/Kit/Buttons.h"
#include "Havlorn/Kit/CardGround.h"
#include "Havlorn/Kit/Colors.h"
#include "Havlorn/Kit/Fonts.h"
#include "Havlorn/Kit/Label.h"
#include "Havlorn/Kit/Reveal.h"
#include "Havlorn/Kit/SelectableText.h"
#include "Havlorn/Kit/support/PaintRecorder.h"
#include "Havlorn/Model/Apps/AppsTexts.h"
#include "Havlorn/Model/ValueTexts.h"
#include "Havlorn/Model/VitalsText.h"
#include "Havlorn/State/AppsState.h"
#include "Havlorn/State/Preferences.h"
#include "Havlorn/State/support/StateHarness.h"
#include "Havlorn/Views/Apps/AppInspector.h"
#include "Havlorn/Views/Apps/AppsListView.h"
#include "Havlorn/Views/Apps/AppsTab.h"
#include "Havlorn/Views/Apps/InstalledApps.h"
#include "Havlorn/Views/Apps/OrphansView.h"
#include "Havlorn/Views/Apps/UninstallConfirmSheet.h"
#include "Havlorn/Views/PopoverControls.h"
#include "Havlorn/Views/Storage/DiskConfirmSheet.h"
#include "Havlorn/Views/Storage/DiskWindow.h"
#include "Havlorn/Views/Storage/StorageStates.h"
#include "Havlorn/Views/Storage/StorageToolbar.h"
#include "Havlorn/Views/Vitals/AppActions.h"
#include "Havlorn/Views/support/FontChecks.h"
#include "Havlorn/Views/support/PopoverHarness.h"
#include "Havlorn/Views/support/PopoverScenes.h"
#include "Havlorn/Views/support/TextRecorder.h"
#include "HavlornCore/disk/DiskSize.h"
#include "HavlornCore/disk/HomePath.h"
#include "common/AccessibleWalk.h"
#include "common/TestTime.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QListView>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QTreeView>

#include <optional>

using namespace havlorn;
using namespace havlorn::test;

namespace {

// Takes the place of the real reveal port and keeps the paths of each call as an entry of its own,
// so a test can tell one call with two paths from two calls with one path each. Nothing is opened
// on the screen.
class RevealRecorder final : public RevealPort {
  public:
    std::vector<QStringList> calls;
    void showItems(const QStringList& paths) override { calls.push_back(paths); }
};

// Makes a listing entry only; no file is written at its path. The path is always home +
// "/Applications/" + name + ".AppImage", and the size maps in the tests spell that same string by
// hand, so a change of the pattern here would leave those sizes without an app. name and fileName
// start out equal; a test that needs to tell them apart changes name afterwards.
InstalledApp app(const std::string& name, const std::string& home) {
    InstalledApp a;
    a.name = name;
    a.fileName = name;
    a.path = home + "/Applications/" + name + ".AppImage";
    a.resolvedPath = a.path;
    a.bundleID = "appimage:" + name + ".AppImage";
    a.ownedByUser = true;
    return a;
}

// The started state most tests here begin with. The pointer is borrowed from the harness, which
// owns the state and shuts it down in its destructor. Tests declare this before their views, so
// the views, which are built on *state, are destroyed first.
struct Apps {
    StateHarness h;
    AppState* state;
    std::string home;
    Apps() {
        state = &h.start();
        home = h.dir.path().string();
    }
    AppsState& apps() { return state->apps(); }
    // A listing the views show as it is; no pass runs.
    std::vector<InstalledApp> list(std::vector<InstalledApp> listed, AppsSizeMap sizes = {}) {
        // Hands the listing in first and the sizes second, then lets the views catch up. The apps
        // are copied, not moved, because the same vector is returned: callers use it to name
        // paths, and it keeps the order they gave, which is often not the order of the rows. When
        // sizes are left out an empty map is set, so sizes of an earlier listing don't linger.
        AppListing listing;
        listing.apps = listed;
        apps().setListing(listing);
        apps().setSizes(std::move(sizes));
        settleViews();
        return listed;
    }
};

// Reads the order through the model, as the view does. A row without an app is left out instead of
// dereferenced, so such a row shows up as a shorter list in the comparison.
std::vector<std::string> rowNames(const AppsListModel& model) {
    std::vector<std::string> out;
    for (int row = 0; row < model.rowCount(); ++row)
        if (const InstalledApp* a = model.app(model.index(row))) out.push_back(a->name);
    return out;
}

// Gives each app two neighbouring targets: the app itself, then its folder under .config. For one
// app, targets[0] is the AppImage and targets[1] the leftover, and the sheet tests index on that
// order. Nothing on disk is looked at; the paths need not exist.
UninstallPlan planOf(const std::vector<InstalledApp>& apps, const std::string& home) {
    UninstallPlan plan;
    plan.id = "PLAN-1";
    plan.home = home;
    plan.apps = apps;
    for (const auto& a : apps) {
        UninstallTarget t;
        t.path = a.path;
        t.kind = UninstallTarget::Kind::app;
        t.appName = a.name;
        t.appPath = a.path;
        // 1000 bytes is what the sheet's rows read as "1 KB", which the expected row names spell
        // out.
        t.bytes = 1000;
        plan.targets.push_back(t);
        // Copied after the fields above are filled, so the leftover keeps the app's name, path and
        // byte count, and only its own path and kind differ. That shared name is why both rows of
        // the sheet begin with "Alpha".
        UninstallTarget leftover = t;
        leftover.path = home + "/.config/" + a.name;
        leftover.kind = UninstallTarget::Kind::leftover;
        plan.targets.push_back(leftover);
    }
    return plan;
}

} // namespace

TEST(AppsViewsGui, ListHeaderSortAndTickBoxes) {
    Apps s;
    // The vector stays in the order given while the rows are sorted: listed[0] is Beta and
    // listed[1] is alpha, but alpha, with 30 MB, is row 0 and Beta, with 10 MB, is row 1. Gamma
    // has no size: it comes last, is counted among the 3 apps and adds nothing to the total of 40
    // MB.
    auto listed = s.list({app("Beta", s.home), app("alpha", s.home), app("Gamma", s.home)},
                         {{s.home + "/Applications/Beta.AppImage", 10'000'000},
                          {s.home + "/Applications/alpha.AppImage", 30'000'000}});
    AppsListView view(*s.state);
    view.resize(700, 500);
    view.show();
    settleViews();
    ASSERT_EQ(view.current(), view.list()->parentWidget());
    EXPECT_EQ(view.countLabel()->text(), "3 apps");
    EXPECT_EQ(view.totalLabel()->text().toStdString(), DiskSize::text(40'000'000));
    EXPECT_EQ(rowNames(*view.model()), (std::vector<std::string>{"alpha", "Beta", "Gamma"}));

    // setCurrentIndex alone doesn't emit activated, which QComboBox keeps for a choice made by the
    // user, so the test emits it. By name the rows stand as they did by size, so it is the check
    // of sort() that shows the menu had an effect. The order also shows that case is ignored:
    // compared byte by byte, "Beta" would come before "alpha".
    view.sortMenu()->setCurrentIndex(view.sortMenu()->findText("Name"));
    Q_EMIT view.sortMenu()->activated(view.sortMenu()->currentIndex());
    settleViews();
    EXPECT_EQ(s.apps().sort(), AppsSort::name);
    EXPECT_EQ(rowNames(*view.model()), (std::vector<std::string>{"alpha", "Beta", "Gamma"}));
    s.apps().setSort(AppsSort::size);
    settleViews();

    // The search text lives in the disk state, not in the apps state, and the list must follow it
    // there. The count covers the rows that match, here none.
    s.state->disk().setSearch("zzz");
    settleViews();
    EXPECT_EQ(view.countLabel()->text(), "0 apps");
    EXPECT_EQ(view.emptyLabel()->text(), "No app matches \u201Czzz\u201D.");
    EXPECT_EQ(view.totalLabel()->text().toStdString(), DiskSize::text(40'000'000))
        << "the filter keeps the total";
    // The filter has to go before the clicks below, which need rows 0 and 1 to exist.
    s.state->disk().setSearch("");
    settleViews();

    // The tick box asks the model; the row reads the model's ticks back.
    const QRect first = view.list()->visualRect(view.model()->index(0));
    // visualRect gives viewport coordinates, so the click goes to the viewport and not to the list
    // around it. Row 0 is alpha, hence listed[1] in the check.
    QTest::mouseClick(view.list()->viewport(), Qt::LeftButton, {}, AppRowDelegate::tickRect(first).center());
    settleViews();
    EXPECT_EQ(s.apps().tickedApps(), std::set<std::string>{listed[1].path});
    EXPECT_EQ(view.model()->index(0).data(Qt::CheckStateRole).toInt(), Qt::Checked);

    // The middle of row 1 lies outside its tick box, so the click selects Beta, listed[0], and
    // leaves the ticks alone. It also makes that row the current one, which the Space key below
    // acts on.
    QTest::mouseClick(view.list()->viewport(), Qt::LeftButton, {},
                      view.list()->visualRect(view.model()->index(1)).center());
    settleViews();
    EXPECT_EQ(s.apps().selectedPath(), listed[0].path);

    // Space ticks the current row and again unticks it; the row says it is checkable.
    EXPECT_TRUE(view.model()->flags(view.model()->index(1)) & Qt::ItemIsUserCheckable);
    view.list()->setFocus();
    QTest::keyClick(view.list(), Qt::Key_Space);
    settleViews();
    EXPECT_EQ(s.apps().tickedApps(), (std::set<std::string>{listed[0].path, listed[1].path}));
    EXPECT_EQ(view.model()->index(1).data(Qt::CheckStateRole).toInt(), Qt::Checked);
    EXPECT_EQ(s.apps().selectedPath(), listed[0].path) << "Space leaves the selection";
    QTest::keyClick(view.list(), Qt::Key_Space);
    settleViews();
    EXPECT_EQ(s.apps().tickedApps(), std::set<std::string>{listed[1].path});
    EXPECT_EQ(view.model()->index(1).data(Qt::CheckStateRole).toInt(), Qt::Unchecked);
}

TEST(AppsViewsGui, RowsFollowTheListsWidthWhenItNarrows) {
    Apps s;
    s.list({app("Beta", s.home), app("alpha", s.home)},
           {{s.home + "/Applications/Beta.AppImage", 10'000'000}});
    AppsListView view(*s.state);
    view.resize(900, 500);
    view.show();
    settleViews();
    // An inspector taking its column narrows the list after its rows were laid out.
    view.resize(480, 500);
    settleViews();
    // QRect::right() is the last pixel inside the rectangle, so a row exactly as wide as the
    // viewport ends at width - 1 and passes. A row still laid out for the 900 pixel window would
    // end well beyond it.
    const int viewport = view.list()->viewport()->width();
    EXPECT_LE(view.list()->visualRect(view.model()->index(0)).right(), viewport);
    EXPECT_FALSE(view.list()->horizontalScrollBar()->isVisible()) << "sizes and dates stay in sight";
}

TEST(AppsViewsGui, ToolbarFollowsTicksSelectionAndReport) {
    Apps s;
    auto listed = s.list({app("Alpha", s.home), app("Beta", s.home), app("Core", s.home)});
    // The state got a copy of the vector, so the exclusion reaches it only when the changed
    // listing is handed in again.
    listed[2].exclusion = AppExclusion::system;
    s.list(listed);
    DiskWindow window(*s.state);
    window.resize(1200, 700);
    s.state->disk().setSection(StorageSection::apps());
    window.show();
    settleViews();
    StorageToolbar& bar = *window.toolbar();
    EXPECT_EQ(bar.scanAction()->text(), "Refresh");
    EXPECT_FALSE(bar.selectSafe()->isVisible());
    EXPECT_TRUE(bar.inspector()->isVisible());

    // One combination of what the Uninstall button depends on, with the text and enablement
    // expected for it. selected is an index into listed, and ticked holds paths.
    struct Case {
        std::optional<std::size_t> selected;
        std::set<std::string> ticked;
        bool loadingReport;
        const char* text;
        bool enabled;
    };
    // Ticks win over the selection: in the row with app 2 selected and two apps ticked, the
    // excluded selection would disable the button, yet it reads "Uninstall 2 Apps…" and is
    // enabled. One ticked app keeps the plain text, and a loading report disables the button in
    // either form without changing its text.
    const Case cases[] = {
        {std::nullopt, {}, false, "Uninstall\u2026", false},
        {0, {}, false, "Uninstall\u2026", true},
        {0, {}, true, "Uninstall\u2026", false},
        {2, {}, false, "Uninstall\u2026", false}, // an excluded app counts as none
        {std::nullopt, {listed[0].path}, false, "Uninstall\u2026", true},
        {2, {listed[0].path, listed[1].path}, false, "Uninstall 2 Apps\u2026", true},
        {std::nullopt, {listed[0].path, listed[1].path}, true, "Uninstall 2 Apps\u2026", false},
    };
    for (const auto& c : cases) {
        s.apps().setSelectedPath(c.selected ? std::optional(listed[*c.selected].path) : std::nullopt);
        // A selection starts the real leftover load: let it end before setting the flag.
        ASSERT_TRUE(s.h.until([&] { return !s.apps().loadingReport(); }));
        s.apps().setTickedApps(c.ticked);
        s.apps().setLoadingReport(c.loadingReport);
        settleViews();
        EXPECT_EQ(bar.uninstallButton()->text(), c.text);
        // In the failure text 9 means that no app was selected; the indices in use are 0 to 2.
        EXPECT_EQ(bar.uninstallButton()->isEnabled(), c.enabled)
            << (c.selected ? *c.selected : 9) << " " << c.ticked.size() << " " << c.loadingReport;
    }
    // The last case leaves the flag on, and no real load is running that would clear it.
    s.apps().setLoadingReport(false);

    // Ctrl+R lists the apps again in either apps section.
    for (const auto section : {StorageSection::apps(), StorageSection::orphans()}) {
        // The second round starts after the first one's Ctrl+R, whose listing may still be going.
        // Waiting for both kinds of load to end means that a loading seen below comes from this
        // round's key press.
        ASSERT_TRUE(s.h.until([&] { return !s.apps().loading() && !s.apps().loadingOrphans(); }));
        s.state->disk().setSection(section);
        settleViews();
        // A quick listing can end within the click, so its start is watched.
        bool started = false;
        // Looks at the flag each time the loading field is announced and remembers whether it was
        // ever on. The connection is cut right after the key press because the lambda holds a
        // reference to started, which ends with this round of the loop.
        const auto watch = QObject::connect(&s.apps(), &AppsState::changed, [&](AppsField field) {
            started = started || (field == AppsField::loading && s.apps().loading());
        });
        QTest::keyClick(&window, Qt::Key_R, Qt::ControlModifier);
        QObject::disconnect(watch);
        EXPECT_TRUE(started) << toString(section);
    }
    // The loop ended in the orphans section, so the checks from here on are about that section's
    // toolbar.
    EXPECT_FALSE(bar.inspector()->isVisible()) << "the orphans section has no inspector";
    EXPECT_TRUE(bar.moveOrphansButton()->isVisible());
    EXPECT_FALSE(bar.moveOrphansButton()->isEnabled());
    // The rescan Ctrl+R started drops ticks of files it no longer finds: tick after it ends.
    ASSERT_TRUE(s.h.until([&] { return !s.apps().loading() && !s.apps().loadingOrphans(); }));
    s.apps().setTickedOrphans({s.home + "/.config/gone"});
    settleViews();
    EXPECT_TRUE(bar.moveOrphansButton()->isEnabled());
}

TEST(AppsViewsGui, SheetPhasesKeysAndResultRows) {
    Apps s;
    const std::vector<InstalledApp> planned = {app("Alpha", s.home)};
    const UninstallPlan plan = planOf(planned, s.home);
    // The state's plan is the sign the test goes by: while plan() has a value the sheet's work is
    // open, and cancelling or finishing clears it. It is set before the sheet is built on the same
    // plan.
    s.apps().setPlan(plan);
    UninstallConfirmSheet sheet(*s.state, plan);
    sheet.show();
    settleViews();
    EXPECT_EQ(sheet.titleLabel()->text(), "Uninstall Alpha?");
    ASSERT_NE(sheet.startButton(), nullptr);
    // A screen reader reads each target once, with its path and size, and no icon or symbol.
    const QString bundle = "Alpha, ~/Applications/Alpha.AppImage";
    const QString config = "Alpha, ~/.config/Alpha";
    // The names are a list taken at one moment. After the sheet changes they have to be read
    // again, as is done below once the results are in.
    QStringList names = namesRead(&sheet);
    for (const QString& row : {bundle + ", 1 KB", config + ", 1 KB"}) {
        EXPECT_EQ(names.count(row), 1) << row.toStdString() << " in " << names.join(" | ").toStdString();
        EXPECT_EQ(nodeNamed(&sheet, row).role, QAccessible::StaticText);
    }
    EXPECT_EQ(names.count("~/Applications/Alpha.AppImage"), 0) << "a path is read in its row only";
    EXPECT_FALSE(readsAny(&sheet, isPicture)) << "an icon or symbol";
    EXPECT_FALSE(sheet.startButton()->isEnabled()) << "no start before the running apps are looked up";

    RunningAppInfo running;
    running.pid = 42;
    running.name = "Alpha";
    running.canQuit = true;
    // The lookup's answer goes in first and the plan's id second. The id says which plan the
    // answer belongs to, and it has to equal this plan's id for the start button to come on.
    s.apps().setPlanRunning({{planned[0].path, {running}}});
    s.apps().setPlanRunningID(plan.id);
    settleViews();
    EXPECT_TRUE(sheet.startButton()->isEnabled());
    EXPECT_EQ(sheet.startButton()->text(), "Quit and Uninstall");
    EXPECT_EQ(sheet.notes(),
              QStringList{"Alpha is running. Havlorn asks it to quit, waits up to 10 seconds, and "
                          "stops if it doesn't."});
    // The state holds a copy of the entry, so the changed value is handed in again. An app that
    // can't be asked to quit turns the button from "Quit and Uninstall" into "Move to Trash" and
    // changes the note, while the plan stays the same.
    running.canQuit = false;
    s.apps().setPlanRunning({{planned[0].path, {running}}});
    settleViews();
    EXPECT_EQ(sheet.startButton()->text(), "Move to Trash");
    EXPECT_EQ(sheet.notes(),
              QStringList{"Alpha is running. Quit it first: Havlorn moves nothing of a running app."});

    // Return does nothing in review.
    QTest::keyClick(&sheet, Qt::Key_Return);
    settleViews();
    EXPECT_TRUE(s.apps().plan().has_value());

    // Only the flag is set; no uninstall runs. That holds the sheet in its running phase for as
    // long as the checks need, with neither Cancel nor Done on offer.
    s.apps().setRunning(true);
    settleViews();
    EXPECT_EQ(sheet.phase(), AppsTexts::SheetPhase::running);
    EXPECT_EQ(sheet.titleLabel()->text(), "Moving to the Trash\u2026");
    EXPECT_EQ(sheet.button("Cancel"), nullptr);
    EXPECT_EQ(sheet.button("Done"), nullptr);
    QTest::keyClick(&sheet, Qt::Key_Escape);
    settleViews();
    EXPECT_TRUE(sheet.isVisible()) << "Escape does nothing while it runs";

    using Result = UninstallRunner::Result;
    // Entry i is the result given to plan.targets[i]: the app is moved and its config folder
    // fails. So one run shows both looks of a status, grey for what went well and amber for what
    // didn't.
    const struct {
        Result result;
        const char* text;
        bool amber;
    } kinds[] = {
        {Result::trashed(s.home + "/.local/share/Trash/files/Alpha.AppImage", {}), "Moved to the Trash",
         false},
        {Result::failed("Permission denied"), "Permission denied", true},
    };
    AppsResultMap results;
    results[plan.targets[0].path] = kinds[0].result;
    results[plan.targets[1].path] = kinds[1].result;
    // The results go in while the run still counts as going, so they are there when the end of the
    // run turns the sheet to its done phase.
    s.apps().setResults(results);
    s.apps().setRunning(false);
    settleViews();
    EXPECT_EQ(sheet.phase(), AppsTexts::SheetPhase::done);
    EXPECT_EQ(sheet.titleLabel()->text(), "Done");
    for (std::size_t i = 0; i < 2; ++i) {
        Label* status = sheet.statusOf(plan.targets[i].path);
        ASSERT_NE(status, nullptr) << kinds[i].text;
        EXPECT_EQ(status->text(), kinds[i].text);
        EXPECT_EQ(status->color(),
                  kinds[i].amber ? ColorRef(ColorRole::statusAmber) : ColorRef(ColorRole::secondary))
            << kinds[i].text;
    }
    EXPECT_NE(sheet.button("Put Back"), nullptr) << "the moved app can go back";
    EXPECT_NE(sheet.button("Done"), nullptr);
    // Its row reads with Put Back, which is what pressing it does; the failed one has no action.
    const QString moved = bundle + ", Moved to the Trash, Put Back";
    // What a row reads depends on its result. The moved app gives "Moved to the Trash" and the
    // action, without a size; the failed folder gives the reason and keeps ", 1 KB", since it is
    // still in its place.
    names = namesRead(&sheet);
    EXPECT_EQ(names.count(moved), 1) << names.join(" | ").toStdString();
    EXPECT_EQ(names.count("Put Back"), 0) << "Put Back is the row's action, not a button of its own";
    EXPECT_EQ(nodeNamed(&sheet, moved).role, QAccessible::Button);
    EXPECT_TRUE(nodeNamed(&sheet, config + ", Permission denied, 1 KB").actions.isEmpty());
    QTest::keyClick(&sheet, Qt::Key_Escape);
    settleViews();
    EXPECT_TRUE(s.apps().plan().has_value()) << "Escape cancels only in review";

    // The port is set for the whole program, not for this sheet, so the recorder stays in place
    // until setPort(nullptr) below takes it out again for the tests that follow.
    auto recorder = std::make_shared<RevealRecorder>();
    Reveal::setPort(recorder);
    // With the second target now moved as well, two items are in the Trash. Show in Trash must
    // pass both paths in a single call: one entry in calls, holding two paths.
    results[plan.targets[1].path] = Result::trashed(s.home + "/.local/share/Trash/files/Alpha", {});
    s.apps().setResults(results);
    settleViews();
    QPushButton* show = sheet.button("Show in Trash");
    ASSERT_NE(show, nullptr);
    QTest::mouseClick(show, Qt::LeftButton);
    ASSERT_EQ(recorder->calls.size(), 1u) << "one call for every moved item";
    EXPECT_EQ(recorder->calls[0].size(), 2);
    Reveal::setPort(nullptr);

    // The press goes through the accessibility interface, found by the row's full name, and not
    // through a mouse click. What is checked is a put-back note kept under the app's original
    // path, not under its path in the Trash.
    ASSERT_TRUE(act(&sheet, moved, QAccessibleActionInterface::pressAction()));
    EXPECT_TRUE(s.apps().putBackNotes().contains(plan.targets[0].path));

    QTest::keyClick(&sheet, Qt::Key_Return);
    settleViews();
    EXPECT_FALSE(s.apps().plan().has_value()) << "Return means Done once done";
}

// The targets stand in a group as the Skipped and Not removed ones do: a
// count badge and the size in the header, the rows boxed, the footer below;
// the items never removed read as the system names them, in the mono
// caption, selectable. While the run goes the spinner leads the button row.
// The body is as tall as its content, up to its bound.
TEST(AppsViewsGui, TheSheetsGroupsAndItsSpinner) {
    // These widgets have no meta-object of their own: findChildren cannot tell them apart.
    const auto ofType = [](const QWidget* root, auto* type) {
        using T = std::remove_pointer_t<decltype(type)>;
        // Goes through every widget below root and keeps those that dynamic_cast accepts. The
        // second argument is a null pointer that is never read; it only carries the type T. The
        // result has the order findChildren gives, and the checks below rely on it when they take
        // groups by index.
        std::vector<T*> found;
        for (QWidget* w : root->findChildren<QWidget*>())
            if (auto* t = dynamic_cast<T*>(w)) found.push_back(t);
        return found;
    };
    Apps s;
    const std::vector<InstalledApp> planned = {app("Alpha", s.home)};
    UninstallPlan plan = planOf(planned, s.home);
    // One skipped item and one item that is never removed bring out the two further groups, which
    // makes three together with the targets.
    plan.skipped = {{s.home + "/.cache/Alpha", "Changed since the list was made"}};
    plan.notRemoved = {"/usr/share/applications/alpha.desktop"};
    s.apps().setPlan(plan);
    // An empty map together with this plan's id means the lookup is done and found nothing
    // running, which is not the same as a lookup still under way.
    s.apps().setPlanRunning({});
    s.apps().setPlanRunningID(plan.id);
    UninstallConfirmSheet sheet(*s.state, plan);
    sheet.show();
    settleViews();

    const auto groups = ofType(&sheet, static_cast<ConfirmGroup*>(nullptr));
    ASSERT_EQ(groups.size(), 3u);
    // The groups in the order they stand in the sheet. The first counts 2, the app and its
    // leftover, and is the only one with a size in its header; for the other two the size label
    // must be absent, not just empty.
    const struct {
        const char* title;
        const char* count;
        bool size;
    } heads[] = {
        {"Will move to Trash", "2", true}, {"Skipped", "1", false}, {"Not removed by Havlorn", "1", false}};
    for (std::size_t i = 0; i < 3; ++i) {
        auto* count = groups[i]->header()->findChild<Label*>("count");
        ASSERT_NE(count, nullptr) << heads[i].title;
        EXPECT_EQ(count->text(), heads[i].count) << heads[i].title;
        EXPECT_EQ(groups[i]->header()->findChild<Label*>("size") != nullptr, heads[i].size) << heads[i].title;
        EXPECT_TRUE(QAccessible::queryAccessibleInterface(groups[i]->header())
                        ->text(QAccessible::Name)
                        .startsWith(heads[i].title))
            << heads[i].title;
    }
    EXPECT_EQ(groups[0]->card()->findChildren<QWidget*>("uninstallTarget").size(), 2);
    const auto kept = ofType(groups[2]->card(), static_cast<SelectableText*>(nullptr));
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept[0]->text(), "/usr/share/applications/alpha.desktop");
    EXPECT_EQ(kept[0]->font().family(), Fonts::mono(TextStyle::caption).family());
    EXPECT_TRUE(kept[0]->textInteractionFlags() & Qt::TextSelectableByMouse);
    // Everything fits: the body shows it whole.
    QWidget* content = sheet.body()->widget();
    // A viewport at least as tall as the content means there is nothing to scroll.
    EXPECT_GE(sheet.body()->viewport()->height(), content->height());
    EXPECT_GE(sheet.body()->height(), UninstallConfirmSheet::bodyMinimum);

    s.apps().setRunning(true);
    settleViews();
    // The pointer is used again after the run has ended, so the sheet has to hide this widget and
    // not delete it.
    auto* spinner = sheet.findChild<QWidget*>("sheetSpinner");
    ASSERT_NE(spinner, nullptr);
    EXPECT_TRUE(spinner->isVisible());
    // mapTo turns the spinner's corner into the sheet's coordinates; standing in the left quarter
    // counts as leading the row.
    EXPECT_LT(spinner->mapTo(&sheet, QPoint(0, 0)).x(), sheet.width() / 4) << "the spinner leads the row";

    using Result = UninstallRunner::Result;
    s.apps().setResults({{plan.targets[0].path, Result::trashed(s.home + "/.local/share/Trash/files/a", {})},
                         {plan.targets[1].path, Result::failed("Permission denied")}});
    s.apps().setRunning(false);
    settleViews();
    // The groups are searched for again, so the check doesn't depend on the sheet keeping the
    // widgets it had before the run. The badge goes from 2 planned items to 1, because the failed
    // one isn't in the Trash.
    auto* done = ofType(&sheet, static_cast<ConfirmGroup*>(nullptr)).front();
    EXPECT_EQ(done->header()->findChild<Label*>("count")->text(), "1") << "what is in the Trash";
    EXPECT_FALSE(spinner->isVisible());
}

// A figure that changes in place keeps its width: sizes, totals, the
// orphans' selection and the sheet's "Moves about" draw every digit of one
// width, painted rows as well as labels.
TEST(AppsViewsGui, FiguresHaveDigitsOfOneWidth) {
    Apps s;
    const InstalledApp alpha = app("Alpha", s.home);
    s.list({alpha}, {{alpha.path, 123'456'789}});
    // Draws one row through the view's own delegate onto a recording device and returns the font
    // the given text was drawn with, or nothing if that text wasn't drawn. The text must match
    // exactly, so callers format it with the same DiskSize::text as the row does. height has to be
    // the one for that kind of row.
    const auto painted = [](QAbstractItemView* view, const QModelIndex& index, int height,
                            const QString& text) -> std::optional<QFont> {
        TextRecorder device;
        QPainter painter(&device);
        QStyleOptionViewItem option;
        option.rect = QRect(0, 0, 600, height);
        option.state = QStyle::State_Enabled | QStyle::State_Selected; // drawn, not copied from kept images
        option.widget = view;
        view->itemDelegate()->paint(&painter, option, index);
        painter.end();
        return device.fontOf(text);
    };
    std::vector<std::pair<std::string, std::optional<QFont>>> figures;
    // Takes the first label of that name. A missing label gives no font instead of being passed
    // over, and the loop at the end then fails with the figure's description.
    const auto label = [&](QWidget* root, const char* name) -> std::optional<QFont> {
        for (auto* l : root->findChildren<Label*>(name))
            return l->font();
        return std::nullopt;
    };

    AppsListView list(*s.state);
    list.show();
    settleViews();
    figures.push_back({"list total", label(&list, "appsTotal")});
    figures.push_back({"row size", painted(list.list(), list.list()->model()->index(0, 0),
                                           AppRowDelegate::rowHeight, Kit::qs(DiskSize::text(123'456'789)))});

    s.apps().setSelectedPath(alpha.path);
    ASSERT_TRUE(s.h.until([&] { return !s.apps().loadingReport(); }));
    AppInspector inspector(*s.state);
    inspector.show();
    settleViews();
    figures.push_back({"inspector sizes", label(&inspector, "fileSize")});

    OrphanGroup group;
    group.bundleID = "com.example.Gone";
    AppLeftover file;
    file.path = s.home + "/.config/com.example.Gone";
    file.folder = LibraryFolder::config;
    file.confidence = AppLeftover::Confidence::orphan;
    file.bytes = 2'400'000;
    group.files = {file};
    s.apps().setOrphans(std::vector<OrphanGroup>{group});
    // The tick gives the selection bar a figure to show; the group alone only feeds the total.
    s.apps().setTickedOrphans({file.path});
    OrphansView orphans(*s.state);
    orphans.setAutoLoad(false);
    orphans.show();
    orphans.rebuild();
    orphans.tree()->expandAll();
    settleViews();
    // Groups are the top rows of the tree, and a file's index takes its group as parent. The group
    // has a single file, so both rows draw the same 2.4 MB text and only the row height handed in
    // differs.
    const QModelIndex groupRow = orphans.tree()->model()->index(0, 0);
    figures.push_back({"orphans total", label(&orphans, "orphansTotal")});
    figures.push_back({"orphans selection", label(&orphans, "orphansBarText")});
    figures.push_back({"orphan group size", painted(orphans.tree(), groupRow, OrphanRowDelegate::groupHeight,
                                                    Kit::qs(DiskSize::text(2'400'000)))});
    figures.push_back(
        {"orphan file size", painted(orphans.tree(), orphans.tree()->model()->index(0, 0, groupRow),
                                     OrphanRowDelegate::fileHeight, Kit::qs(DiskSize::text(2'400'000)))});

    const UninstallPlan plan = planOf({alpha}, s.home);
    s.apps().setPlan(plan);
    UninstallConfirmSheet sheet(*s.state, plan);
    sheet.show();
    settleViews();
    figures.push_back({"moves about", label(&sheet, "movesAbout")});
    figures.push_back({"target size", label(&sheet, "size")});
    // The running apps list and the installed tiles give out their figure font directly, so no
    // widget has to be built for them.
    figures.push_back({"running app's figure", RunningAppsList::figureFont()});
    figures.push_back({"installed app's size", InstalledTileDelegate::figureFont()});

    // Guards the check itself: if the ordinary text font already had digits of one width, every
    // figure below would pass whatever font it used.
    ASSERT_FALSE(digitsOfOneWidth(Fonts::sans(TextStyle::callout))) << "the text face's own digits differ";
    for (const auto& [what, font] : figures) {
        ASSERT_TRUE(font) << what;
        EXPECT_TRUE(digitsOfOneWidth(*font)) << what;
    }
}

TEST(AppsViewsGui, ATileClickOpensTheInspector) {
    Apps s;
    auto listed =
        s.list({app("Alpha", s.home), app("Beta", s.home)}, {{s.home + "/Applications/Beta.AppImage", 5000}});
    InstalledApps grid(*s.state);
    grid.resize(1000, 600);
    grid.show();
    settleViews();
    EXPECT_EQ(grid.header()->text().toStdString(), "2 apps, " + DiskSize::text(5000));
    EXPECT_FALSE(grid.inspector()->isVisible());
    EXPECT_EQ(grid.model()->app(grid.model()->index(0))->name, "Beta") << "largest first";
    // Only Beta has a size, so it is tile 0 and Alpha tile 1. The click therefore has to select
    // listed[0], Alpha.
    QTest::mouseClick(grid.grid()->viewport(), Qt::LeftButton, {},
                      grid.grid()->visualRect(grid.model()->index(1)).center());
    settleViews();
    EXPECT_EQ(s.apps().selectedPath(), listed[0].path);
    EXPECT_TRUE(grid.inspector()->isVisible());
    ASSERT_TRUE(s.h.until([&] { return !s.apps().loadingReport(); }));
    // Rebuilding directly makes the checks read the inspector as it is with the loaded report. No
    // leftover exists in the temporary home, so the summary counts 0 files.
    grid.inspector()->rebuild();
    EXPECT_TRUE(grid.inspector()->uninstallButton()->isEnabled());
    EXPECT_EQ(grid.inspector()->summary()->text(), "Alpha and 0 files");
}

// A package's launcher has no size of its own: its tile says so instead of
// the 0 measured for it, and the header counts it but sums only the rest.
TEST(AppsViewsGui, TheGridSaysNotMeasuredForAnAppWithoutASizeOfItsOwn) {
    Apps s;
    const InstalledApp image = app("Alpha", s.home);
    // Becomes an app of the package system: a launcher outside the home, of the desktop entry kind
    // and excluded as a system app. Its size entry of 0 in the cases below must not be shown as a
    // size.
    InstalledApp package = app("Editor", s.home);
    package.path = "/usr/share/applications/editor.desktop";
    package.kind = AppKind::desktopEntry;
    package.exclusion = AppExclusion::system;
    s.list({package}); // listed before the grid shows, which would list the apps itself
    InstalledApps grid(*s.state);
    grid.resize(1000, 600);
    grid.show();
    const struct {
        const char* what;
        std::vector<InstalledApp> listed;
        // An app without an entry is still being measured, and its tile reads "Measuring". The
        // package does have an entry, 0, and reads "Not measured". The header has no sum when the
        // package stands alone; beside another app it shows the sum of what is measured, 5000
        // bytes or 0.
        AppsSizeMap sizes;
        std::string header;
        std::vector<QString> tiles; // in grid order
    } cases[] = {
        {"alone", {package}, {{package.path, 0}}, "1 app", {"Not measured"}},
        {"beside a measured app",
         {image, package},
         {{image.path, 5000}, {package.path, 0}},
         "2 apps, " + DiskSize::text(5000),
         {Kit::qs(DiskSize::text(5000)), "Not measured"}},
        {"beside an app being measured",
         {image, package},
         {{package.path, 0}},
         "2 apps, " + DiskSize::text(0),
         {"Measuring", "Not measured"}},
    };
    for (const auto& c : cases) {
        // Replaces the listing and the sizes together, so nothing of the case before is left, and
        // returns after the views have caught up.
        s.list(c.listed, c.sizes);
        EXPECT_EQ(grid.header()->text().toStdString(), c.header) << c.what;
        std::vector<QString> tiles;
        for (int row = 0; row < grid.model()->rowCount(); ++row)
            tiles.push_back(grid.model()->index(row).data(InstalledGridModel::sizeRole).toString());
        EXPECT_EQ(tiles, c.tiles) << c.what;
    }
}

TEST(AppsViewsGui, AClickBetweenTilesSelectsNoApp) {
    Apps s;
    s.list({app("Alpha", s.home), app("Beta", s.home)});
    InstalledApps grid(*s.state);
    grid.resize(1000, 600);
    grid.show();
    settleViews();
    const QRect first = grid.grid()->visualRect(grid.model()->index(0));
    const QRect second = grid.grid()->visualRect(grid.model()->index(1));
    // The two tiles must share a row, or the point midway between their x positions would not lie
    // in a gap between them.
    ASSERT_EQ(first.top(), second.top());
    // Midway between the two tiles, and just below the first one's bottom edge.
    const int gapX = (first.right() + second.left()) / 2;
    // bottom() is the last pixel row still inside the item's rectangle. A click there may select
    // nothing only because the rectangle takes in the spacing around the tile, so the view can't
    // go by the item's rectangle alone.
    for (const QPoint& at : {QPoint(gapX, first.center().y()), QPoint(first.center().x(), first.bottom())}) {
        QTest::mouseClick(grid.grid()->viewport(), Qt::LeftButton, {}, at);
        settleViews();
        EXPECT_FALSE(s.apps().selectedPath().has_value()) << at.x() << "," << at.y();
    }
}

// The inspector as a screen reader reads it: the header's name, facts, path
// and reveal apart, no icon or symbol, and each file row once, whose action
// ticks or unticks it; the app's own row, which always moves, offers none.
TEST(AppsViewsGui, TheInspectorReadsEachFileRowOnceAndItsActionTicksIt) {
    Apps s;
    const auto listed = s.list({app("Alpha", s.home)});
    s.apps().setSizes({{listed[0].path, 2'500'000}});
    // Rows shorten paths to "~" against the home in the state's environment, so the leftovers are
    // placed under that one to read as "~/.cache/Alpha".
    const std::string home = s.apps().environment().home;
    AppInspector inspector(*s.state);
    inspector.resize(420, 800);
    inspector.show();
    // Selecting an app starts the real search for leftovers. The made-up report below is set only
    // after that has ended, since the search would otherwise put its own result over it.
    s.apps().setSelectedPath(listed[0].path);
    ASSERT_TRUE(s.h.until([&] { return !s.apps().loadingReport(); }));
    // Two leftovers that differ in all that a row reads. This one keeps the default confidence,
    // which reads "Matched by desktop file ID", and has a size and a tick; the next is only
    // likely, reads "Matched by name", and has neither size nor tick.
    AppLeftover cache;
    cache.path = home + "/.cache/Alpha";
    cache.folder = LibraryFolder::cache;
    cache.bytes = 40'000;
    AppLeftover named;
    named.path = home + "/.config/alpha-notes";
    named.confidence = AppLeftover::Confidence::likely;
    AppLeftoverReport report;
    report.app = listed[0];
    report.leftovers = {cache, named};
    s.apps().setReport(report);
    s.apps().setTickedLeftovers({cache.path});
    settleViews();

    // A row reads its path, why it is there, its size if measured and "ticked" if it is. The size
    // is in spoken form: 2'500'000 bytes give "2.5 megabytes", where the screen shows a short
    // unit.
    const QString appRow =
        QString::fromStdString(HomePath::display(listed[0].path, home)) + ", The app, 2.5 megabytes, ticked";
    const QString cacheRow = "~/.cache/Alpha, Matched by desktop file ID, 40 kilobytes, ticked";
    const QString namedRow = "~/.config/alpha-notes, Matched by name";
    const QStringList names = namesRead(&inspector);
    for (const QString& row : {appRow, cacheRow, namedRow})
        EXPECT_EQ(names.count(row), 1) << row.toStdString() << " in " << names.join(" | ").toStdString();
    for (const ReadNode& n : readAloud(&inspector))
        EXPECT_NE(n.role, QAccessible::CheckBox)
            << "a tick box read apart from its row: " << n.name.toStdString();
    EXPECT_FALSE(readsAny(&inspector, isPicture)) << "an icon or symbol";
    EXPECT_TRUE(nodeNamed(&inspector, appRow).actions.isEmpty()) << "the app always moves";
    EXPECT_EQ(nodeNamed(&inspector, appRow).role, QAccessible::StaticText);
    EXPECT_EQ(nodeNamed(&inspector, cacheRow).role, QAccessible::Button);
    EXPECT_EQ(nodeNamed(&inspector, cacheRow).actions, QStringList{"Untick"});
    EXPECT_EQ(nodeNamed(&inspector, namedRow).actions, QStringList{"Tick"});

    auto* header = inspector.findChild<QWidget*>("inspectorHeader");
    ASSERT_NE(header, nullptr);
    const QStringList headerNames = namesRead(header);
    // The four parts are the name, the facts, the path and the reveal button. The first and the
    // last are checked by their text, which also fixes the reading order.
    ASSERT_EQ(headerNames.size(), 4) << headerNames.join(" | ").toStdString();
    EXPECT_EQ(headerNames.front(), "Alpha");
    EXPECT_EQ(headerNames.back(), "Show in File Manager");
    EXPECT_EQ(nodeNamed(header, "Show in File Manager").role, QAccessible::Button);

    // Rows are found by their full name, and a tick changes that name. So the row just ticked is
    // looked up next with ", ticked" added and offers "Untick".
    ASSERT_TRUE(act(&inspector, namedRow, "Tick"));
    EXPECT_TRUE(s.apps().tickedLeftovers().contains(named.path));
    settleViews();
    EXPECT_EQ(nodeNamed(&inspector, namedRow + ", ticked").actions, QStringList{"Untick"});
    ASSERT_TRUE(act(&inspector, cacheRow, "Untick"));
    EXPECT_FALSE(s.apps().tickedLeftovers().contains(cache.path));
}

// What the inspector shows follows the selected app: no app (nothing selected,
// or a path gone from the listing) is the message alone; an excluded app its
// reason and no files, even when it runs or needs an administrator; a report
// still loading keeps "Uninstall…" off; the summary counts ticked files only.
TEST(AppsViewsGui, TheInspectorsStatesFollowTheSelectedApp) {
    Apps s;
    InstalledApp alpha = app("Alpha", s.home);
    // fileName stays "Alpha". The running note has to use the name, "Alpha Paint", while the
    // summary uses the file name, "Alpha and 0 files".
    alpha.name = "Alpha Paint"; // the running note names the app, not its file
    InstalledApp alias = app("Beta", s.home);
    // The alias gets everything that would bring out a note for an ordinary app: it needs an
    // administrator and is said to be running below. Only the reason for its exclusion may show.
    alias.exclusion = AppExclusion::alias;
    alias.needsAdmin = true;
    s.list({alpha, alias});
    AppInspector inspector(*s.state);
    inspector.resize(360, 640);
    inspector.show();
    // Rebuilds the inspector and joins the texts of the labels now in sight, so a check can look
    // for a note or for its absence. isVisibleTo leaves out labels on pages and rows that are
    // hidden inside the inspector. Some callers want only the rebuild and ignore the text.
    const auto shown = [&] {
        inspector.rebuild();
        settleViews();
        QStringList out;
        for (const Label* l : inspector.findChildren<Label*>())
            if (l->isVisibleTo(&inspector)) out << l->text();
        return out.join(" | ").toStdString();
    };
    const auto select = [&](const std::optional<std::string>& path) {
        s.apps().setSelectedPath(path);
        // A selection starts the real leftover load: let it end before setting fields.
        EXPECT_TRUE(s.h.until([&] { return !s.apps().loadingReport(); }));
    };
    // The process goes by the file name, as a program does that was started from that file. The
    // note must therefore take the app's name from the listing and not from this entry.
    const auto runningAs = [](const InstalledApp& a) {
        RunningAppInfo r;
        r.pid = 4242;
        r.name = a.fileName;
        r.path = a.path;
        r.canQuit = true;
        return r;
    };

    // The second path is selected but not in the listing, and must be treated like no selection at
    // all.
    for (const auto& path : {std::optional<std::string>(), std::optional<std::string>(s.home + "/gone")}) {
        select(path);
        shown();
        EXPECT_EQ(inspector.current(), inspector.noApp()) << path.value_or("none");
        EXPECT_FALSE(inspector.uninstallButton()->isVisibleTo(&inspector)) << "no footer without an app";
    }

    select(alias.path);
    s.apps().setSelectedRunning({runningAs(alias)});
    std::string texts = shown();
    EXPECT_NE(inspector.current(), inspector.noApp());
    EXPECT_NE(texts.find(AppsTexts::exclusionNote(AppExclusion::alias)), std::string::npos) << texts;
    EXPECT_EQ(texts.find("is running"), std::string::npos) << texts;
    EXPECT_EQ(texts.find(AppsTexts::adminNote), std::string::npos) << texts;
    EXPECT_EQ(texts.find(AppsTexts::willMove), std::string::npos) << texts;
    EXPECT_TRUE(inspector.tickBoxes().isEmpty());
    EXPECT_TRUE(inspector.summary()->text().isEmpty());
    EXPECT_FALSE(inspector.uninstallButton()->isEnabled());

    select(alpha.path);
    s.apps().setSelectedRunning({runningAs(alpha)});
    // Set by hand after the real load has ended, which holds the inspector in its loading state.
    // The app's own row is there already, ticked and disabled, because the app always moves with
    // an uninstall.
    s.apps().setLoadingReport(true);
    texts = shown();
    EXPECT_NE(texts.find("Alpha Paint is running. Havlorn will ask it to quit first."), std::string::npos)
        << texts;
    EXPECT_NE(texts.find(AppsTexts::looking), std::string::npos) << texts;
    ASSERT_EQ(inspector.tickBoxes().size(), 1) << "the app's own row alone while the report loads";
    EXPECT_TRUE(inspector.tickBoxes().front()->isChecked());
    EXPECT_FALSE(inspector.tickBoxes().front()->isEnabled());
    EXPECT_EQ(inspector.summary()->text(), "Alpha and 0 files");
    EXPECT_FALSE(inspector.uninstallButton()->isEnabled());

    AppLeftover cache;
    cache.path = s.home + "/.cache/Alpha";
    cache.folder = LibraryFolder::cache;
    AppLeftoverReport report;
    report.app = alpha;
    // Loading ends with a report that has no files. The inspector says so and lets the uninstall
    // go ahead, since there is still the app itself to move.
    s.apps().setLoadingReport(false);
    s.apps().setReport(report);
    texts = shown();
    EXPECT_NE(texts.find(AppsTexts::noLeftovers), std::string::npos) << texts;
    EXPECT_TRUE(inspector.uninstallButton()->isEnabled()) << "a report without files may still go";
    report.leftovers = {cache};
    s.apps().setReport(report);
    // The summary goes from "0 files" to "1 file", so the singular is checked along with the
    // count.
    s.apps().setTickedLeftovers({cache.path});
    shown();
    EXPECT_EQ(inspector.summary()->text(), "Alpha and 1 file");

    EXPECT_FALSE(inspector.messageLine()->isVisibleTo(&inspector));
    s.apps().setMessage(std::string(AppsState::pickAnApp));
    shown();
    EXPECT_TRUE(inspector.messageLine()->isVisibleTo(&inspector));
    EXPECT_EQ(inspector.messageLine()->text().toStdString(), AppsState::pickAnApp);
}

// The location and a file's place stand on two lines at most, cut in the
// middle, so a deep path keeps its start and its own name.
TEST(AppsViewsGui, TheInspectorsLongPathsKeepTheirStartAndEnd) {
    Apps s;
    const auto listed = s.list({app("Alpha", s.home)});
    const std::string home = s.apps().environment().home;
    AppInspector inspector(*s.state);
    inspector.resize(320, 800);
    inspector.show();
    s.apps().setSelectedPath(listed[0].path);
    ASSERT_TRUE(s.h.until([&] { return !s.apps().loadingReport(); }));
    AppLeftover deep;
    // At a width of 320 pixels this path can't fit on two lines, so it has to be cut.
    deep.path =
        home + "/.config/alpha/profiles/default/extensions/storage/permanent/indexeddb/settings.sqlite";
    deep.folder = LibraryFolder::config;
    AppLeftoverReport report;
    report.app = listed[0];
    report.leftovers = {deep};
    s.apps().setReport(report);
    settleViews();
    // Rounds the height to the nearest whole number of lines, so a few pixels of margin don't
    // count as one more. With a line spacing of 16, a height of 35 gives (35 + 8) / 16 = 2, and a
    // height of 41 gives 3.
    const auto lines = [](SelectableText* t) {
        return (t->height() + t->fontMetrics().lineSpacing() / 2) / t->fontMetrics().lineSpacing();
    };
    SelectableText* place = nullptr;
    // Other rows may carry the same object name, so the right one is picked by the end of its
    // text. text() holds the whole path; shownText() is what is left of it after the cut, with the
    // ellipsis U+2026 in the middle.
    for (QWidget* w : inspector.findChildren<QWidget*>("fileTitle"))
        if (auto* t = dynamic_cast<SelectableText*>(w); t && t->text().endsWith("settings.sqlite")) place = t;
    ASSERT_NE(place, nullptr);
    EXPECT_TRUE(place->shownText().startsWith("~/.config/")) << place->shownText().toStdString();
    EXPECT_TRUE(place->shownText().endsWith("settings.sqlite")) << place->shownText().toStdString();
    EXPECT_TRUE(place->shownText().contains(QChar(0x2026))) << place->shownText().toStdString();
    EXPECT_LE(lines(place), 2);
    auto* location = dynamic_cast<SelectableText*>(inspector.findChild<QWidget*>("inspectorPath"));
    ASSERT_NE(location, nullptr);
    EXPECT_TRUE(location->shownText().endsWith("Alpha.AppImage")) << location->shownText().toStdString();
    EXPECT_LE(lines(location), 2);
}

TEST(AppsViewsGui, TheInspectorNeverGrowsWiderThanItsColumn) {
    Apps s;
    // A long file name makes a long identity line: it must not widen the pane,
    // which would scroll it sideways as focus moves.
    auto listed = s.list({app("Notes-1.4.2-x86_64-with-a-long-build-name", s.home)});
    InstalledApps grid(*s.state);
    grid.resize(1000, 600);
    grid.show();
    settleViews();
    s.apps().setSelectedPath(listed[0].path);
    ASSERT_TRUE(s.h.until([&] { return !s.apps().loadingReport(); }));
    grid.inspector()->rebuild();
    settleViews();
    auto* scroll = grid.inspector()->findChild<QScrollArea*>();
    ASSERT_NE(scroll, nullptr);
    ASSERT_NE(scroll->widget(), nullptr);
    // Content no wider than the viewport leaves nothing to scroll sideways.
    EXPECT_LE(scroll->widget()->width(), scroll->viewport()->width());
}

TEST(AppsViewsGui, TheGridShowsAsManyTilesPerRowAsFit) {
    Apps s;
    std::vector<InstalledApp> listed;
    // Six apps fill a row of four and leave some for a second row, so a full first row shows how
    // many tiles fit and not how many there are.
    for (const char* name : {"Alpha", "Beta", "Gamma", "Delta", "Epsilon", "Zeta"})
        listed.push_back(app(name, s.home));
    s.list(listed);
    InstalledApps grid(*s.state);
    grid.show();
    // Each width again, after a wider or a narrower one.
    for (const auto& [width, columns] :
         std::vector<std::pair<int, int>>{{1100, 4}, {560, 2}, {800, 3}, {1100, 4}}) {
        grid.resize(width, 600);
        settleViews();
        grid.grid()->doItemsLayout(); // what the list's delayed layout after a resize runs
        const QListView& view = *grid.grid();
        // Tiles whose top equals the first tile's are in the first row. Counting them checks the
        // layout itself, apart from the number of columns the grid reports; both must match.
        const int top = view.visualRect(grid.model()->index(0)).top();
        int inFirstRow = 0;
        for (int row = 0; row < grid.model()->rowCount(); ++row) {
            const QRect tile = view.visualRect(grid.model()->index(row));
            if (tile.top() == top) ++inFirstRow;
            EXPECT_GE(tile.width(), InstalledTileDelegate::minTileWidth) << width;
            EXPECT_LE(tile.right(), view.viewport()->width()) << width;
        }
        EXPECT_EQ(grid.columns(), columns) << width;
        EXPECT_EQ(inFirstRow, columns) << width << " px wide, viewport " << view.viewport()->width();
    }
}

namespace {

// Actions for an apps tab under test: nothing can be quit and nothing has a path to reveal, so no
// click reaches a real process. Tests declare it before the tab, which is handed a reference to
// it.
struct NoActions final : AppActions {
    bool canQuit(const AppUsage&) override { return false; }
    void quit(const AppUsage&) override {}
    void forceQuit(const AppUsage&, QWidget*) override {}
    std::optional<std::string> revealPath(const AppUsage&) override { return std::nullopt; }
    void reveal(const AppUsage&) override {}
};

} // namespace

TEST(AppsViewsGui, AppsTabRanksTheSampleAndSelects) {
    Apps s;
    NoActions actions;
    // The last argument makes a widget the tab needs; a bare one does here. It gets the parent
    // passed in, which deletes it.
    AppsTab tab(*s.state, actions, {}, [](AppState&, QWidget* p) { return new QWidget(p); });
    tab.resize(1000, 700);
    tab.show();
    settleViews();
    std::vector<AppUsage> sample;
    for (const auto& [name, memory, cpu] : std::vector<std::tuple<std::string, std::uint64_t, double>>{
             {"Editor", 300, 1}, {"Browser", 900, 30}}) {
        AppUsage a;
        a.name = name;
        a.memory = memory;
        a.cpu = cpu;
        a.processes = 2;
        sample.push_back(a);
    }
    // By memory, Browser with 900 comes before Editor with 300, the reverse of the sample's order.
    // So the click on row 1 must select Editor; going by the sample's order it would select
    // Browser.
    const auto ranking = AppsTabModel::rank(sample, AppsTabModel::Rank::memory, 0, false);
    // Straight from the sample, so no monitor tick slips in between.
    tab.list()->setRanking(ranking, sample);
    ASSERT_EQ(tab.list()->rows().size(), 2u);
    EXPECT_EQ(tab.list()->rows()[0].app->name, "Browser");
    QTest::mouseClick(tab.list(), Qt::LeftButton, {}, tab.list()->rowRect(1).center());
    EXPECT_EQ(s.state->selectedAppName(), "Editor");

    tab.setRank(AppsTabModel::Rank::cpu);
    EXPECT_EQ(tab.ranking().title, "CPU by App");
    tab.setMode(AppsTabModel::Mode::installed);
    EXPECT_FALSE(tab.rankPicker()->isVisible());
    // The section is moved away from the apps first, so that finding it on the apps afterwards is
    // the work of the details mode.
    s.state->disk().setSection(StorageSection::history());
    tab.setMode(AppsTabModel::Mode::details);
    EXPECT_EQ(s.state->disk().section(), StorageSection::apps()) << "All details opens on the apps";
}

TEST(AppsViewsGui, AppsTabTakesTheNetworkUnitFromTheStatesPreferences) {
    Apps s;
    NoActions actions;
    AppsTab tab(*s.state, actions, {}, [](AppState&, QWidget* p) { return new QWidget(p); });
    for (const bool bits : {true, false}) {
        s.state->preferences().setString(networkUnitKey, bits ? "bits" : "bytes");
        // Going by way of CPU makes the step to disk a real change in the second round too, when
        // the tab already ranks by disk. The ranking is then built anew after the preference has
        // changed.
        tab.setRank(AppsTabModel::Rank::cpu);
        tab.setRank(AppsTabModel::Rank::disk);
        EXPECT_EQ(tab.ranking().center, networkRateText(0, bits)) << (bits ? "bits" : "bytes");
    }
}

namespace {

// The application on the dark palette for one test.
struct DarkPalette {
    // Initialised before the constructor's body runs, so it holds the palette from before the
    // change. Tests declare this object ahead of their state and views, which are then built in
    // the dark and gone before the old palette returns.
    QPalette saved = QApplication::palette();
    DarkPalette() { QApplication::setPalette(Kit::kitPalette(Appearance::dark)); }
    ~DarkPalette() { QApplication::setPalette(saved); }
};

// A value from 0 for black to 255 for white; the alpha of the pixel is ignored.
int lightness(QRgb c) { return QColor(c).lightness(); }

// The text's every character has a glyph in the label's font (no box drawn).
void expectGlyphs(const QLabel* label) {
    const QFontMetrics metrics(label->font());
    // Goes by whole code points, so a character outside the 16-bit range is checked once and not
    // as two halves.
    for (const char32_t c : label->text().toUcs4())
        EXPECT_TRUE(metrics.inFontUcs4(c)) << "no glyph for U+" << std::hex << std::uint32_t(c) << " in \""
                                           << label->text().toStdString() << '"';
}

// The sideways distance, in pixels, between the child's centre and the middle of the surrounding
// widget. Perfect centring can still give 1: a child 100 wide at x 110 in a widget 320 wide has
// its centre at 110 + 49 = 159, against 160. That is why callers allow 2.
int centreOffset(const QWidget* child, const QWidget* in) {
    const QPoint centre = child->mapTo(in, child->rect().center());
    return std::abs(centre.x() - in->width() / 2);
}

} // namespace

TEST(AppsViewsGui, DarkTickBoxesKeepAnEdgeAndTheChosenSegmentShows) {
    DarkPalette dark;
    Apps s;
    s.list({app("Editor", s.home)});
    AppsListView list(*s.state);
    list.setAutoLoad(false);
    list.resize(620, 300);
    list.show();
    settleViews();
    const QRect row = list.list()->visualRect(list.model()->index(0));
    // The picture is of the viewport, the widget visualRect refers to, so the row's and the box's
    // positions can be used on it as they are.
    const QImage image = list.list()->viewport()->grab().toImage();
    const QRect box = AppRowDelegate::tickRect(row);
    const int fill = lightness(image.pixel(box.center()));
    // The box is unticked, so its centre shows the fill. The edge is the lightest pixel of the
    // column just inside the box's left side; taking the maximum finds the line even where rounded
    // corners leave the column's ends dark.
    int edge = 0;
    for (int y = box.top(); y <= box.bottom(); ++y)
        edge = std::max(edge, lightness(image.pixel(box.left() + 1, y)));
    EXPECT_GE(edge - fill, 40) << "an unticked box is a dark square without an edge";

    NoActions actions;
    AppsTab tab(*s.state, actions, {}, [](AppState&, QWidget* p) { return new QWidget(p); });
    tab.resize(1000, 700);
    tab.show();
    settleViews();
    const auto buttons = tab.rankPicker()->findChildren<QPushButton*>();
    ASSERT_EQ(buttons.size(), 3);
    ASSERT_TRUE(buttons[0]->isChecked());
    // Samples the button's ground near its left edge, at half height.
    const auto inside = [](QPushButton* b) {
        const QImage shot = b->grab().toImage();
        return QColor(shot.pixel(4, shot.height() / 2));
    };
    const QColor chosen = inside(buttons[0]), other = inside(buttons[1]);
    // Lightness and hue differences are added, so the chosen segment may stand out by either one.
    // For a grey, hue() is -1, which keeps the sum usable when a segment has no colour.
    EXPECT_GE(std::abs(chosen.lightness() - other.lightness()) + std::abs(chosen.hue() - other.hue()), 40)
        << "chosen " << chosen.name().toStdString() << ", other " << other.name().toStdString();
}

// A text copied from a kept drawing brings its ground beside its box: over the
// selection's tint that ground would cut into the tint's rounded end.
TEST(AppsViewsGui, ASelectedRowsTintReachesPastItsFigures) {
    for (const bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        // Filled only for the dark round and destroyed at the end of it, after the state and the
        // list declared below, so the light palette is back for whatever runs next.
        std::optional<DarkPalette> palette;
        if (dark) palette.emplace();
        Apps s;
        const auto listed =
            s.list({app("Editor", s.home)}, {{s.home + "/Applications/Editor.AppImage", 284'000'000}});
        AppsListView list(*s.state);
        list.setAutoLoad(false);
        list.resize(620, 300);
        list.show();
        settleViews();
        list.list()->setCurrentIndex(list.model()->index(0));
        settleViews();
        // The picture below is of the whole list view, not of the inner viewport, so the row's
        // rectangle is moved into that widget's coordinates first.
        const QRect row = list.list()
                              ->visualRect(list.model()->index(0))
                              .translated(list.list()->viewport()->mapTo(&list, QPoint(0, 0)));
        const QImage image = list.grab().toImage();
        // Works out the tint as the solid colour it should end up as: the accent at 14 % over the
        // window background. The 0.14 repeats the strength the selected row is drawn with, so the
        // two have to change together.
        QColor tint = Kit::color(ColorRole::accent, &list);
        tint.setAlphaF(0.14);
        const QColor expected = Kit::solidOver(tint, Kit::color(ColorRole::windowBackground, &list));
        // Between the figures' right edge and the tint's rounded end, along
        // both text lines.
        for (int y = row.top() + 8; y <= row.bottom() - 8; ++y)
            for (int x = row.right() - 11; x <= row.right() - 6; ++x) {
                // Each pixel may differ by 6 over its three channels together, which leaves room
                // for rounding in the blend but not for a patch of untinted ground.
                const QColor c = image.pixelColor(x, y);
                ASSERT_LE(std::abs(c.red() - expected.red()) + std::abs(c.green() - expected.green()) +
                              std::abs(c.blue() - expected.blue()),
                          6)
                    << x - row.left() << "," << y - row.top() << ": " << c.name().toStdString() << " not "
                    << expected.name().toStdString();
            }
    }
}

namespace {

// The orphans view over fields the test sets, asking for no scan of its own.
struct ShownOrphans {
    // The order of these two members matters: the view is built from the state, so the state comes
    // first and is destroyed last. Tests unpack exactly these two with a structured binding, so a
    // further member would break them.
    Apps s;
    OrphansView orphans{*s.state};
    ShownOrphans() {
        orphans.setAutoLoad(false);
        orphans.resize(620, 460);
        orphans.show();
    }
};

} // namespace

TEST(AppsViewsGui, OrphanGroupsShowTheirFiguresAndTickByClickOrSpace) {
    ShownOrphans page;
    auto& [s, orphans] = page;
    const std::string home = s.apps().environment().home;
    // A file of the orphan group, placed under the state's own home so that its row reads from
    // "~". Passing no bytes makes it an unmeasured file.
    const auto leftover = [&](const std::string& rest, std::optional<std::uint64_t> bytes) {
        AppLeftover f;
        f.path = home + "/" + rest;
        f.bundleID = "org.example.Gone";
        f.folder = LibraryFolder::config;
        f.bytes = bytes;
        return f;
    };
    const std::vector<AppLeftover> files = {leftover(".config/org.example.Gone", 2'000'000),
                                            leftover(".cache/org.example.Gone", std::nullopt)};
    s.apps().setOrphans(std::vector<OrphanGroup>{{"org.example.Gone", files}});
    orphans.rebuild();
    settleViews();

    // A plain index, kept through the ticks below. It stays good because ticking changes the rows'
    // data and doesn't reset the model. The group's size is the sum of the measured files, here 2
    // MB, though it counts both as items.
    const QModelIndex group = orphans.model()->index(0, 0);
    EXPECT_EQ(group.data(OrphansModel::pathRole).toString(), "org.example.Gone");
    EXPECT_EQ(group.data(OrphansModel::subtitleRole).toString(), "2 items");
    EXPECT_EQ(group.data(OrphansModel::sizeRole).toString().toStdString(), DiskSize::text(2'000'000));
    EXPECT_EQ(group.data(Qt::AccessibleTextRole).toString().toStdString(),
              "org.example.Gone, 2 items, " + DiskSize::spoken(2'000'000) + ", review first");
    QTreeView* tree = orphans.tree();
    EXPECT_EQ(tree->visualRect(group).height(), OrphanRowDelegate::groupHeight);
    EXPECT_FALSE(tree->isExpanded(group)) << "collapsed at first";

    // The group's box ticks every file; the row reads the model's ticks back.
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {},
                      OrphanRowDelegate::tickRect(tree->visualRect(group)).center());
    settleViews();
    EXPECT_EQ(s.apps().tickedOrphans(), (std::set<std::string>{files[0].path, files[1].path}));
    EXPECT_EQ(group.data(Qt::CheckStateRole).toInt(), Qt::Checked);
    EXPECT_TRUE(group.data(Qt::AccessibleTextRole).toString().endsWith(", ticked"));

    // A file: its path from home, its size or "Not measured"; Space on it unticks it alone.
    tree->expand(group);
    settleViews();
    const QModelIndex unmeasured = orphans.model()->index(1, 0, group);
    EXPECT_EQ(unmeasured.data(Qt::DisplayRole).toString(), "~/.cache/org.example.Gone");
    EXPECT_EQ(unmeasured.data(OrphansModel::sizeRole).toString(), "Not measured");
    EXPECT_EQ(tree->visualRect(unmeasured).height(), OrphanRowDelegate::fileHeight);
    tree->setFocus();
    // Space acts on the current row, so the file is made current first. Without that the key would
    // go to whichever row was current before.
    tree->setCurrentIndex(unmeasured);
    QTest::keyClick(tree, Qt::Key_Space);
    settleViews();
    EXPECT_EQ(s.apps().tickedOrphans(), std::set<std::string>{files[0].path});
    // With one of its two files unticked the group reads as unchecked, not as partly checked. The
    // bar counts the file still ticked and its 2 MB.
    EXPECT_EQ(group.data(Qt::CheckStateRole).toInt(), Qt::Unchecked);
    EXPECT_EQ(orphans.barText()->text().toStdString(), "1 selected, about " + DiskSize::text(2'000'000));
}

// The explanation follows the last group, however few there are; with more
// groups than room the rows scroll, and the footer and the bar stay in sight.
TEST(AppsViewsGui, TheOrphansFooterFollowsTheGroupsAndTheBarStays) {
    ShownOrphans page;
    auto& [s, orphans] = page;
    // Makes n groups of two files each. The second file starts as a copy of the first and gets
    // ".bak" added, so that the two have paths of their own and can be ticked apart.
    const auto groups = [&](int n) {
        std::vector<OrphanGroup> out;
        for (int i = 0; i < n; ++i) {
            AppLeftover f;
            f.bundleID = "org.example.Gone" + std::to_string(i);
            f.path = s.home + "/.config/" + f.bundleID;
            f.bytes = 1000;
            out.push_back({f.bundleID, {f, f}});
            out.back().files[1].path += ".bak";
        }
        return out;
    };
    // Both helpers measure from the top of the whole page, so widgets with different parents can
    // be compared.
    const auto below = [&](const QWidget* w) { return w->mapTo(&orphans, QPoint(0, w->height())).y(); };
    const auto top = [&](const QWidget* w) { return w->mapTo(&orphans, QPoint(0, 0)).y(); };
    s.apps().setTickedOrphans({});
    for (const int n : {1, 40}) {
        s.apps().setOrphans(groups(n));
        s.apps().setTickedOrphans({s.home + "/.config/org.example.Gone0"});
        orphans.rebuild();
        orphans.tree()->expandAll();
        settleViews();
        QTreeView* tree = orphans.tree();
        // The height the tree would need with every group open: one group row and two file rows
        // for each. One group has to fit within the tree, and forty have to exceed it.
        const int rows = n * (OrphanRowDelegate::groupHeight + 2 * OrphanRowDelegate::fileHeight);
        EXPECT_LE(top(orphans.footer()) - below(tree), 8) << n << " groups: the footer follows the tree";
        EXPECT_LE(below(orphans.bottomBar()), orphans.height()) << n;
        EXPECT_TRUE(orphans.bottomBar()->isVisible()) << n;
        if (n == 1) {
            EXPECT_GE(tree->height(), rows) << "every row shows without scrolling";
            EXPECT_EQ(tree->verticalScrollBar()->maximum(), 0);
            EXPECT_GT(top(orphans.bottomBar()) - below(orphans.footer()), 40) << "the room lies below";
        } else {
            EXPECT_LT(tree->height(), rows);
            EXPECT_GT(tree->verticalScrollBar()->maximum(), 0) << "the rows scroll";
        }
    }
}

TEST(AppsViewsGui, OrphansMessageAndWaitingActionsReadAndSitCentred) {
    ShownOrphans page;
    auto& [s, orphans] = page;
    s.apps().setLoadingOrphans(true);
    orphans.rebuild();
    settleViews();
    // By name: Spinner has no meta-object of its own, so findChild<Spinner*> takes any widget.
    const auto* spinner = orphans.message()->findChild<QWidget*>("orphansSpinner");
    ASSERT_NE(spinner, nullptr);
    ASSERT_TRUE(spinner->isVisible());
    EXPECT_LE(centreOffset(spinner, orphans.message()), 2) << "the spinner sits under the text";

    AppLeftover file;
    file.path = s.home + "/.config/org.example.Gone";
    file.bundleID = "org.example.Gone";
    file.bytes = 9'500'000;
    s.apps().setLoadingOrphans(false);
    s.apps().setOrphans(std::vector<OrphanGroup>{{"org.example.Gone", {file}}});
    // The orphans' bar and the inspector show the same message field of the state. It is set again
    // further down because it was cleared in between.
    s.apps().setMessage(std::string(AppsState::tickFilesFirst));
    orphans.rebuild();
    settleViews();
    EXPECT_EQ(orphans.barText()->text().toStdString(), AppsState::tickFilesFirst);
    expectGlyphs(orphans.barText());
    EXPECT_TRUE(orphans.barIcon()->isVisible());
    EXPECT_EQ(orphans.totalLabel()->text().toStdString(), DiskSize::text(9'500'000));
    s.apps().setMessage(std::nullopt);
    settleViews();
    EXPECT_FALSE(orphans.barIcon()->isVisible());

    s.list({app("Editor", s.home)});
    s.apps().setSelectedPath(app("Editor", s.home).path);
    s.apps().setMessage(std::string(AppsState::tickFilesFirst));
    AppInspector inspector(*s.state);
    inspector.resize(360, 640);
    inspector.show();
    inspector.rebuild();
    settleViews();
    EXPECT_TRUE(inspector.messageLine()->isVisible());
    expectGlyphs(inspector.messageLine());

    // Without a listing the list shows its waiting page with the Show Apps button. Automatic
    // loading is turned off before the view is shown, as it would list the apps and leave that
    // page.
    s.apps().setListing(std::nullopt);
    AppsListView list(*s.state);
    list.setAutoLoad(false);
    list.resize(620, 420);
    list.show();
    settleViews();
    const auto* show = list.waiting()->findChild<QPushButton*>("showApps");
    ASSERT_NE(show, nullptr);
    EXPECT_LE(centreOffset(show, list.waiting()), 2) << "Show Apps sits under the text";
}

// Sizes that only reorder the rows move them in place; a new listing of as
// many apps replaces them.
TEST(AppsViewsGui, ListAndGridFollowArrivingSizesAndNewListings) {
    Apps s;
    auto listed = s.list({app("Alpha", s.home), app("Beta", s.home), app("Gamma", s.home)},
                         {{s.home + "/Applications/Alpha.AppImage", 3000}});
    AppsListView view(*s.state);
    view.resize(700, 500);
    view.show();
    InstalledApps grid(*s.state);
    grid.resize(1000, 600);
    grid.show();
    settleViews();
    // Does for the grid's model what rowNames does for the list's, which is of another type.
    const auto gridNames = [&] {
        std::vector<std::string> out;
        for (int row = 0; row < grid.model()->rowCount(); ++row)
            if (const InstalledApp* a = grid.model()->app(grid.model()->index(row))) out.push_back(a->name);
        return out;
    };
    ASSERT_EQ(rowNames(*view.model()), (std::vector<std::string>{"Alpha", "Beta", "Gamma"}));
    s.apps().setSelectedPath(listed[2].path);
    settleViews();
    ASSERT_EQ(view.list()->currentIndex().row(), 2);

    // Gamma gets 9000, more than Alpha's 3000, and moves from the last row to the first, while
    // Beta without a size falls to the end. The listing isn't touched, so the selected app has to
    // be followed from row 2 to row 0.
    s.apps().mutateSizes([&](AppsSizeMap& sizes) { sizes[listed[2].path] = 9000; });
    settleViews();
    EXPECT_EQ(rowNames(*view.model()), (std::vector<std::string>{"Gamma", "Alpha", "Beta"}));
    EXPECT_EQ(view.list()->currentIndex().row(), 0) << "the selection moves with its app";
    EXPECT_TRUE(view.list()->selectionModel()->isRowSelected(0));
    EXPECT_EQ(gridNames(), (std::vector<std::string>{"Gamma", "Alpha", "Beta"}));

    // Three apps again, so a view that compared only the number of rows would keep the old ones.
    s.list({app("Delta", s.home), app("Epsilon", s.home), app("Zeta", s.home)});
    EXPECT_EQ(rowNames(*view.model()), (std::vector<std::string>{"Delta", "Epsilon", "Zeta"}));
    EXPECT_EQ(gridNames(), (std::vector<std::string>{"Delta", "Epsilon", "Zeta"}));
}

// A new listing shows in one paint of each view: the item layout a reset
// asks for is done before the first paint, not after it with a second one.
TEST(AppsViewsGui, ANewListingPaintsTheListAndTheGridOnce) {
    Apps s;
    s.list({app("Alpha", s.home), app("Beta", s.home)});
    AppsListView view(*s.state);
    view.resize(700, 500);
    view.show();
    InstalledApps grid(*s.state);
    grid.resize(1000, 600);
    grid.show();
    // Both views settle without a listing before the recorders go in, so the paints from showing
    // them aren't counted, and the listing that follows is new to both.
    s.apps().setListing(std::nullopt);
    settleViews();
    PaintRecorder rows, tiles;
    // Item views draw their rows in the viewport, so the paint events arrive there and not at the
    // view itself.
    view.list()->viewport()->installEventFilter(&rows);
    grid.grid()->viewport()->installEventFilter(&tiles);
    s.list({app("Delta", s.home), app("Epsilon", s.home), app("Zeta", s.home)},
           {{s.home + "/Applications/Zeta.AppImage", 3000}});
    // Waits until each view has painted at least once; the settling after it gives a second paint
    // the chance to arrive before the counts are compared with 1.
    ASSERT_TRUE(waitUntil(
        [&] {
            QApplication::processEvents();
            return rows.count > 0 && tiles.count > 0;
        },
        std::chrono::seconds(10)));
    settleViews();
    EXPECT_EQ(rows.count, 1);
    EXPECT_EQ(tiles.count, 1);
    EXPECT_EQ(rowNames(*view.model()), (std::vector<std::string>{"Zeta", "Delta", "Epsilon"}));
}

// The grid's header follows the loading state, which no tile shows: the
// tiles are not painted again.
TEST(AppsViewsGui, LoadingRepaintsNoTile) {
    Apps s;
    s.list({app("Alpha", s.home), app("Beta", s.home)});
    InstalledApps grid(*s.state);
    grid.resize(1000, 600);
    grid.show();
    settleViews();
    PaintRecorder tiles;
    grid.grid()->viewport()->installEventFilter(&tiles);
    s.apps().setLoading(true);
    settleViews();
    // The spinner shows that the header did take up the change, so the count of 0 below means the
    // tiles were left alone and not that nothing happened.
    EXPECT_TRUE(grid.spinner()->isVisible());
    EXPECT_EQ(tiles.count, 0);
}
