// The popover's views as a screen reader walks them through QAccessible: a
// ghost row is a list item named by its label and described by what the eye
// reads under it, its parts reachable inside it, with the actions it
// offers; the marks that only repeat a text are not read, and the tab bar
// says which tab is selected.
#include "Havlorn/Kit/Label.h"
#include "Havlorn/Views/Agents/SessionSheetViews.h"
#include "Havlorn/Views/GhostListView.h"
#include "Havlorn/Views/GhostRowView.h"
#include "Havlorn/Views/PopoverFooter.h"
#include "Havlorn/Views/PopoverSheets.h"
#include "Havlorn/Views/PopoverTabBar.h"
#include "Havlorn/Views/TabContents.h"
#include "Havlorn/Views/TabSectionView.h"
#include "Havlorn/Views/support/PopoverScenes.h"
#include "HavlornCore/ghosts/GhostClassifier.h"
#include "common/AccessibleWalk.h"

#include <gtest/gtest.h>

#include <QRegularExpression>

using namespace havlorn;
using namespace havlorn::test;

namespace {

// These tests drive the popover's views through their accessible nodes and compare names, roles,
// states and actions with what the model holds. LeftBehindPopover builds the state from a list of
// ghosts, shows the view and clicks through to the Left behind tab. Actions on ghost rows end in
// RecordingPopoverOps, so those tests compare recorded calls, and state that would follow from
// such a call is set by hand. The sheet test puts its plans straight into the state and builds the
// sheets without a popover. Views are settled after a change and before the tree is read again.
const QString pressName = QAccessibleActionInterface::pressAction();

// The popover over these ghosts, shown on its Left behind tab.
struct LeftBehindPopover {
    // The order of these four members matters. They are initialised top to bottom, so the harness
    // exists before startScene uses it and the view comes last, built from the state and the ops;
    // destruction runs the other way. The tests also unpack the struct by position as h, state,
    // ops, view, so a new or moved member breaks those bindings.
    StateHarness h;
    AppState& state;
    RecordingPopoverOps ops;
    PopoverView view;
    explicit LeftBehindPopover(std::vector<Ghost> ghosts)
        : state(startScene(h, std::move(ghosts))), view(state, ops) {
        view.setAnimationsEnabled(false);
        view.show();
        settleViews();
        QTest::mouseClick(view.tabBar()->item(PopoverTab::leftBehind), Qt::LeftButton);
        settleViews();
    }
};

} // namespace

TEST(PopoverAccessibility, aGhostRowIsAListItemThatReadsItsFactsKillsAndShowsItsDetail) {
    LeftBehindPopover popover(sceneGhosts());
    auto& [h, state, ops, view] = popover;
    auto* tab = dynamic_cast<LeftBehindTabView*>(view.section()->content());
    ASSERT_NE(tab, nullptr);
    const auto& ghost = state.ghosts()[0];
    const std::string key = PopoverController::ghostKey(ghost);
    GhostRowView* row = tab->row(key);
    ASSERT_NE(row, nullptr);

    auto* node = accessibleOf(row);
    // The expected texts come from the row's own model and the classifier, so a change of wording
    // there does not fail the test; a view that stops passing them on does.
    const QString label = Kit::qs(row->model().accessibleLabel);
    const QString summary = Kit::qs(GhostClassifier::summary(ghost.root));
    const QString meta = Kit::qs(row->model().meta);
    EXPECT_EQ(node->text(QAccessible::Name), label);
    EXPECT_EQ(node->text(QAccessible::Description), meta) << "the age and memory, said with the row";
    EXPECT_EQ(node->role(), QAccessible::ListItem);
    EXPECT_FALSE(node->state().expanded);
    // Walks the subtree afresh on each call, so it can be compared before and after the selection.
    // The pattern "." needs at least one character, which drops nodes without a name.
    const auto said = [&] { return namesBelow(node).filter(QRegularExpression(".")); };
    EXPECT_EQ(said(), QStringList({summary, Kit::qs(row->model().originLabel), meta}))
        << "its name, badge and meta line are reachable in it; the mark is not read";

    QTest::mouseClick(row, Qt::LeftButton);
    settleViews();
    ASSERT_EQ(view.selection(), key);
    EXPECT_TRUE(node->state().selected);
    EXPECT_EQ(said().last(), "Kill " + label) << "the selected row's kill tile is inside it";
    // The click opened its detail (the ops recorded it; the state says so here).
    state.setExpandedRowID(key);
    settleViews();
    EXPECT_TRUE(node->state().expanded);
    // Only the start is fixed: the meta line, a full stop and a space, then whatever the detail
    // says.
    EXPECT_TRUE(node->text(QAccessible::Description).startsWith(meta + ". "))
        << "and what the detail reads follows: " << node->text(QAccessible::Description).toStdString();

    // Only the first three actions and their order are fixed here; a row may offer more after
    // them.
    EXPECT_EQ(actionsOf(node).mid(0, 3), QStringList({pressName, "Show details", "Kill"}));
    // The mouse click above was recorded too. Clearing leaves just the three actions below for the
    // comparison.
    ops.calls.clear();
    const std::string other = PopoverController::ghostKey(state.ghosts()[1]);
    auto* second = accessibleOf(tab->row(other));
    EXPECT_TRUE(doAction(second, "Show details"));
    EXPECT_TRUE(doAction(second, pressName));
    EXPECT_TRUE(doAction(node, "Kill"));
    // Show details and press both come out as the same toggle, hence the repeated entry for the
    // second row. The kill carries the pid of the ghost's root process, not the row key.
    EXPECT_EQ(ops.calls, (std::vector<std::string>{"toggleRowDetail:" + other, "toggleRowDetail:" + other,
                                                   "killGhost:" + std::to_string(ghost.root.pid())}));
    // Two of the actions ran on the second row, yet the first row, selected by the mouse, is still
    // the selected one.
    EXPECT_EQ(view.selection(), key) << "the actions leave the selection where it was";
}

