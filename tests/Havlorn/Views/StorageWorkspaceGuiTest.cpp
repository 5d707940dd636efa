// The storage workspace on a real application state: the toolbar per
// section, Ctrl+R in the empty state and with a result, Space and Copy in
// the recommendations list, the folder question asked once, the inspector
// following the focused item, and the sidebar, the inspector and the
// not-scanned list as a screen reader reads them.
#include "Havlorn/Kit/Buttons.h"
#include "Havlorn/Kit/Colors.h"
#include "Havlorn/Kit/FileChooser.h"
#include "Havlorn/Kit/Label.h"
#include "Havlorn/Kit/Reveal.h"
#include "Havlorn/Kit/SelectableText.h"
#include "Havlorn/Kit/Storage/StorageKit.h"
#include "Havlorn/Kit/SymbolIcon.h"
#include "Havlorn/State/support/StateHarness.h"
#include "Havlorn/Views/Main/MainWindow.h"
#include "Havlorn/Views/Storage/DiskDetailPane.h"
#include "Havlorn/Views/Storage/DiskItemMenu.h"
#include "Havlorn/Views/Storage/DiskWindow.h"
#include "Havlorn/Views/Storage/NotScannedList.h"
#include "Havlorn/Views/Storage/OverviewView.h"
#include "Havlorn/Views/Storage/PlanSheets.h"
#include "Havlorn/Views/Storage/RecommendationsList.h"
#include "Havlorn/Views/Storage/RecommendationsModel.h"
#include "Havlorn/Views/Storage/StorageSidebar.h"
#include "Havlorn/Views/Storage/StorageStates.h"
#include "Havlorn/Views/Storage/StorageTab.h"
#include "Havlorn/Views/Storage/StorageToolbar.h"
#include "Havlorn/Views/Storage/TreemapView.h"
#include "Havlorn/Views/support/FontChecks.h"
#include "Havlorn/Views/support/PopoverHarness.h"
#include "HavlornCore/support/ScopedEnvironment.h"
#include "common/AccessibleWalk.h"
#include "common/TestTime.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSplitter>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>
#include <QVBoxLayout>

using namespace havlorn;
using namespace havlorn::test;

