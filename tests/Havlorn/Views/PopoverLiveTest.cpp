// The popover stopping real process trees through the real tree killer and
// kill log: the kill tile of a row, kill all over nine trees, and the first
// run's "Show me" writing the settings and the autostart entry.
#include "Havlorn/Kit/RowKit.h"
#include "Havlorn/Kit/ToastView.h"
#include "Havlorn/State/support/LiveTrees.h"
#include "Havlorn/Views/GhostRowView.h"
#include "Havlorn/Views/PopoverControls.h"
#include "Havlorn/Views/PopoverSheets.h"
#include "Havlorn/Views/PopoverTabBar.h"
#include "Havlorn/Views/PromptSlotView.h"
#include "Havlorn/Views/TabContents.h"
#include "Havlorn/Views/TabSectionView.h"
#include "Havlorn/Views/support/PopoverHarness.h"

#include "HavlornCore/control/KillLog.h"
#include "HavlornCore/process/ProcessEnumerator.h"
#include "HavlornLogic/foundation/Json.h"

#include <gtest/gtest.h>

#include <QTimer>

#include <fstream>
#include <sstream>

using namespace havlorn;
using namespace havlorn::test;

namespace {

// The scripted sampler lists the trees as ghosts, with the real table behind them.
AppState& startOnTrees(StateHarness& h, const std::vector<Ghost>& ghosts) {
    // The process table is read here, so the trees have to be running before this call. Both tests
    // that pass ghosts wait on treeHas first.
    ProcessEnumerator enumerator;
    Sample s = sampleOf({});
    s.snapshot = enumerator.snapshot(Timestamp::now(), true);
    s.ghosts = ghosts;
    // The sampler gets the same table twice, inside the whole sample and as the bare snapshot, so
    // both describe the same processes. Both are set before h.start(), so the state finds the
    // ghosts there from its start.
    h.fakes.sampler->last = s;
    h.fakes.sampler->snapshot = s.snapshot;
    auto& state = h.start();
    state.mutateSettings([](HavlornSettings& v) {
        v.gracePeriod = 1;
        // With onboarding done, the first-run card does not take the prompt slot in place of the
        // tab. The "Show me" test turns this back to false after the start.
        v.onboardingDone = true;
    });
    return state;
}

// Shows the view before clicking, so that the tab bar is laid out when the click lands. The focus
// goes back to the view last, because the keys are meant for it and not for the tab just clicked.
void openOn(PopoverView& view, PopoverTab tab) {
    view.show();
    settleViews();
    QTest::mouseClick(view.tabBar()->item(tab), Qt::LeftButton);
    view.setFocus();
    settleViews();
}

// Opens a new KillLog on the harness's folder, so the entries come from what was written there and
// not from an object the state holds. The exact counts the tests expect rely on that folder
// starting without entries.
std::vector<KillLogEntry> logged(const StateHarness& h) { return KillLog(h.appSupport()).entries(); }

} // namespace

TEST(PopoverLive, killTileStopsARealTree) {
    // Three processes: the shell as root and two sleeps as its children. The wait keeps the shell
    // alive, so the root pid stays valid while the children run.
    LiveTree tree("sleep 300 & sleep 300 & wait");
    // Must come before ghostOfTree, whose result is dereferenced without a check: a tree still
    // starting could give no ghost, or one with fewer members.
    ASSERT_TRUE(treeHas(tree.root(), 3));
    // The clock starts at the real time because the processes are real and carry real start times.
    StateHarness h(Timestamp::now());
    auto& state = startOnTrees(h, {*ghostOfTree(tree.root())});
    AppStatePopoverOps ops(state);
    PopoverView view(state, ops);
    openOn(view, PopoverTab::leftBehind);

    auto* tab = dynamic_cast<LeftBehindTabView*>(view.section()->content());
    ASSERT_NE(tab, nullptr);
    auto* row = tab->row(PopoverController::ghostKey(state.ghosts().front()));
    ASSERT_NE(row, nullptr);
    QTest::mouseClick(row, Qt::LeftButton); // selected: the kill tile shows
    settleViews();
    // The tile's object name ends in the root's pid, so this finds the tile of this very tree.
    auto* tile = view.findChild<QWidget*>(QString("killGhost-%1").arg(tree.root()));
    ASSERT_NE(tile, nullptr);
    ASSERT_TRUE(tile->isVisible());
    QTest::mouseClick(tile, Qt::LeftButton);

    // Both conditions are needed: killing() is also empty before a kill has begun, so the toast is
    // what tells that one has ended.
    ASSERT_TRUE(h.until([&] { return state.killing().empty() && state.toast(); }));
    // Asks the system itself whether the process group is gone, apart from what the state reports.
    EXPECT_TRUE(h.until([&] { return tree.groupGone(); }));
    settleViews();
    ASSERT_NE(view.toast(), nullptr) << "the toast shows in the popover";
    EXPECT_FALSE(view.toast()->isError()) << state.toast()->message;
    const auto entries = logged(h);
    // One entry for the whole tree, under its root's pid, although three processes were stopped.
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].pid, tree.root());
}