TEST(PopoverAccessibility, aGhostRowWithoutAWidgetOffersTheSameActions) {
    const auto ghosts = sceneManyGhosts(60);
    LeftBehindPopover popover(ghosts);
    auto& [h, state, ops, view] = popover;
    GhostListView* list = nullptr;
    // The cast matches by C++ type and needs no meta-object for the class. The loop does not stop
    // at a match, so the last one found would win.
    for (auto* w : view.findChildren<QWidget*>())
        if (auto* l = dynamic_cast<GhostListView*>(w)) list = l;
    ASSERT_NE(list, nullptr);
    auto* rows = accessibleOf(list);
    // The count is of ghosts, not of row widgets: 60 ghosts give 60 children, with indexes 0 to
    // 59.
    ASSERT_EQ(rows->childCount(), 60);
    auto* last = rows->child(59);
    ASSERT_EQ(last->object(), nullptr) << "the sixtieth row has no widget";
    // Compared with the same static list of names that the row class publishes, in order, so the
    // two kinds of row cannot drift apart.
    EXPECT_EQ(actionsOf(last), GhostRowView::accessibleActionNames());
    ops.calls.clear();
    EXPECT_TRUE(doAction(last, "Kill"));
    EXPECT_TRUE(doAction(last, "Show details"));
    EXPECT_EQ(ops.calls,
              (std::vector<std::string>{"killGhost:20059",
                                        "toggleRowDetail:" + PopoverController::ghostKey(ghosts[59])}));
}

// The footer reads as its three buttons: the refresh is a key, not a node;
// Quit says what it quits, beside the rows' own Quit buttons.
TEST(PopoverAccessibility, theFooterAndTheKillAllButtonSayWhatTheyDo) {
    LeftBehindPopover popover(sceneGhosts());
    auto& [h, state, ops, view] = popover;
    EXPECT_EQ(namesBelow(accessibleOf(view.footer())),
              QStringList({"Open Havlorn", "Settings", "Quit Havlorn"}));
    auto* killAll = view.findChild<QWidget*>("killAllGhosts");
    ASSERT_NE(killAll, nullptr);
    EXPECT_EQ(accessibleOf(killAll)->text(QAccessible::Name), "Kill all ghosts");
}

TEST(PopoverAccessibility, theTabBarMarksTheSelectedTab) {
    LeftBehindPopover popover(sceneGhosts());
    auto& [h, state, ops, view] = popover;
    auto* bar = accessibleOf(view.tabBar());
    EXPECT_EQ(bar->role(), QAccessible::PageTabList);
    // Gathers every selected tab instead of stopping at the first, so no selection and a double
    // selection both fail the comparison. Each call also checks the role of all the tabs.
    const auto selected = [&] {
        QStringList names;
        for (int i = 0; i < bar->childCount(); ++i) {
            EXPECT_EQ(bar->child(i)->role(), QAccessible::PageTab);
            if (bar->child(i)->state().selected) names << bar->child(i)->text(QAccessible::Name);
        }
        return names;
    };
    EXPECT_EQ(selected(), QStringList({"Left behind"}));
    EXPECT_TRUE(doAction(accessibleOf(view.tabBar()->item(PopoverTab::agents)), pressName));
    settleViews();
    EXPECT_EQ(selected(), QStringList({"Agents"}));
}