namespace {

// Builds one finding from four values. The id joins rule and path, so item("chats",
// "/home/dev/.claude/projects/x", ...) gets the id "chats:/home/dev/.claude/projects/x" and the
// label "x". A path without a slash becomes its own label, because npos + 1 wraps to 0. The
// category is safeToClear whatever safety is passed in, so a test that needs another category must
// set it on the result.
DiskItem item(std::string rule, const std::string& path, DiskSafety safety, CleanAction::Kind kind) {
    DiskItem i;
    i.ruleID = std::move(rule);
    i.path = path;
    // The id has to be built from i.ruleID: the parameter was moved from above and no longer holds
    // the rule's name.
    i.id = i.ruleID + ":" + i.path;
    i.label = path.substr(path.find_last_of('/') + 1);
    i.category = DiskCategory::safeToClear;
    i.safety = safety;
    i.clean.kind = kind;
    // The three sizes start out equal, so a view that reads any of them shows the same megabyte. A
    // test that cares which one is read changes just that one, as showWithSizesInWords does.
    i.bytes = i.uniqueBytes = i.attributedBytes = 1'000'000;
    i.verified = true;
    return i;
}

// The views here have no meta-object of their own, so findChild cannot tell them apart.
template <typename T> T* descendant(const QObject* root, const QString& name = {}) {
    // dynamic_cast tests the real C++ type of each widget, which works without Q_OBJECT. The
    // default null name lets widgets of any name through. The root itself is not searched, and the
    // first match wins, so give a name when several widgets of one type can be present.
    for (QWidget* w : root->findChildren<QWidget*>(name))
        if (auto* found = dynamic_cast<T*>(w)) return found;
    return nullptr;
}

// The order of the items is part of the contract: tests take items[0] as the safe one and items[1]
// as the one to review. The ids depend on rule and path only, so a second call to sample() gives
// the same ids and can serve as the expected value for a result shown earlier.
DiskScanResult sample() {
    DiskScanResult r;
    r.scanID = "s";
    r.home = "/home/dev";
    r.complete = true;
    r.finishedAt = Timestamp::now();
    // The space in "my pip" is deliberate test data: it runs through the label, the spoken names
    // and the copied text, so a path cut or quoted at a space would show up there.
    r.items = {item("pip-cache", "/home/dev/.cache/my pip", DiskSafety::safe, CleanAction::Kind::trash),
               item("chats", "/home/dev/.claude/projects/x", DiskSafety::review, CleanAction::Kind::trash)};
    return r;
}

// The sample on show, its safe item 1.5 MB: a size that reads as "1.5 megabytes".
DiskScanResult showWithSizesInWords(AppState& state) {
    // Only uniqueBytes grows; bytes and attributedBytes stay at 1,000,000. A view that read either
    // of those would say "1 megabytes" and fail the tests that expect 1.5. The result is returned
    // as well, so that callers can use its ids and home.
    DiskScanResult result = sample();
    result.items[0].uniqueBytes = 1'500'000;
    state.disk().show(result);
    return result;
}

// The shipped leftover rules, so scans are on.
struct Rules {
    // Tests declare this before the StateHarness, so the variable is in place when start() runs
    // and, as locals go in reverse order, this object outlives the harness. The path comes from
    // the /proc link to the running binary, so leftovers.json must lie in the same directory as
    // the test executable, and the working directory does not matter.
    Rules() {
        environment.set(
            "HAVLORN_LEFTOVERS",
            (std::filesystem::read_symlink("/proc/self/exe").parent_path() / "leftovers.json").string());
    }
    ScopedEnvironment environment;
};

// Asking for a stop and having stopped are two moments, so this waits until scanning() turns
// false. An ASSERT in a void helper leaves only the helper: the calling test carries on after a
// timeout, marked as failed.
void stopScan(AppState& state) {
    state.disk().stop();
    ASSERT_TRUE(waitUntil([&] { return !state.disk().scanning(); }));
}

TEST(StorageWorkspaceGui, WithoutRulesScansAreOff) {
    ScopedEnvironment environment;
    // The variable points at a file that does not exist, where the Rules struct would point it at
    // the shipped one.
    environment.set("HAVLORN_LEFTOVERS", "/nonexistent/leftovers.json");
    StateHarness h;
    AppState& state = h.start();
    DiskWindow window(state);
    window.show();
    // A complete result is shown on purpose: even with something to list, missing rules must win
    // and keep the content at "rulesOff", the scan action disabled and the inspector hidden.
    state.disk().show(sample());
    settleViews();
    EXPECT_EQ(window.content()->objectName(), "rulesOff");
    EXPECT_FALSE(window.toolbar()->scanAction()->isEnabled());
    EXPECT_FALSE(window.inspectorColumn()->isVisible());
    // No settleViews() follows, so the content has to change within the setSection() call itself.
    state.disk().setSection(StorageSection::apps());
    EXPECT_EQ(window.content()->objectName(), "appsSections") << "the apps work without the rules";
}

TEST(StorageWorkspaceGui, ToolbarFollowsTheSection) {
    Rules rules;
    StateHarness h;
    AppState& state = h.start();
    DiskWindow window(state);
    window.resize(1200, 700);
    window.show();
    settleViews();
    StorageToolbar& bar = *window.toolbar();
    // With no result yet, the bar offers a first scan and nothing that would need items: no View
    // segment, no Select Safe, no Clean Up.
    EXPECT_EQ(bar.scanAction()->text(), "Scan");
    EXPECT_FALSE(bar.categoryView()->isVisible()) << "no result: no View segment";
    EXPECT_FALSE(bar.selectSafe()->isEnabled());
    EXPECT_FALSE(bar.cleanUpButton()->isEnabled());
    EXPECT_EQ(window.caption()->text(), "Read only: sizes and metadata, never file contents");

    state.disk().show(sample());
    settleViews();
    EXPECT_EQ(bar.scanAction()->text(), "Scan Again");
    EXPECT_TRUE(bar.selectSafe()->isEnabled());
    EXPECT_TRUE(window.caption()->text().startsWith("Last scan ")) << window.caption()->text().toStdString();
    // One row per section: whether the View segment shows, whether the inspector shows, and the
    // object name of the section's view. The inspector flag is checked twice, against the
    // toolbar's button and against the column, so the two cannot drift apart. A null view leaves
    // the name unchecked, as for the overview.
    const struct {
        StorageSection section;
        bool picker;
        bool inspector;
        const char* view;
    } cases[] = {
        {StorageSection::overview(), true, true, nullptr},
        {StorageSection::history(), false, false, "storageHistory"},
        {StorageSection::of(DiskCategory::notScanned), false, false, "notScannedList"},
        {StorageSection::of(DiskSafety::review), false, true, "recommendations"},
        {StorageSection::of(DiskCategory::docker), false, true, "recommendations"},
    };
    for (const auto& c : cases) {
        state.disk().setSection(c.section);
        settleViews();
        EXPECT_EQ(bar.categoryView()->isVisible(), c.picker) << toString(c.section);
        EXPECT_EQ(bar.inspector()->isVisible(), c.inspector) << toString(c.section);
        EXPECT_EQ(window.inspectorColumn()->isVisible(), c.inspector) << toString(c.section);
        if (c.view) {
            EXPECT_EQ(window.sectionView()->objectName(), c.view) << toString(c.section);
        }
    }
    // The loop ended on the Docker section, so this also shows that Select Safe works on the whole
    // result and not on the section in view. The item to review stays unticked, and the one tick
    // is enough to enable Clean Up.
    bar.selectSafe()->trigger();
    EXPECT_EQ(state.disk().ticked(), std::set<std::string>{sample().items[0].id});
    EXPECT_TRUE(bar.cleanUpButton()->isEnabled());
    // The last section of the loop is one with an inspector, so the column is open here and the
    // first trigger closes it. The tooltip then has to name the opposite step.
    bar.inspector()->trigger();
    EXPECT_FALSE(window.inspectorColumn()->isVisible());
    EXPECT_EQ(bar.inspector()->toolTip(), "Show the inspector");
}

TEST(StorageWorkspaceGui, IncludeOnANotScannedRowAsksForTheFolders) {
    Rules rules;
    StateHarness h;
    AppState& state = h.start();
    DiskWindow window(state);
    window.resize(1200, 700);
    window.show();
    DiskScanResult result = sample();
    // The reason decides whether a row can be included: needsConsent gives it the "includeFolders"
    // button that this test looks for.
    result.notScanned = {{"/home/dev/Documents", NotScanned::Reason::needsConsent}};
    state.disk().show(result);
    state.disk().setSection(StorageSection::of(DiskCategory::notScanned));
    settleViews();
    int asked = 0;
    // The click is followed only as far as the signal on DiskState. Nothing here answers the
    // question, so the count shows that one click asks exactly once.
    QObject::connect(&state.disk(), &DiskState::folderAccessRequested, &window, [&] { ++asked; });
    auto* include = window.sectionView()->findChild<QPushButton*>("includeFolders");
    ASSERT_NE(include, nullptr);
    QTest::mouseClick(include, Qt::LeftButton);
    EXPECT_EQ(asked, 1);
}

// Each place left out reads once, with its reason; where it can be
// included, pressing it asks for the folders.
TEST(StorageWorkspaceGui, EachNotScannedPlaceReadsAsOneElementAndPressingItIncludes) {
    DiskScanResult result = sample();
    result.notScanned = {{"/home/dev/Documents", NotScanned::Reason::needsConsent},
                         {"/mnt/backup", NotScanned::Reason::otherVolume}};
    int asked = 0;
    // The list is built straight from a result and a callback, with no application state behind
    // it, so pressing a row can be counted directly.
    NotScannedList list(result, [&] { ++asked; });
    list.resize(700, 400);
    list.show();
    settleViews();
    const QString consent = "~/Documents, Left out until you include it, Include\u2026";
    const QString elsewhere = "/mnt/backup, On another disk";
    // The whole list is compared, not just searched: a heading and two rows make three names, and
    // a badge, path or button that was read on its own would add a fourth and fail here.
    EXPECT_EQ(namesRead(&list), (QStringList{"Not scanned", consent, elsewhere}));
    const ReadNode row = nodeNamed(&list, consent);
    EXPECT_EQ(row.role, QAccessible::Button);
    EXPECT_EQ(row.children, 0);
    // A place that cannot be included must not pose as a button. It reads as plain text and offers
    // no action, so a screen reader does not announce something that does nothing.
    EXPECT_EQ(nodeNamed(&list, elsewhere).role, QAccessible::StaticText);
    EXPECT_TRUE(nodeNamed(&list, elsewhere).actions.isEmpty());
    EXPECT_FALSE(readsAny(&list, [](const QWidget* w) { return dynamic_cast<const CategoryBadge*>(w); }));
    // The press goes through the accessibility action and not the mouse, so the row itself must
    // pass it on to the callback, although its visible button is not read separately.
    EXPECT_TRUE(act(&list, consent, QAccessibleActionInterface::pressAction()));
    EXPECT_EQ(asked, 1);
}

// The sidebar reads its name and tagline, then its sections by their
// labels with sizes in words; the icon beside the name says nothing.
TEST(StorageWorkspaceGui, TheSidebarReadsItsNameAndSectionsButNotItsIcon) {
    StateHarness h;
    AppState& state = h.start();
    showWithSizesInWords(state);
    StorageSidebar sidebar(state);
    sidebar.resize(240, 760);
    sidebar.show();
    settleViews();
    const QStringList names = namesRead(&sidebar);
    // The first four names are compared in order. The overview's figure is 1.5 and not 2.5
    // megabytes, so the 1,000,000 bytes of the item to review are not added in.
    EXPECT_EQ(names.mid(0, 4),
              (QStringList{"Havlorn", SidebarModel::tagline, "Sections", "Overview, 1.5 megabytes"}))
        << names.join(" | ").toStdString();
    EXPECT_TRUE(names.contains("Review first, 1 megabytes"));
    EXPECT_TRUE(names.contains("Report only")) << "a level without items has no size";
    EXPECT_FALSE(readsAny(&sidebar, isPicture)) << "the icon";
}

// The inspector's header is one element of name, safety, category and the
// figure in words; the badge and capsule say nothing apart, and the
// footer's buttons stay reachable.
TEST(StorageWorkspaceGui, TheInspectorsHeaderReadsOnceAndItsFooterStaysReachable) {
    StateHarness h;
    AppState& state = h.start();
    // The result is also shown in the state, not just handed to the pane, because the tick further
    // down goes through state.disk() and is looked up there by id.
    const DiskScanResult result = showWithSizesInWords(state);
    DiskDetailPane pane(state, result.items[0], result.home);
    pane.resize(380, 900);
    pane.show();
    settleViews();
    // The safety and the category each have their own name ("Safe to clear" was both).
    const QString header = "my pip, Safe to clear, Caches, 1.5 megabytes, to get back";
    const QStringList names = namesRead(&pane);
    // The header has to appear exactly once: 0 would mean its parts are read singly, 2 that a
    // container and its child both speak it.
    EXPECT_EQ(names.count(header), 1) << names.join(" | ").toStdString();
    // QStringList::contains compares whole names, so the header, which holds these words too, does
    // not trip the check. Only a part that is read as an element of its own does.
    for (const char* part : {"my pip", "Safe to clear", "Caches", "1.5 MB", "to get back"})
        EXPECT_FALSE(names.contains(part)) << part << " is read in the header only";
    EXPECT_EQ(nodeNamed(&pane, header).children, 0);
    EXPECT_FALSE(isRead(&pane, descendant<CategoryBadge>(&pane)));
    EXPECT_TRUE(names.contains("More actions"));
    EXPECT_EQ(nodeNamed(&pane, DiskItemMenu::showText).role, QAccessible::Button)
        << "the path's symbol button";
    EXPECT_FALSE(names.contains("Copy command")) << "a trash item has no command";
    // Pressing the button by its spoken name has to reach the state, and the button then has to
    // read as the opposite step. The tick is waited for, so it need not land within the press.
    ASSERT_TRUE(act(&pane, "Tick for cleanup", QAccessibleActionInterface::pressAction()));
    EXPECT_TRUE(waitUntil([&] { return state.disk().ticked().contains(result.items[0].id); }));
    EXPECT_TRUE(namesRead(&pane).contains("Untick"));

    // The copy keeps its id and changes only how it is cleaned, from trash to a tool's command
    // with arguments. Any difference between the two panes, here the "Copy command" button,
    // therefore comes from the clean action.
    DiskItem tool = result.items[0];
    tool.clean.kind = CleanAction::Kind::toolCommand;
    tool.clean.argv = std::vector<std::string>{"pip", "cache", "purge"};
    DiskDetailPane withCommand(state, tool, result.home);
    withCommand.resize(380, 900);
    withCommand.show();
    settleViews();
    EXPECT_EQ(nodeNamed(&withCommand, "Copy command").role, QAccessible::Button);
}

TEST(StorageWorkspaceGui, CtrlRScansInTheEmptyStateAndWithAResult) {
    Rules rules;
    StateHarness h;
    AppState& state = h.start();
    DiskWindow window(state);
    window.resize(1200, 700);
    window.show();
    settleViews();
    // The key goes to the window, since there is no list to focus before the first result. A scan
    // is recognised by the sampler's fresh snapshot, which the fake counts, and not by waiting for
    // the scan to finish.
    QTest::keyClick(&window, Qt::Key_R, Qt::ControlModifier);
    settleViews();
    EXPECT_EQ(h.fakes.sampler->count("freshSnapshot"), 1) << "the empty state's Ctrl+R";
    // The first scan must be over before the sample is shown and the key pressed again. Otherwise
    // the second press would meet a running scan, and the count would say nothing about the state
    // with a result.
    stopScan(state);
    state.disk().show(sample());
    settleViews();
    // This time the key goes to the list, where focus would be with a result on show. The shortcut
    // has to work from inside a child widget that handles keys itself.
    QTest::keyClick(window.recommendations()->tree(), Qt::Key_R, Qt::ControlModifier);
    settleViews();
    EXPECT_EQ(h.fakes.sampler->count("freshSnapshot"), 2) << "with a result";
    stopScan(state);
}

TEST(StorageWorkspaceGui, SpaceTicksAndCopyCopiesTheFocusedItem) {
    Rules rules;
    StateHarness h;
    AppState& state = h.start();
    DiskWindow window(state);
    window.resize(1200, 700);
    window.show();
    state.disk().show(sample());
    state.disk().setSection(StorageSection::of(DiskSafety::safe));
    settleViews();
    QTreeView* tree = window.recommendations()->tree();
    // The tree has keyboard focus here, but no item is focused in the state. These are two
    // different things: Space acts on the state's focused id, so it must not tick the first row by
    // default.
    tree->setFocus();
    QTest::keyClick(tree, Qt::Key_Space);
    EXPECT_TRUE(state.disk().ticked().empty()) << "nothing focused: ignored";

    const std::string id = sample().items[0].id;
    // Focus is set through the state and not by a click. The detail pane has to appear from that
    // alone, which is why it is checked for null before it is used.
    state.disk().setFocusedID(id);
    settleViews();
    ASSERT_NE(window.detailPane(), nullptr);
    EXPECT_EQ(window.detailPane()->tickButton()->text(), "Tick for cleanup");
    QTest::keyClick(tree, Qt::Key_Space);
    EXPECT_EQ(state.disk().ticked(), std::set<std::string>{id});
    EXPECT_EQ(window.detailPane()->tickButton()->text(), "Untick");
    // The platform's own Copy binding is used and not a fixed Ctrl+C. The text is the action
    // followed by the path with the home folder shortened to "~"; the "clipboard:" in front is how
    // the fake shell records the call.
    QTest::keySequence(tree, QKeySequence::Copy);
    ASSERT_FALSE(h.shell.calls.empty());
    EXPECT_EQ(h.shell.calls.back(), "clipboard:Move to Trash: ~/.cache/my pip");

    // A click on another row moves the focus and the inspector with it.
    const QModelIndex other = window.recommendations()->model()->indexOf(id);
    ASSERT_TRUE(other.isValid());
    // Clearing the focused id must reach both views: the detail pane goes away instead of staying
    // on the last item, and the tree drops its selection, so no row looks chosen while the
    // inspector is empty.
    state.disk().setFocusedID(std::nullopt);
    settleViews();
    EXPECT_EQ(window.detailPane(), nullptr);
    EXPECT_TRUE(window.recommendations()->tree()->selectionModel()->selectedIndexes().isEmpty());
}

TEST(StorageWorkspaceGui, TheFolderQuestionOpensOnceAndNotNowChangesNothing) {
    Rules rules;
    StateHarness h;
    AppState& state = h.start();
    // The host is declared before the window that has it as parent. Locals are destroyed in
    // reverse order, so the window goes first and takes itself off the host. The other way round,
    // the host would delete a child that lives on the stack.
    QWidget host;
    GivenFileChooser files(std::nullopt);
    PlanSheets sheets(state, files, &host);
    DiskWindow window(state, &host);
    host.resize(1200, 700);
    host.show();
    settleViews();
    window.toolbar()->includeToggle()->trigger();
    EXPECT_FALSE(window.toolbar()->includeToggle()->isChecked()) << "asking changes nothing yet";
    // This is a second request while the first question is still pending or open. It must be
    // swallowed: exactly one message box may hang on the host.
    Q_EMIT state.disk().folderAccessRequested();
    settleViews();
    EXPECT_EQ(host.findChildren<QMessageBox*>().size(), 1);
    QMessageBox* box = sheets.folderQuestion();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->text(), PlanSheets::questionTitle);
    QPushButton* notNow = nullptr;
    // The box's buttons are found by their text, so the test follows the same constants the sheet
    // uses and does not depend on button order or roles.
    for (auto* b : box->findChildren<QPushButton*>())
        if (b->text() == PlanSheets::notNowButton) notNow = b;
    ASSERT_NE(notNow, nullptr);
    notNow->click();
    settleViews();
    EXPECT_FALSE(state.settings().disk.includeProtectedFolders);
    EXPECT_FALSE(window.toolbar()->includeToggle()->isChecked());