TEST(PopoverLive, killAllOverNineTreesShowsMarks) {
    std::vector<std::unique_ptr<LiveTree>> trees;
    for (int i = 0; i < 9; ++i)
        trees.push_back(std::make_unique<LiveTree>("sleep 300 & wait"));
    std::vector<Ghost> ghosts;
    for (const auto& t : trees) {
        // Two processes each, the shell and its sleep. Waiting for every tree here means that each
        // ghost is built from a complete one.
        ASSERT_TRUE(treeHas(t->root(), 2));
        ghosts.push_back(*ghostOfTree(t->root()));
    }
    StateHarness h(Timestamp::now());
    auto& state = startOnTrees(h, ghosts);
    AppStatePopoverOps ops(state);
    PopoverView view(state, ops);
    openOn(view, PopoverTab::leftBehind);

    auto* button = view.findChild<QAbstractButton*>("killAllGhosts");
    ASSERT_NE(button, nullptr);
    QTest::mouseClick(button, Qt::LeftButton);
    settleViews();
    auto* sheet = dynamic_cast<ConfirmSheet*>(view.promptSlot()->sheet());
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->model().title, "Catch 9 ghosts?");

    // Every mark the sheet shows while the run goes on.
    std::set<std::string> marked;
    // Context for the connection and the timers. It is declared after view and marked, so it is
    // destroyed before them, and no callback can run later on references that no longer hold.
    QObject probe;
    QObject::connect(&state, &AppState::changed, &probe, [&](StateField f) {
        if (f != StateField::killAllProgress) return;
        // Reads the sheet one turn of the event loop later, once the other receivers of changed,
        // the view among them, have had their turn to update the rows.
        QTimer::singleShot(0, &probe, [&] {
            // The sheet may have closed by the time the timer fires. The cast then gives null and
            // nothing is recorded.
            if (auto* s = dynamic_cast<ConfirmSheet*>(view.promptSlot()->sheet()))
                for (const auto& r : s->model().rows)
                    if (r.mark == KillAllSheetModel::Mark::done) marked.insert(r.key);
        });
    });
    press(&view, Qt::Key_Return);
    // The plan has to be gone as well as the run: before Return takes effect nothing is running
    // either, but the plan is still set.
    ASSERT_TRUE(h.until([&] { return !state.killAllPlan() && !state.killAllRunning(); }));
    for (const auto& t : trees)
        EXPECT_TRUE(h.until([&] { return t->groupGone(); }));
    // Asks for one mark and not for nine, since marks that come just before the sheet closes can
    // be missed by the delayed read.
    EXPECT_FALSE(marked.empty()) << "done marks showed during the run";
    EXPECT_EQ(logged(h).size(), 9u);
    settleViews();
    EXPECT_EQ(view.promptSlot()->sheet(), nullptr);
    EXPECT_NE(view.toast(), nullptr);
}

TEST(PopoverLive, showMeWritesBothFlagsAndTheAutostartEntry) {
    StateHarness h(Timestamp::now());
    auto& state = startOnTrees(h, {});
    // Undoes what startOnTrees set. It happens before the view is made, so the view finds
    // onboarding still open.
    state.mutateSettings([](HavlornSettings& v) { v.onboardingDone = false; });
    AppStatePopoverOps ops(state);
    PopoverView view(state, ops);
    openOn(view, PopoverTab::overview);
    auto* card = view.promptSlot()->onboarding();
    ASSERT_NE(card, nullptr);
    EXPECT_FALSE(card->acceptDefault()) << "no default button before Got it";
    QTest::mouseClick(card->gotIt(), Qt::LeftButton);
    settleViews();
    // The box is ticked without a click from the test, so the autostart entry checked at the end
    // comes from the card's default choice.
    ASSERT_TRUE(card->launchAtLogin()->isChecked());
    QTest::mouseClick(card->showMe(), Qt::LeftButton);
    settleViews();

    EXPECT_EQ(view.promptSlot()->onboarding(), nullptr) << "the card is gone";
    // Reads the file from disk, so the flags have to be written out by now and not merely changed
    // in memory.
    std::ifstream in(state.settingsFile().filePath());
    std::stringstream text;
    text << in.rdbuf();
    const auto json = json::parseObject(text.str());
    ASSERT_TRUE(json);
    EXPECT_EQ(json->at("onboardingDone"), true);
    EXPECT_EQ(json->at("folderAccessExplained"), true);
    // Checks the entry on disk and then the state's own answer, which have to agree.
    EXPECT_TRUE(std::filesystem::exists(state.loginItem().entryPath()));
    EXPECT_TRUE(state.launchAtLogin());
}