TEST(PopoverAccessibility, eachSheetRowIsReadOnceWithWhatItsMarkShows) {
    StateHarness h;
    auto& state = startScene(h, sceneGhosts());
    RecordingPopoverOps ops;
    const auto ghosts = state.ghosts();
    ProtectedGhost kept{sceneRecord(777, {"postgres"}, 60, 1 << 20), ProtectionReason::systemProcess()};
    state.setKillAllPlan(KillAllPlan{ghosts, {kept}});
    // Progress is keyed by ghost id. The first ghost has failed and the second is done, which
    // gives the two status prefixes checked below.
    state.setKillAllProgress(
        {{ghosts[0].id(), RowProgress::failed("permission denied")}, {ghosts[1].id(), RowProgress::done()}});
    ConfirmSheet sheet(state, ops, nullptr);
    sheet.show();
    settleViews();
    auto* tree = accessibleOf(&sheet);
    // Exactly one: zero means the row is not read, two means that a label inside it is read again
    // beside the row.
    for (const auto& g : ghosts)
        EXPECT_EQ(nodesSaying(tree, Kit::qs(GhostClassifier::summary(g.root))), 1) << g.root.pid();
    const QStringList names = namesBelow(tree);
    // Returns the first name that contains the ghost's summary, or an empty string, which then
    // fails the prefix checks.
    const auto rowOf = [&](const Ghost& g) {
        for (const QString& name : names)
            if (name.contains(Kit::qs(GhostClassifier::summary(g.root)))) return name;
        return QString();
    };
    EXPECT_TRUE(rowOf(ghosts[0]).startsWith("Failed: permission denied, ")) << rowOf(ghosts[0]).toStdString();
    EXPECT_TRUE(rowOf(ghosts[0]).contains(Kit::qs(ghosts[0].origin.label())));
    EXPECT_TRUE(rowOf(ghosts[1]).startsWith("Stopped, "));
    EXPECT_TRUE(
        names.contains(Kit::qs(GhostClassifier::summary(kept.record)) + ", " + Kit::qs(kept.reason.label())))
        << names.join(" | ").toStdString();
    EXPECT_EQ(nodesCalled(tree, QAccessible::CheckBox, "Do this automatically for ghosts older than 24 h"),
              1);

    SessionQuitPlan plan;
    plan.rootPID = 9000;
    plan.agent = "Codex";
    // Fills just the fields the members share; ports and the skip reason are set afterwards on the
    // members that need them.
    const auto member = [](std::int32_t pid, std::string name, bool included) {
        QuitMember m;
        m.pid = pid;
        m.name = std::move(name);
        m.included = included;
        return m;
    };
    QuitMember server = member(9001, "vite", true);
    server.ports = {5173};
    QuitMember shell = member(9002, "zsh", false);
    shell.skipReason = "The app you're using";
    plan.members = {member(9000, "codex", true), server, shell};
    state.setSessionPrompt(SessionPrompt{plan, 9, std::nullopt, false});
    SessionQuitSheet quit(state, ops, nullptr);
    quit.show();
    settleViews();
    const QStringList lines = namesBelow(accessibleOf(&quit));
    // An included member with a port reads as its name, then the port after a colon: vite with
    // 5173 gives "vite, :5173". A member left out reads as its name and the reason.
    EXPECT_TRUE(lines.contains("vite, :5173")) << lines.join(" | ").toStdString();
    EXPECT_TRUE(lines.contains("zsh, The app you're using"));
    EXPECT_EQ(nodesSaying(accessibleOf(&quit), "vite"), 1);
}
// A tab's headline figure is painted: it is read by what it shows, with its
// unit. The Agents tab's link to the plans reads as the button of its text.
TEST(PopoverAccessibility, theHeadlineFigureAndThePlansLinkAreRead) {
    LeftBehindPopover popover(sceneGhosts());
    auto& [h, state, ops, view] = popover;
    auto* section = accessibleOf(view.section());
    ASSERT_EQ(nodesCalled(section, QAccessible::StaticText, "3 left behind"), 1)
        << namesBelow(section).join(" | ").toStdString();

    QTest::mouseClick(view.tabBar()->item(PopoverTab::agents), Qt::LeftButton);
    settleViews();
    // Asked for again after the switch, so the checks below look at the Agents tab's section and
    // do not lean on the node taken before the click.
    section = accessibleOf(view.section());
    EXPECT_EQ(nodesCalled(section, QAccessible::StaticText, "0 sessions"), 1);
    const QString entry = "See how much of your AI plans is left";
    auto* link = findNamed(section, entry);
    ASSERT_NE(link, nullptr);
    EXPECT_EQ(link->role(), QAccessible::Button);
    EXPECT_EQ(link->childCount(), 0) << "its symbols say nothing";
    EXPECT_EQ(nodesSaying(section, entry), 1);
    EXPECT_TRUE(doAction(link, pressName));
    // Polls for the tab change instead of expecting it as soon as the press returns.
    EXPECT_TRUE(waitUntil([&] { return view.tab() == PopoverTab::plans; }));
}