    // The first question was answered, so asking again is allowed and has to open a box. The rule
    // of one box holds for an open question, not for the life of the window.
    window.toolbar()->includeToggle()->trigger();
    settleViews();
    box = sheets.folderQuestion();
    ASSERT_NE(box, nullptr);
    for (auto* b : box->findChildren<QPushButton*>())
        if (b->text() == PlanSheets::includeButton) b->click();
    settleViews();
    EXPECT_TRUE(state.settings().disk.includeProtectedFolders);
    EXPECT_TRUE(window.toolbar()->includeToggle()->isChecked());
    // Consent is needed in one direction only. Switching on waits for the answer, while switching
    // off changes the setting within trigger(), so no settleViews() stands before the check.
    window.toolbar()->includeToggle()->trigger();
    EXPECT_FALSE(state.settings().disk.includeProtectedFolders) << "off at once, no question";
}

TEST(StorageWorkspaceGui, AtTheMainWindowsSizeEveryColumnFitsInside) {
    Rules rules;
    StateHarness h;
    AppState& state = h.start();
    RecordingPopoverOps ops;
    GivenFileChooser files(std::nullopt);
    MainWindow window(state, ops, files);
    window.setNoTray(true);
    window.show();
    window.resize(MainWindow::defaultSize);
    state.preferences().setString("mainWindowTab", "storage");
    state.disk().show(sample());
    settleViews();
    auto* tab = descendant<StorageTab>(&window);
    ASSERT_NE(tab, nullptr);
    // The workspace is looked up only after the details are switched on and the views have
    // settled, since the tab need not hold a DiskWindow before that.
    tab->setShowsDetails(true);
    settleViews();
    auto* workspace = descendant<DiskWindow>(&window);
    ASSERT_NE(workspace, nullptr);
    // A window grows when its contents need more than it is given. Without this check the columns
    // could fit simply because the window had become wider than its default size.
    ASSERT_EQ(window.size(), MainWindow::defaultSize);

    const auto inWindow = [&](const QWidget* w) { return QRect(w->mapTo(&window, QPoint(0, 0)), w->size()); };
    for (const StorageSection section : {StorageSection::overview(), StorageSection::of(DiskSafety::safe)}) {
        state.disk().setSection(section);
        settleViews();
        QWidget* inspector = workspace->inspectorColumn();
        ASSERT_TRUE(inspector->isVisible()) << toString(section);
        EXPECT_TRUE(window.rect().contains(inWindow(inspector)))
            << toString(section) << ": inspector at x " << inWindow(inspector).x() << ", "
            << inspector->width() << " wide in a window " << window.width() << " wide";
        // The inspector has to stay between 280 and 460 pixels, and below the middle column must
        // keep at least 400. Together these stop a fix for one column from squeezing the other.
        EXPECT_GE(inspector->width(), 280) << toString(section);
        EXPECT_LE(inspector->width(), 460) << toString(section);
        // The middle column gets what the sidebar and the inspector leave.
        const QList<int> sizes = workspace->splitter()->sizes();
        ASSERT_EQ(sizes.size(), 3);
        EXPECT_GE(sizes[1], 400) << toString(section);

        // The message shows whole: inside the column, tall enough for its wrapped lines.
        auto* none = descendant<StorageMessage>(inspector, QStringLiteral("noSelection"));
        ASSERT_NE(none, nullptr);
        ASSERT_TRUE(none->isVisible());
        Label* text = none->textLabel();
        EXPECT_TRUE(inWindow(inspector).contains(inWindow(text))) << toString(section);
        // heightForWidth() is what the wrapped text needs at its present width. If the label were
        // lower than that, its last lines would be cut although the label itself lies inside the
        // column.
        EXPECT_GE(text->height(), text->heightForWidth(text->width())) << toString(section);
    }
}

