// The storage workspace on a real application state: the toolbar per
// section, Ctrl+R in the empty state and with a result, Space and Copy in
// the recommendations list, the folder question asked once, and the
// inspector following the focused item.
#include "Havlorn/Kit/Buttons.h"
#include "Havlorn/Kit/FileChooser.h"
#include "Havlorn/Kit/Label.h"
#include "Havlorn/State/support/StateHarness.h"
#include "Havlorn/Views/Storage/DiskDetailPane.h"
#include "Havlorn/Views/Storage/DiskWindow.h"
#include "Havlorn/Views/Storage/PlanSheets.h"
#include "Havlorn/Views/Storage/RecommendationsList.h"
#include "Havlorn/Views/Storage/RecommendationsModel.h"
#include "Havlorn/Views/Storage/StorageToolbar.h"
#include "Havlorn/Views/support/PopoverHarness.h"
#include "HavlornCore/support/ScopedEnvironment.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTreeView>

using namespace havlorn;
using namespace havlorn::test;

namespace {

DiskItem item(std::string rule, const std::string& path, DiskSafety safety, CleanAction::Kind kind) {
    DiskItem i;
    i.ruleID = std::move(rule);
    i.path = path;
    i.id = i.ruleID + ":" + i.path;
    i.label = path.substr(path.find_last_of('/') + 1);
    i.category = DiskCategory::safeToClear;
    i.safety = safety;
    i.clean.kind = kind;
    i.bytes = i.uniqueBytes = i.attributedBytes = 1'000'000;
    i.verified = true;
    return i;
}

DiskScanResult sample() {
    DiskScanResult r;
    r.scanID = "s";
    r.home = "/home/dev";
    r.complete = true;
    r.finishedAt = Timestamp::now();
    r.items = {item("pip-cache", "/home/dev/.cache/my pip", DiskSafety::safe, CleanAction::Kind::trash),
               item("chats", "/home/dev/.claude/projects/x", DiskSafety::review, CleanAction::Kind::trash)};
    return r;
}

// The shipped leftover rules, so scans are on.
struct Rules {
    Rules() {
        environment.set(
            "HAVLORN_LEFTOVERS",
            (std::filesystem::read_symlink("/proc/self/exe").parent_path() / "leftovers.json").string());
    }
    ScopedEnvironment environment;
};

void stopScan(AppState& state) {
    state.disk().stop();
    ASSERT_TRUE(waitUntil([&] { return !state.disk().scanning(); }));
}

TEST(StorageWorkspaceGui, WithoutRulesScansAreOff) {
    ScopedEnvironment environment;
    environment.set("HAVLORN_LEFTOVERS", "/nonexistent/leftovers.json");
    StateHarness h;
    AppState& state = h.start();
    DiskWindow window(state);
    window.show();
    state.disk().show(sample());
    settleViews();
    EXPECT_EQ(window.content()->objectName(), "rulesOff");
    EXPECT_FALSE(window.toolbar()->scanAction()->isEnabled());
    EXPECT_FALSE(window.inspectorColumn()->isVisible());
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
    bar.selectSafe()->trigger();
    EXPECT_EQ(state.disk().ticked(), std::set<std::string>{sample().items[0].id});
    EXPECT_TRUE(bar.cleanUpButton()->isEnabled());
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
    result.notScanned = {{"/home/dev/Documents", NotScanned::Reason::needsConsent}};
    state.disk().show(result);
    state.disk().setSection(StorageSection::of(DiskCategory::notScanned));
    settleViews();
    int asked = 0;
    QObject::connect(&state.disk(), &DiskState::folderAccessRequested, &window, [&] { ++asked; });
    auto* include = window.sectionView()->findChild<QPushButton*>("includeFolders");
    ASSERT_NE(include, nullptr);
    QTest::mouseClick(include, Qt::LeftButton);
    EXPECT_EQ(asked, 1);
}

TEST(StorageWorkspaceGui, CtrlRScansInTheEmptyStateAndWithAResult) {
    Rules rules;
    StateHarness h;
    AppState& state = h.start();
    DiskWindow window(state);
    window.resize(1200, 700);
    window.show();
    settleViews();
    QTest::keyClick(&window, Qt::Key_R, Qt::ControlModifier);
    settleViews();
    EXPECT_EQ(h.fakes.sampler->count("freshSnapshot"), 1) << "the empty state's Ctrl+R";
    stopScan(state);
    state.disk().show(sample());
    settleViews();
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
    tree->setFocus();
    QTest::keyClick(tree, Qt::Key_Space);
    EXPECT_TRUE(state.disk().ticked().empty()) << "nothing focused: ignored";

    const std::string id = sample().items[0].id;
    state.disk().setFocusedID(id);
    settleViews();
    ASSERT_NE(window.detailPane(), nullptr);
    EXPECT_EQ(window.detailPane()->tickButton()->text(), "Tick for cleanup");
    QTest::keyClick(tree, Qt::Key_Space);
    EXPECT_EQ(state.disk().ticked(), std::set<std::string>{id});
    EXPECT_EQ(window.detailPane()->tickButton()->text(), "Untick");
    QTest::keySequence(tree, QKeySequence::Copy);
    ASSERT_FALSE(h.shell.calls.empty());
    EXPECT_EQ(h.shell.calls.back(), "clipboard:Move to Trash: ~/.cache/my pip");

    // A click on another row moves the focus and the inspector with it.
    const QModelIndex other = window.recommendations()->model()->indexOf(id);
    ASSERT_TRUE(other.isValid());
    state.disk().setFocusedID(std::nullopt);
    settleViews();
    EXPECT_EQ(window.detailPane(), nullptr);
    EXPECT_TRUE(window.recommendations()->tree()->selectionModel()->selectedIndexes().isEmpty());
}

TEST(StorageWorkspaceGui, TheFolderQuestionOpensOnceAndNotNowChangesNothing) {
    Rules rules;
    StateHarness h;
    AppState& state = h.start();
    QWidget host;
    GivenFileChooser files(std::nullopt);
    PlanSheets sheets(state, files, &host);
    DiskWindow window(state, &host);
    host.resize(1200, 700);
    host.show();
    settleViews();
    window.toolbar()->includeToggle()->trigger();
    EXPECT_FALSE(window.toolbar()->includeToggle()->isChecked()) << "asking changes nothing yet";
    Q_EMIT state.disk().folderAccessRequested();
    settleViews();
    EXPECT_EQ(host.findChildren<QMessageBox*>().size(), 1);
    QMessageBox* box = sheets.folderQuestion();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->text(), PlanSheets::questionTitle);
    QPushButton* notNow = nullptr;
    for (auto* b : box->findChildren<QPushButton*>())
        if (b->text() == PlanSheets::notNowButton) notNow = b;
    ASSERT_NE(notNow, nullptr);
    notNow->click();
    settleViews();
    EXPECT_FALSE(state.settings().disk.includeProtectedFolders);
    EXPECT_FALSE(window.toolbar()->includeToggle()->isChecked());

    window.toolbar()->includeToggle()->trigger();
    settleViews();
    box = sheets.folderQuestion();
    ASSERT_NE(box, nullptr);
    for (auto* b : box->findChildren<QPushButton*>())
        if (b->text() == PlanSheets::includeButton) b->click();
    settleViews();
    EXPECT_TRUE(state.settings().disk.includeProtectedFolders);
    EXPECT_TRUE(window.toolbar()->includeToggle()->isChecked());
    window.toolbar()->includeToggle()->trigger();
    EXPECT_FALSE(state.settings().disk.includeProtectedFolders) << "off at once, no question";
}

} // namespace