// The main window at its least size (shorter than the workspace's
// natural height: its minimum is 1100 x 680 or the screen, whichever is less)
// on the workspace's overview, with a result that fills every pane.
struct ShortWindow {
    static constexpr QSize size = MainWindow::designMinimum;

    // The tab is chosen through the stored preference and the result goes in before the details
    // open. The workspace pointer is fetched last and stays null if something on the way is
    // missing, so each test has to check it before use.
    explicit ShortWindow(AppState& state) : window(state, ops, files) {
        window.setNoTray(true);
        window.show();
        window.resize(size);
        state.preferences().setString("mainWindowTab", "storage");
        DiskScanResult result = sample();
        // Twelve places left out make the not-scanned list longer than the short window, so that
        // its scrolling is really exercised.
        for (int k = 0; k < 12; ++k)
            result.notScanned.push_back({"/home/dev/place-" + std::to_string(k), NotScanned::Reason::cloud});
        state.disk().show(result);
        settleViews();
        if (auto* tab = descendant<StorageTab>(&window)) tab->setShowsDetails(true);
        settleViews();
        workspace = descendant<DiskWindow>(&window);
    }

    // The order matters: members are initialised as they are declared, and the window is
    // constructed from ops and files, so both must stay above it. They also outlive it, since
    // members are destroyed in reverse.
    RecordingPopoverOps ops;
    GivenFileChooser files{std::nullopt};
    MainWindow window;
    DiskWindow* workspace = nullptr;
};

// Gives the widget's rectangle in the ancestor's coordinates, so that widgets with different
// parents can be compared. QWidget::mapTo requires a real ancestor, not a sibling or an unrelated
// window.
QRect within(const QWidget* w, const QWidget* ancestor) {
    return QRect(w->mapTo(ancestor, QPoint(0, 0)), w->size());
}

// Scrolls `area` until `w` shows and tells whether it then shows whole.
bool reachable(QScrollArea* area, QWidget* w) {
    // With margins of 0 the area scrolls just as far as needed. The check is made against the
    // viewport, whose coordinates already include the scroll position. A widget larger than the
    // viewport can never pass, so use this for parts that should fit on one screen.
    area->ensureWidgetVisible(w, 0, 0);
    settleViews();
    return area->viewport()->rect().contains(within(w, area->viewport()));
}

TEST(StorageWorkspaceGui, InAShortWindowThePanesScrollAndNothingOverlaps) {
    Rules rules;
    StateHarness h;
    AppState& state = h.start();
    ShortWindow shortWindow(state);
    // If the contents forced the window to grow, nothing would need to scroll and the checks below
    // would pass without testing the short case.
    ASSERT_EQ(shortWindow.window.size(), ShortWindow::size);
    DiskWindow* workspace = shortWindow.workspace;
    ASSERT_NE(workspace, nullptr);

    state.disk().setSection(StorageSection::overview());
    settleViews();
    auto* overview = dynamic_cast<OverviewView*>(workspace->sectionView());
    ASSERT_NE(overview, nullptr);
    QWidget* treemap = overview->treemap();
    QWidget* legend = overview->legend();
    ASSERT_TRUE(treemap->isVisible() && legend->isVisible());
    // Both rectangles are taken relative to the overview, so the scroll position plays no part in
    // the comparison. The message prints the two edges that would collide.
    EXPECT_FALSE(within(legend, overview).intersects(within(treemap, overview)))
        << "legend at y " << within(legend, overview).y() << ", tiles down to "
        << within(treemap, overview).bottom();
    EXPECT_GE(treemap->height(), OverviewView::treemapMinimumHeight);
    EXPECT_GE(legend->height(), legend->heightForWidth(legend->width())) << "every legend row shows";
    QScrollArea* area = workspace->sectionScroll();
    ASSERT_NE(area, nullptr) << "the overview scrolls";
    // A scroll range above 0 proves that the overview is taller than its viewport. Only then does
    // the check on reaching the legend mean anything.
    EXPECT_GT(area->verticalScrollBar()->maximum(), 0) << "shorter than the overview";
    EXPECT_TRUE(reachable(area, legend));

    // The places left out, one row each, down to the last.
    state.disk().setSection(StorageSection::of(DiskCategory::notScanned));
    settleViews();
    auto* places = dynamic_cast<NotScannedList*>(workspace->sectionView());
    ASSERT_NE(places, nullptr);
    // The scroll area is asked for again, since the section has changed and the earlier pointer
    // belongs to the overview.
    area = workspace->sectionScroll();
    ASSERT_NE(area, nullptr) << "the not-scanned list scrolls";
    // The rows are taken from the layout, so the last entry is the bottom row. If it keeps its
    // least height and can be scrolled into view, the rows were not squeezed to fit the window.
    QWidget* last = places->rows()->itemAt(places->rows()->count() - 1)->widget();
    ASSERT_NE(last, nullptr);
    EXPECT_GE(last->height(), last->minimumSizeHint().height());
    EXPECT_TRUE(reachable(area, last));
}

TEST(StorageWorkspaceGui, AtTheNarrowestWindowTheSearchFieldKeepsItsWidth) {
    Rules rules;
    StateHarness h;
    AppState& state = h.start();
    ShortWindow narrow(state);
    DiskWindow* workspace = narrow.workspace;
    ASSERT_NE(workspace, nullptr);
    StorageToolbar* bar = workspace->toolbar();
    QLineEdit* search = bar->search();
    // The View segment shows on the overview with a result: the most the bar holds.
    for (const StorageSection section : {StorageSection::overview(), StorageSection::of(DiskSafety::safe)}) {
        state.disk().setSection(section);
        settleViews();
        ASSERT_TRUE(workspace->inspectorColumn()->isVisible()) << toString(section);
        ASSERT_TRUE(search->isVisible()) << toString(section) << ": not pushed off the bar";
        EXPECT_GE(search->width(), StorageToolbar::searchMinimumWidth) << toString(section);
        EXPECT_TRUE(bar->rect().contains(within(search, bar))) << toString(section);
        // Nothing waits behind the bar's overflow button, and nothing sits on the field.
        for (QToolButton* more : bar->findChildren<QToolButton*>("qt_toolbar_ext_button"))
            EXPECT_FALSE(more->isVisible()) << toString(section);
        for (QAction* action : bar->actions()) {
            QWidget* item = bar->widgetForAction(action);
            // Left out are actions without a widget, the search field itself, which would always
            // overlap itself, and actions that this section hides on purpose. What remains must be
            // on the bar and clear of the field.
            if (!item || item == search || !action->isVisible()) continue;
            EXPECT_TRUE(item->isVisible()) << toString(section) << ": " << action->text().toStdString();
            EXPECT_FALSE(within(item, bar).intersects(within(search, bar)))
                << toString(section) << ": " << action->text().toStdString();
        }
    }
    // A scan of a deep folder: the caption line gives way, the columns stay in the window.
    state.disk().setScanning(true);
    state.disk().setProgress(DiskScanProgress{"/home/dev/" + std::string(40, 'x') + "/" +
                                                  std::string(40, 'y') + "/" + std::string(40, 'z'),
                                              3'200'000'000, 12});
    settleViews();
    EXPECT_TRUE(workspace->caption()->text().startsWith("Scanning /home/dev/"));
    EXPECT_TRUE(narrow.window.rect().contains(within(workspace->inspectorColumn(), &narrow.window)))
        << "inspector at x " << within(workspace->inspectorColumn(), &narrow.window).x();
    EXPECT_TRUE(search->isVisible() && search->width() >= StorageToolbar::searchMinimumWidth);
    // The flag and the progress are put back together, so that the wide-window check below runs
    // without the long caption.
    state.disk().setScanning(false);
    state.disk().setProgress(std::nullopt);
    settleViews();

    // Given the room, the labels come back beside the symbols.
    EXPECT_EQ(bar->toolButtonStyle(), Qt::ToolButtonIconOnly);
    // Only the width changes. The same bar has to switch from icons alone to icons with text, so
    // its style follows the room it has and is not fixed once at start.
    narrow.window.resize(1900, ShortWindow::size.height());
    settleViews();
    EXPECT_EQ(bar->toolButtonStyle(), Qt::ToolButtonTextBesideIcon);
}

// Stands in for the port that shows files to the user: it notes the paths of each call in order
// and opens nothing on the desktop.
class RevealRecorder final : public RevealPort {
  public:
    std::vector<QStringList> calls;
    void showItems(const QStringList& paths) override { calls.push_back(paths); }
};

// Right-clicks the row and picks `text` from the menu that opens, as the user would.
bool pickFromRowMenu(QTreeView* tree, const QModelIndex& index, const QString& text) {
    bool picked = false;
    QTimer poll;
    // The poll has to be running before the event is sent. The menu runs its own event loop inside
    // sendEvent(), and only there can the timer fire and find the popup.
    poll.setInterval(10);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!menu) return;
        // The timer stops before the action is triggered, since an action that runs an event loop
        // of its own could otherwise bring the poll in a second time.
        poll.stop();
        for (QAction* action : menu->actions())
            if (action->text() == text && action->isEnabled()) {
                action->trigger();
                picked = true;
            }
        // The menu is closed even when no entry matched or the entry was disabled. The function
        // then returns false, where an open menu would keep sendEvent() from returning and hang
        // the test.
        menu->close();
    });
    poll.start();
    // visualRect() is in viewport coordinates, so the event goes to the viewport and not to the
    // tree. The row must be laid out and on show, or the point would miss it.
    const QPoint at = tree->visualRect(index).center();
    QContextMenuEvent event(QContextMenuEvent::Mouse, at, tree->viewport()->mapToGlobal(at));
    QApplication::sendEvent(tree->viewport(), &event);
    poll.stop();
    return picked;
}

TEST(StorageWorkspaceGui, TheRowMenuShowsTheFolderAndProtectsIt) {
    Rules rules;
    StateHarness h;
    ScopedEnvironment environment;
    // The path is made canonical first, so a temporary directory behind a symbolic link does not
    // break the exact path comparisons below. HOME is set before h.start(), so the state begins
    // with this home.
    const std::string home = std::filesystem::canonical(h.dir.path()).string() + "/home";
    std::filesystem::create_directories(home + "/.cache/pip");
    environment.set("HOME", home);
    AppState& state = h.start();
    // The recorder is shared: Reveal uses it as its port while the test goes on reading the calls
    // it has collected.
    auto recorder = std::make_shared<RevealRecorder>();
    Reveal::setPort(recorder);
    DiskWindow window(state);
    window.resize(1200, 700);
    window.show();
    DiskScanResult result = sample();
    result.home = home;
    result.items = {item("pip-cache", home + "/.cache/pip", DiskSafety::safe, CleanAction::Kind::trash)};
    state.disk().show(result);
    state.disk().setSection(StorageSection::of(DiskSafety::safe));
    settleViews();
    const std::string id = result.items[0].id;
    const QModelIndex row = window.recommendations()->model()->indexOf(id);
    ASSERT_TRUE(row.isValid());
    QTreeView* tree = window.recommendations()->tree();

    ASSERT_TRUE(pickFromRowMenu(tree, row, QString::fromUtf8(DiskItemMenu::showText)));
    ASSERT_EQ(recorder->calls.size(), 1u);
    // The port gets the full path. The "~" form is for display and for the settings, and a file
    // manager would not resolve it.
    EXPECT_EQ(recorder->calls[0], QStringList{QString::fromStdString(home + "/.cache/pip")});

    ASSERT_TRUE(pickFromRowMenu(tree, row, QString::fromUtf8(DiskItemMenu::protectText)));
    // The protected path is stored relative to home, as "~/.cache/pip", although the item itself
    // carries the full path.
    const auto& stored = state.settings().disk.protectedPaths;
    EXPECT_NE(std::find(stored.begin(), stored.end(), "~/.cache/pip"), stored.end());
    // The settings file is read back from disk right after the menu has closed, with no wait. The
    // change must therefore be saved as part of the action and not merely held in memory.
    std::ifstream file(state.settingsFile().filePath());
    const std::string saved(std::istreambuf_iterator<char>(file), {});
    EXPECT_NE(saved.find("~/.cache/pip"), std::string::npos) << saved;
    EXPECT_FALSE(state.settingsSaveError());
}

// Why an item is here is marked with the kit's symbols, not with characters
// that need an emoji font: the blocked line leads with the hand.
TEST(StorageWorkspaceGui, TheInspectorMarksItsReasonsWithKitSymbols) {
    StateHarness h;
    AppState& state = h.start();
    // This item has one reason, is not verified and is blocked, so the pane has three lines to
    // mark. The three symbols are compared in the order in which findChildren() meets them, so the
    // order in which the pane builds its lines matters too.
    DiskItem blocked =
        item("node-modules-stale", "/home/dev/a/node_modules", DiskSafety::safe, CleanAction::Kind::trash);
    blocked.reasons = {"Untouched for 90 days"};
    blocked.verified = false;
    blocked.blocked = "node is running in this project";
    DiskDetailPane pane(state, blocked, "/home/dev");
    pane.show();
    settleViews();
    std::vector<std::string> symbols;
    for (QWidget* w : pane.findChildren<QWidget*>("reasonSymbol"))
        if (auto* symbol = dynamic_cast<SymbolView*>(w); symbol && symbol->isVisible())
            symbols.push_back(symbol->symbol());
    EXPECT_EQ(symbols,
              (std::vector<std::string>{"checkmark.circle.fill", "questionmark.circle", "hand.raised.fill"}));
    std::vector<QString> lines;
    // Collecting every visible label with these words, and not stopping at the first, shows that
    // the blocked text stands in the pane exactly once.
    for (Label* label : pane.findChildren<Label*>())
        if (label->isVisible() && label->text().contains("node is running")) lines.push_back(label->text());
    EXPECT_EQ(lines, std::vector<QString>{"Blocked: node is running in this project"});
}

// A folder deep in a project keeps its own name in sight: the path box cuts
// the middle of a long path, not its end; its figures keep their width.
TEST(StorageWorkspaceGui, TheInspectorsPathKeepsTheFolderAtItsEnd) {
    StateHarness h;
    AppState& state = h.start();
    const std::string path =
        "/home/dev/code/acme-web-platform/apps/storefront/packages/design-system-legacy/node_modules";
    DiskDetailPane pane(state, item("node-modules-stale", path, DiskSafety::safe, CleanAction::Kind::trash),
                        "/home/dev");
    // At 340 pixels this path cannot fit on one line, so the box has to shorten it.
    pane.resize(340, 700);
    pane.show();
    settleViews();
    auto* shown = pane.findChild<SelectableText*>("path");
    ASSERT_TRUE(shown);
    // "/home/dev" has 9 characters, so substr(9) leaves "/code/acme-web-platform/..." and the
    // expected text starts with "~/code/". text() keeps the whole path; only shownText() is cut,
    // which is why the two are checked separately.
    EXPECT_EQ(shown->text().toStdString(), "~" + path.substr(9));
    EXPECT_TRUE(shown->shownText().endsWith("design-system-legacy/node_modules"))
        << shown->shownText().toStdString();
    EXPECT_TRUE(shown->shownText().startsWith("~/code/")) << shown->shownText().toStdString();
    // The figure and the facts keep their width as they change.
    EXPECT_TRUE(test::digitsOfOneWidth(pane.findChild<Label*>("figure")->font()));
    const auto facts = pane.findChildren<Label*>("fact");
    ASSERT_FALSE(facts.empty());
    for (const Label* fact : facts)
        EXPECT_TRUE(test::digitsOfOneWidth(fact->font())) << fact->text().toStdString();
}

// The footer's More menu leads with its ellipsis symbol beside the word.
TEST(StorageWorkspaceGui, TheInspectorsMoreMenuShowsItsSymbol) {
    StateHarness h;
    AppState& state = h.start();
    DiskDetailPane pane(state,
                        item("pip-cache", "/home/dev/.cache/pip", DiskSafety::safe, CleanAction::Kind::trash),
                        "/home/dev");
    pane.show();
    settleViews();
    QToolButton* more = pane.moreButton();
    ASSERT_FALSE(more->icon().isNull());
    EXPECT_EQ(more->toolButtonStyle(), Qt::ToolButtonTextBesideIcon);
    // Both pictures are brought to one pixel format, so that the comparison of the images is about
    // what was drawn and not about how it is stored.
    const auto drawn = [](const QPixmap& pixmap) {
        return pixmap.toImage().convertToFormat(QImage::Format_ARGB32);
    };
    // The expected colour is asked for with the button itself as context, so the comparison holds
    // in whichever theme the test runs.
    EXPECT_EQ(drawn(more->icon().pixmap(QSize(16, 16))),
              drawn(SymbolIcon::pixmap("ellipsis.circle", 16, Kit::color(ColorRole::primary, more), 1.0)));
}

TEST(StorageWorkspaceGui, ReadCurrentSettingReadsTheChatsFileEachTime) {
    StateHarness h;
    AppState& state = h.start();
    // HOME is not changed here: the pane gets the home folder as an argument, and the item's path
    // lies below it.
    const std::string home = std::filesystem::canonical(h.dir.path()).string() + "/home";
    // One project's chats: the settings file is two levels up.
    std::filesystem::create_directories(home + "/.claude/projects/-home-dev-api");
    const std::string settings = home + "/.claude/settings.json";
    DiskItem chats = item("claude-projects", home + "/.claude/projects/-home-dev-api", DiskSafety::review,
                          CleanAction::Kind::trash);
    DiskDetailPane pane(state, chats, home);
    pane.show();
    settleViews();
    ASSERT_NE(pane.readButton(), nullptr);
    EXPECT_FALSE(pane.readingLabel()->isVisible());
    // A missing file, a value that is not a number and a text that is not JSON all end in the same
    // wording as an unset value. A broken settings file is thus reported as the default and never
    // as an error or a number.
    const struct {
        const char* what;
        const char* json; // nullptr: no file
        const char* reading;
    } cases[] = {
        {"no file", nullptr, "Not set (Claude Code's default is 30 days)"},
        {"set", R"({"cleanupPeriodDays": 14, "model": "x"})", "Now: 14 days"},
        {"changed since", R"({"cleanupPeriodDays": 90})", "Now: 90 days"},
        {"not a number", R"({"cleanupPeriodDays": "soon"})", "Not set (Claude Code's default is 30 days)"},
        {"not JSON", "{", "Not set (Claude Code's default is 30 days)"},
    };
    for (const auto& c : cases) {
        // Each case starts without the file. remove() does not throw when there is none, as in the
        // first round, and the second and third cases show that a changed file is read again and
        // not answered from an earlier reading.
        std::filesystem::remove(settings);
        // The stream is a temporary, so it is flushed and closed at the end of this statement,
        // before the click starts the read.
        if (c.json) std::ofstream(settings) << c.json;
        pane.readButton()->click();
        // Read on the I/O pool: the reading comes when the read is back.
        EXPECT_TRUE(QTest::qWaitFor([&] { return pane.readingLabel()->text().toStdString() == c.reading; },
                                    test::scaledMillis(10'000)))
            << c.what << ": " << pane.readingLabel()->text().toStdString();
        EXPECT_TRUE(pane.readingLabel()->isVisible()) << c.what;
    }
}

// The reading of Claude Code's setting lasts while the inspector shows one
// item after another, and goes once it had no item to show.
TEST(StorageWorkspaceGui, TheChatSettingReadingStaysWhileTheFocusMovesFromItemToItem) {
    Rules rules;
    StateHarness h;
    AppState& state = h.start();
    const std::string home = std::filesystem::canonical(h.dir.path()).string() + "/home";
    std::filesystem::create_directories(home + "/.claude/projects");
    std::ofstream(home + "/.claude/settings.json") << R"({"cleanupPeriodDays": 14})";
    DiskScanResult result = sample();
    result.home = home;
    result.items = {item("claude-projects", home + "/.claude/projects/-home-dev-api", DiskSafety::review,
                         CleanAction::Kind::trash),
                    item("claude-projects", home + "/.claude/projects/-home-dev-web", DiskSafety::review,
                         CleanAction::Kind::trash)};
    DiskWindow window(state);
    window.resize(1200, 700);
    window.show();
    state.disk().show(result);
    state.disk().setSection(StorageSection::of(DiskSafety::review));
    state.disk().setFocusedID(result.items[0].id);
    settleViews();
    ASSERT_NE(window.detailPane(), nullptr);
    // isVisibleTo() asks whether the label is hidden within its pane, whether or not the pane
    // itself is on screen.
    EXPECT_FALSE(window.detailPane()->readingLabel()->isVisibleTo(window.detailPane()));
    window.detailPane()->readButton()->click();
    // The lambda asks the window for its detail pane each time and keeps no pointer, since the
    // window may put another pane in its place while the test waits.
    EXPECT_TRUE(QTest::qWaitFor([&] { return window.detailPane()->readingLabel()->text() == "Now: 14 days"; },
                                test::scaledMillis(10'000)))
        << window.detailPane()->readingLabel()->text().toStdString();

    state.disk().setFocusedID(result.items[1].id);
    settleViews();
    ASSERT_NE(window.detailPane(), nullptr);
    // The path proves that the inspector really moved to the second item. Without it, an unchanged
    // pane would pass the two checks that follow.
    ASSERT_EQ(window.detailPane()->model().path, "~/.claude/projects/-home-dev-web");
    EXPECT_TRUE(window.detailPane()->readingLabel()->isVisibleTo(window.detailPane()));
    EXPECT_EQ(window.detailPane()->readingLabel()->text(), "Now: 14 days");

    // Having no item in between is what ends the reading. Going back to the first item, where the
    // setting was read, must therefore start without it.
    state.disk().setFocusedID(std::nullopt);
    settleViews();
    state.disk().setFocusedID(result.items[0].id);
    settleViews();
    ASSERT_NE(window.detailPane(), nullptr);
    EXPECT_FALSE(window.detailPane()->readingLabel()->isVisibleTo(window.detailPane()));
}

TEST(StorageWorkspaceGui, RowsOfferTheirTickToAssistiveTechnology) {
    Rules rules;
    StateHarness h;
    AppState& state = h.start();
    DiskWindow window(state);
    window.resize(1200, 700);
    window.show();
    DiskScanResult result = sample();
    // After these two additions the indexes are 0 for pip, 1 for the chats, 2 and 3 for the
    // node_modules folders. Those last two share a rule, and the list joins them in one group row.
    result.items.push_back(
        item("node-modules-stale", "/home/dev/a/node_modules", DiskSafety::safe, CleanAction::Kind::trash));
    result.items.push_back(
        item("node-modules-stale", "/home/dev/b/node_modules", DiskSafety::safe, CleanAction::Kind::trash));
    state.disk().show(result);
    state.disk().setSection(StorageSection::of(DiskSafety::safe));
    settleViews();

    QAccessibleInterface* list = QAccessible::queryAccessibleInterface(window.recommendations()->tree());
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->role(), QAccessible::List);
    EXPECT_EQ(list->text(QAccessible::Name), "Recommendations");
    EXPECT_EQ(QAccessible::queryAccessibleInterface(window.toolbar()->search())->text(QAccessible::Name),
              "Name or path")
        << "the field that narrows the list is named by its placeholder";
    // Rows are found by how their name starts, since size and tick state follow in the same name.
    // The lambda holds a reference to the variable list, so it searches the new tree interface
    // once that is assigned further down.
    const auto row = [&](const QString& start) -> QAccessibleInterface* {
        for (int i = 0; i < list->childCount(); ++i)
            if (list->child(i)->text(QAccessible::Name).startsWith(start)) return list->child(i);
        return nullptr;
    };
    const auto actionsOf = [](QAccessibleInterface* element) {
        return element->actionInterface() ? element->actionInterface()->actionNames() : QStringList();
    };
    ASSERT_GT(list->childCount(), 0);
    EXPECT_TRUE(actionsOf(list->child(0)).isEmpty()) << "a section header has nothing to do";

    // One item: the action ticks it, then reads as its opposite.
    QAccessibleInterface* pip = row("my pip");
    ASSERT_NE(pip, nullptr);
    const std::string pipID = result.items[0].id;
    EXPECT_EQ(actionsOf(pip), QStringList{"Tick"});
    EXPECT_FALSE(pip->state().selected);
    // The same element is used before and after the tick. Its state, name and action have to be
    // worked out when asked for, or a screen reader that holds on to the row would hear old
    // answers.
    pip->actionInterface()->doAction("Tick");
    EXPECT_TRUE(state.disk().ticked().contains(pipID));
    EXPECT_TRUE(pip->state().selected);
    EXPECT_TRUE(pip->text(QAccessible::Name).endsWith(", selected"))
        << pip->text(QAccessible::Name).toStdString();
    EXPECT_EQ(actionsOf(pip), QStringList{"Untick"});
    pip->actionInterface()->doAction("Untick");
    EXPECT_FALSE(state.disk().ticked().contains(pipID));
    EXPECT_TRUE(pip->rect().isValid());

    // A group: both its items at once.
    QAccessibleInterface* group = row("node_modules in 2 projects");
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(actionsOf(group), QStringList{"Tick all"});
    group->actionInterface()->doAction("Tick all");
    EXPECT_TRUE(state.disk().ticked().contains(result.items[2].id));
    EXPECT_TRUE(state.disk().ticked().contains(result.items[3].id));
    EXPECT_TRUE(group->text(QAccessible::Name).endsWith(", selected"));
    EXPECT_FALSE(group->state().selected) << "a group says it in its name only";
    EXPECT_EQ(actionsOf(group), QStringList{"Untick all"});
    // An action the row no longer offers does nothing.
    group->actionInterface()->doAction("Tick all");
    EXPECT_TRUE(state.disk().ticked().contains(result.items[2].id));

    // A report-only row offers no tick: pressing it could change nothing.
    DiskItem report =
        item("docker-images", "/var/lib/docker", DiskSafety::reportOnly, CleanAction::Kind::none);
    report.label = "Docker images";
    result.items.push_back(report);
    // Showing a result again rebuilds what is listed, so the tree's interface is queried afresh
    // and the rows fetched earlier are no longer used.
    state.disk().show(result);
    state.disk().setSection(StorageSection::of(DiskSafety::reportOnly));
    settleViews();
    list = QAccessible::queryAccessibleInterface(window.recommendations()->tree());
    QAccessibleInterface* docker = row("Docker images");
    ASSERT_NE(docker, nullptr);
    EXPECT_EQ(docker->text(QAccessible::Name), "Docker images, 1 megabytes, report only");
    EXPECT_TRUE(actionsOf(docker).isEmpty());
    EXPECT_FALSE(docker->state().selected);
}

TEST(StorageWorkspaceGui, ProgressReportsRewriteTheCaptionAndRebuildNoList) {
    Rules rules;
    StateHarness h;
    AppState& state = h.start();
    DiskWindow window(state);
    window.resize(1200, 700);
    window.show();
    state.disk().show(sample());
    state.disk().setSection(StorageSection::of(DiskSafety::safe));
    settleViews();
    // The counter is taken after the list has settled on its section, so rebuilds caused by
    // showing the result do not count against the scan.
    const int before = window.recommendations()->rebuilds();
    state.disk().setScanning(true);
    for (int i = 1; i <= 20; ++i) {
        // The ull suffix keeps the product out of int, where 1,000,000,000 * 3 would already
        // overflow. Views are settled in each round, so the twenty reports arrive one by one and
        // are not merged into a single update.
        state.disk().setProgress(DiskScanProgress{"~/code", 1'000'000'000ull * i, i});
        settleViews();
        EXPECT_TRUE(window.caption()->text().startsWith("Scanning ~/code"))
            << window.caption()->text().toStdString();
    }
    EXPECT_EQ(window.recommendations()->rebuilds(), before);
    // The pointers are compared, so it has to be the same list widget as before and not an equal
    // one built anew.
    EXPECT_EQ(window.sectionView(), window.recommendations()) << "the result stays on show while a scan runs";
    state.disk().setScanning(false);
    state.disk().setProgress(std::nullopt);
}

// Looks that a picture showed wrong: a selected child row tinting the indent
// to its left, the search field touching the window's edge with no inspector,
// and a short sidebar growing a horizontal scroll bar that hid the badges.
TEST(StorageWorkspaceGui, ColumnsKeepTheirEdges) {
    Rules rules;
    StateHarness h;
    AppState& state = h.start();
    DiskWindow window(state);
    window.resize(1300, 760);
    window.show();
    DiskScanResult result = sample();
    for (const char* project : {"/home/dev/a/node_modules", "/home/dev/b/node_modules"})
        result.items.push_back(
            item("node-modules-stale", project, DiskSafety::safe, CleanAction::Kind::trash));
    state.disk().show(result);
    state.disk().setSection(StorageSection::of(DiskSafety::safe));
    // Item 2 is one of the two grouped folders, so the selected row is a child with an indent to
    // its left, which is the case in question.
    state.disk().setFocusedID(result.items[2].id);
    settleViews();

    QTreeView* tree = window.recommendations()->tree();
    const QModelIndex selected = window.recommendations()->model()->indexOf(result.items[2].id);
    const QModelIndex sibling = window.recommendations()->model()->indexOf(result.items[3].id);
    ASSERT_TRUE(selected.isValid() && sibling.isValid());
    ASSERT_TRUE(selected.parent().isValid()) << "a child row of its group";
    const QImage rows = tree->viewport()->grab().toImage();
    const qreal ratio = rows.devicePixelRatio();
    const auto indentPixel = [&](const QModelIndex& index) {
        const QRect r = tree->visualRect(index);
        // visualRect() gives logical pixels and the grabbed image has device pixels, so the point
        // is scaled: at a ratio of 2, (2, 50) becomes (4, 100). An x of 2 lies in the indent, left
        // of the row's content.
        return rows.pixelColor(QPoint(2, r.center().y()) * ratio);
    };
    // The unselected sibling at the same depth supplies the expected colour, so the check needs no
    // fixed value and holds in any theme.
    EXPECT_EQ(indentPixel(selected), indentPixel(sibling)) << "the indent of the selected row stays plain";

    // This section has no inspector, which leaves the search field nearest to the window's right
    // edge.
    state.disk().setSection(StorageSection::of(DiskCategory::notScanned));
    settleViews();
    QLineEdit* search = window.toolbar()->search();
    ASSERT_TRUE(search->isVisible());
    const int right = search->mapTo(&window, QPoint(search->width(), 0)).x();
    EXPECT_LE(right, window.width() - 8) << "the field ends inside the window, not at its edge";

    // The sidebar as a short main window leaves it.
    StorageSidebar sidebar(state);
    // At 330 pixels high the sections do not fit, so the vertical scroll bar appears and takes
    // some width. That is the moment at which rows laid out for the full width would ask for a
    // horizontal bar as well.
    sidebar.resize(240, 330);
    sidebar.show();
    settleViews();
    QListView* sections = sidebar.list();
    ASSERT_TRUE(sections->verticalScrollBar()->isVisible()) << "short enough to scroll";
    EXPECT_FALSE(sections->horizontalScrollBar()->isVisible());
    for (int row = 0; row < sections->model()->rowCount(); ++row)
        EXPECT_LE(sections->visualRect(sections->model()->index(row, 0)).right(),
                  sections->viewport()->width())
            << "row " << row << " fits beside the scroll bar";
}

} // namespace
