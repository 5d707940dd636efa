// The Alerts and Reaper panes in the settings window, offscreen, over an
// AppState on fakes: the controls against the settings they bind, the hook
// rows on real agent files in a temporary home, the dry-run review, and the
// session-end hook installed through the pane and run as the agent runs it.
#include "Havlorn/Kit/Buttons.h"
#include "Havlorn/Kit/Card.h"
#include "Havlorn/Kit/Fonts.h"
#include "Havlorn/Kit/Label.h"
#include "Havlorn/Kit/Stepper.h"
#include "Havlorn/State/support/StateHarness.h"
#include "Havlorn/Views/Settings/AlertsSections.h"
#include "Havlorn/Views/Settings/DiffPreviewDialog.h"
#include "Havlorn/Views/Settings/ReaperPane.h"
#include "Havlorn/Views/Settings/SettingsWindow.h"
#include "Havlorn/Views/Settings/SystemAlertsSection.h"
#include "Havlorn/Views/support/FontChecks.h"
#include "common/AccessibleWalk.h"

#include "HavlornCore/integrations/AgentSnippets.h"
#include "HavlornCore/support/ScopedEnvironment.h"
#include "HavlornLogic/foundation/Json.h"

#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QImage>
#include <QClipboard>
#include <QComboBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <fstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace havlorn;
using namespace havlorn::test;
namespace fs = std::filesystem;

namespace {

// Several rounds, because handling one event can post others, such as a layout request after a
// rebuild.
void settle() {
    for (int i = 0; i < 4; ++i)
        QApplication::processEvents();
}

// Reads the raw bytes, so files that are not valid UTF-8 compare unchanged. A file that cannot be
// opened reads as empty.
std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Creates the folders above the file and replaces what was there. The stream is a temporary, so
// the bytes are written out and the file closed when the statement ends.
void writeFile(const fs::path& path, const std::string& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

// The execute bit is what lets the script be started as a program; writeFile alone does not set
// it.
void writeTool(const fs::path& path, const std::string& script) {
    writeFile(path, script);
    ::chmod(path.c_str(), 0755);
}

// The agents' files under a temporary home, and the tool beside the program.
struct PanesTest : ::testing::Test {
    // The order of the members matters: the paths below are built from the harness's folder, so
    // the harness comes first. It is also destroyed last, after the environment has been put back.
    StateHarness harness;
    ScopedEnvironment env;
    // Turns null by itself when the window is deleted, so deleting through it again does no harm.
    QPointer<SettingsWindow> window;
    fs::path home = harness.dir / "home";
    fs::path claude = home / ".claude" / "settings.json";
    fs::path codex = home / ".codex" / "config.toml";

    // Runs before any test calls start(), so the app looks for the agents' files under the
    // temporary home from the outset and never in the real one.
    void SetUp() override {
        env.set("HOME", home.string());
        env.set("CLAUDE_CONFIG_DIR", (home / ".claude").string());
        env.set("CODEX_HOME", (home / ".codex").string());
    }
    // The window refers to the state inside the harness, so it has to go before the fixture's
    // members do.
    void TearDown() override { delete window.data(); }

    // The program in `folder`, with an executable havlorn beside it unless `withTool` is false.
    AppState& start(const fs::path& folder, bool withTool = true,
                    const std::string& tool = "#!/bin/sh\nexit 0\n") {
        // Everything is in place before the harness starts: the folder, the program's path and the
        // tool. The program itself is never created; only its path counts, because the tool is
        // looked for beside it.
        fs::create_directories(folder);
        harness.fakes.services().paths.executable = folder / "Havlorn";
        if (withTool) writeTool(folder / "havlorn", tool);
        return harness.start();
    }
    AppState& start() { return start(harness.dir / "bin"); }

    // Opens a new settings window on one pane and returns that pane, or null when it is not a T.
    // The previous window is deleted first, so pane and control pointers from an earlier call must
    // not be used afterwards.
    template <typename T> T* open(AppState& state, SettingsPane pane) {
        delete window.data();
        window = new SettingsWindow(state, {});
        window->show();
        window->select(pane);
        settle();
        return dynamic_cast<T*>(window->pane(pane));
    }
};

AgentHookRow* row(AlertsPane* pane, int index) { return pane->agentNotify()->hookRows().at(index); }

// What assistive technology reads of a control.
QString spoken(QWidget* control, QAccessible::Text text = QAccessible::Value) {
    // Asks the accessibility interface and not the widget, so the tests check what a screen reader
    // gets. Without a second argument it is the value, not the name.
    return QAccessible::queryAccessibleInterface(control)->text(text);
}

} // namespace

TEST_F(PanesTest, alertControlsStoreTheirFieldAndFollowChangesMadeElsewhere) {
    auto& state = start();
    // Set before the pane opens, so the controls have to read the stored values when they are
    // built. The fraction and the repeated "node *" are there for the checks below.
    state.updateHogRules([](HogRules& r) {
        r.thresholds.cpuPercent = 137.5;
        r.allowRules = {"node *", "make", "node *"};
    });
    state.updateSettings([](HavlornSettings& s) { s.diskWrites.sustained = 200; });
    auto* pane = open<AlertsPane>(state, SettingsPane::alerts);
    ASSERT_TRUE(pane);
    auto* hogs = pane->hogs();
    // The label cuts the fraction off: 137.5 reads as 137, where rounding would give 138.
    EXPECT_EQ(hogs->cpu()->valueLabel()->text(), "CPU above 137%");
    EXPECT_EQ(hogs->memory()->valueLabel()->text(), "Memory above 4 GB");
    // The steppers speak their name and their value with its unit.
    auto* storms = pane->findChild<StormSettings*>("stormSettings");
    ASSERT_TRUE(storms);
    const struct {
        Kit::Stepper* stepper;
        const char* name;
        const char* value;
    } steppers[] = {{hogs->cpu(), "CPU limit", "137 percent"},
                    {hogs->memory(), "Memory limit", "4 gigabytes"},
                    {storms->limit(), "Children limit", "200"}};
    for (const auto& s : steppers) {
        EXPECT_EQ(spoken(s.stepper, QAccessible::Name), s.name);
        EXPECT_EQ(spoken(s.stepper), s.value) << s.name;
        EXPECT_EQ(QAccessible::queryAccessibleInterface(s.stepper)->role(), QAccessible::SpinBox);
    }
    hogs->memory()->upButton()->click();
    // Gigabytes are counted in powers of two here: 5 × 1024³ = 5368709120. One click up goes from
    // 4 to 5.
    EXPECT_EQ(state.settings().hogs.thresholds.footprintBytes, 5368709120ULL);
    EXPECT_EQ(hogs->memory()->valueLabel()->text(), "Memory above 5 GB");
    EXPECT_EQ(spoken(hogs->memory()), "5 gigabytes");
    hogs->cpu()->downButton()->click();
    // A step of 50 is taken from the stored 137.5 and not from the 137 on the label, so the half
    // survives: 137.5 − 50 = 87.5.
    EXPECT_EQ(state.settings().hogs.thresholds.cpuPercent, 87.5);

    // Off the list: no entry selected, the stored value kept.
    auto* sustained = pane->findChild<QComboBox*>("diskSustained");
    EXPECT_EQ(sustained->currentIndex(), -1);
    EXPECT_EQ(state.settings().diskWrites.sustained, 200);

    // "Remove" drops every equal entry; the list follows.
    auto removes = hogs->allowList()->findChildren<QPushButton*>("removeAllowRule");
    // Three entries give three buttons, the repeated one included. The first click removes both
    // "node *" entries and leaves "make" with the only button. The buttons are looked up again
    // afterwards, because the list has been rebuilt.
    ASSERT_EQ(removes.size(), 3);
    removes[0]->click();
    settle();
    EXPECT_EQ(state.settings().hogs.allowRules, std::vector<std::string>{"make"});
    EXPECT_EQ(hogs->allowList()->findChildren<QPushButton*>("removeAllowRule").size(), 1);

    // The approval delay waits on its switch; a change made elsewhere shows.
    auto* notify = pane->agentNotify();
    // The group's line under its header stands above its card, not as a row in it.
    const auto* heading = notify->findChild<Label*>("groupHeaderCaption");
    ASSERT_NE(heading, nullptr);
    EXPECT_EQ(heading->text(), "Know when any AI agent is done or waiting on you.");
    // Climbs from the caption to the section and fails on any card in between.
    for (const QWidget* up = heading->parentWidget(); up && up != notify; up = up->parentWidget())
        EXPECT_EQ(dynamic_cast<const Card*>(up), nullptr);
    EXPECT_FALSE(notify->approvalDelay()->isEnabled());
    // Changes the rules behind the pane's back. The picker must become usable, and since 45 is not
    // one of its entries it must select none and not the nearest.
    state.updateAgentNotifyRules([](AgentNotifyRules& r) {
        r.needsApproval = true;
        r.approvalDelay = 45;
    });
    settle();
    EXPECT_TRUE(notify->approvalDelay()->isEnabled());
    EXPECT_EQ(notify->approvalDelay()->currentIndex(), -1);
    // Setting the index from code does not emit `activated`, which Qt reserves for a choice made
    // by the user, so the test emits it itself. Entry 1 stands for 15.
    notify->approvalDelay()->setCurrentIndex(1);
    Q_EMIT notify->approvalDelay()->activated(1);
    EXPECT_EQ(state.settings().agentNotify.approvalDelay, 15);

    // While no window is known the away switch says it holds nothing back.
    EXPECT_TRUE(notify->awayCaption()->text().startsWith("On Wayland"));
    // Once the fake desktop reports a window in front, the caption drops its Wayland remark and
    // describes what the switch does.
    harness.fakes.desktop->bringForward(4242);
    settle();
    EXPECT_EQ(notify->awayCaption()->text(), "Skip if the terminal is frontmost");
}

TEST_F(PanesTest, hookRowsRefuseFilesTheyMustNotChangeWithoutASheet) {
    // One row for each reason to refuse. The first two files belong to Claude Code and the last
    // two to Codex, and each expects its own message, so a general error would not pass.
    const struct {
        const char* name;
        int row; // 0 Claude Code, 1 Codex
        fs::path file;
        std::string bytes;
        std::string message;
    } cases[] = {
        {"invalid JSON", 0, claude, "{ not json",
         "Your Claude Code settings file isn't valid JSON, so Havlorn won't change it."},
        {"an array", 0, claude, "[1, 2]",
         "Your Claude Code settings file isn't a JSON object, so Havlorn won't change it."},
        {"another notify", 1, codex, "notify = [\"other-tool\"]\n",
         "Codex already runs another notify program, so Havlorn won't replace it. Add Havlorn's command to "
         "that "
         "program, or remove it first."},
        {"not UTF-8", 1, codex, "model = \"\xff\xfe\"\n",
         "Your Codex config file isn't valid UTF-8, so Havlorn won't change it."},
    };
    auto& state = start();
    auto* pane = open<AlertsPane>(state, SettingsPane::alerts);
    for (const auto& c : cases) {
        writeFile(c.file, c.bytes);
        auto* hook = row(pane, c.row);
        // The pane was opened before this file was written, so the row has to read its file again
        // before the click.
        hook->rebuild();
        hook->installButton()->click();
        settle();
        // The change is worked out in the background. Only when previewing() has ended does the
        // absence of a sheet mean a refusal and not a sheet still to come.
        ASSERT_TRUE(harness.until([&] { return !hook->previewing(); }));
        EXPECT_EQ(hook->message()->text().toStdString(), c.message) << c.name;
        EXPECT_FALSE(hook->sheet()) << c.name;
        // Compared byte for byte: a refusal may not even reformat the file.
        EXPECT_EQ(readFile(c.file), c.bytes) << c.name;
        // Takes the file away, so the next case does not start from this one's contents.
        fs::remove(c.file);
    }
}

TEST_F(PanesTest, installWithReturnUninstallAfterAnEditAndEscapeWritesNothing) {
    auto& state = start();
    auto* pane = open<AlertsPane>(state, SettingsPane::alerts);
    auto* hook = row(pane, 0);
    // isVisibleTo asks whether the control would show if the window did, so the position of the
    // pane's scrolling does not matter.
    ASSERT_TRUE(hook->installButton()->isVisibleTo(window));

    // Escape: nothing written, no message.
    hook->installButton()->click();
    settle();
    ASSERT_TRUE(harness.until([&] { return !hook->previewing(); }));
    ASSERT_TRUE(hook->sheet());
    EXPECT_TRUE(hook->sheet()->diffView()->isReadOnly());
    EXPECT_EQ(hook->sheet()->size(), DiffPreviewDialog::notifySize);
    EXPECT_EQ(hook->sheet()->installButton()->text(), "Install hooks for Claude Code");
    // There is no settings file yet, so whatever the hooks need appears as added lines.
    EXPECT_TRUE(hook->sheet()->diffView()->toPlainText().contains("+ "));
    QTest::keyClick(hook->sheet(), Qt::Key_Escape);
    settle();
    EXPECT_FALSE(hook->sheet());
    // Looking at the change must not create the file either, not even an empty one.
    EXPECT_FALSE(fs::exists(claude));
    EXPECT_FALSE(hook->message()->isVisibleTo(window));

    // The change can be selected and copied from the keyboard; Return from
    // the text installs, and the state learns the agent is hooked.
    hook->installButton()->click();
    settle();
    ASSERT_TRUE(harness.until([&] { return !hook->previewing(); }));
    ASSERT_TRUE(hook->sheet());
    QPlainTextEdit* diff = hook->sheet()->diffView();
    // A real click in the text moves the focus there. The keys after it go to whichever widget has
    // the focus, as they would for a user.
    QTest::mouseClick(diff->viewport(), Qt::LeftButton, {}, QPoint(8, 8));
    ASSERT_EQ(QApplication::focusWidget(), diff);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_C, Qt::ControlModifier);
    // The clipboard must hold the whole text, which shows that a read-only view still allows
    // selecting and copying.
    EXPECT_EQ(QApplication::clipboard()->text(), diff->toPlainText());
    // Pressed while the text has the focus, not the button. The text view must let Return through
    // to the dialog.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    settle();
    EXPECT_FALSE(hook->sheet());
    // Agents are known to the state by their display names, so the check uses the name shown in
    // the row.
    EXPECT_TRUE(state.hookedAgents().contains("Claude Code"));
    EXPECT_EQ(hook->message()->text(), "Hooks installed. A backup of ~/.claude/settings.json is next to it.");
    EXPECT_TRUE(hook->uninstallButton()->isVisibleTo(window));
    EXPECT_FALSE(hook->installButton()->isVisibleTo(window));

    // Edited since: only Havlorn's lines go, the backup stays.
    auto json = json::parse(readFile(claude)).value();
    // Stands for the user's own edit after the install. Putting the backup back would lose it, so
    // finding "opus" at the end shows that the current file was edited instead.
    json["model"] = "opus";
    writeFile(claude, json.dump());
    hook->uninstallButton()->click();
    settle();
    EXPECT_EQ(hook->message()->text(), "Removed Havlorn's lines. Your backup is kept.");
    EXPECT_FALSE(state.hookedAgents().contains("Claude Code"));
    EXPECT_TRUE(readFile(claude).find("opus") != std::string::npos);
    EXPECT_TRUE(hook->installButton()->isVisibleTo(window));
}

TEST_F(PanesTest, aFolderUnderARegularFileGivesTheFileErrorWithoutASheet) {
    writeFile(harness.dir / "plain", "a file");
    // A folder cannot be made below a regular file, so writing the settings must fail whoever runs
    // the test. The variable is changed before start() and replaces the one from SetUp.
    env.set("CLAUDE_CONFIG_DIR", (harness.dir / "plain" / "claude").string());
    auto& state = start();
    auto* pane = open<AlertsPane>(state, SettingsPane::alerts);
    auto* hook = row(pane, 0);
    hook->installButton()->click();
    settle();
    ASSERT_TRUE(harness.until([&] { return !hook->previewing(); }));
    EXPECT_FALSE(hook->sheet());
    // Only the beginning is compared, because the rest is the error's own text.
    EXPECT_TRUE(hook->message()->text().startsWith("Couldn't change the file: "))
        << hook->message()->text().toStdString();
    // The button is still offered, so the user can try again once the folder is put right.
    EXPECT_TRUE(hook->installButton()->isVisibleTo(window));
}

TEST_F(PanesTest, withoutTheToolBothRowsSaySoAndOfferNothing) {
    // The folder exists but holds no tool, since `withTool` is false. A hook would have no command
    // to run, so neither installing nor uninstalling is offered.
    auto& state = start(harness.dir / "bare", false);
    auto* pane = open<AlertsPane>(state, SettingsPane::alerts);
    for (int i = 0; i < 2; ++i) {
        EXPECT_TRUE(row(pane, i)->unavailable()->isVisibleTo(window));
        EXPECT_FALSE(row(pane, i)->installButton()->isVisibleTo(window));
        EXPECT_FALSE(row(pane, i)->uninstallButton()->isVisibleTo(window));
    }
    // Opening the second pane deletes the first window, so `pane` is not used from here on.
    auto* reaper = open<ReaperPane>(state, SettingsPane::reaper);
    EXPECT_TRUE(reaper->hook()->toolMissing()->isVisibleTo(window));
    EXPECT_FALSE(reaper->hook()->button()->isVisibleTo(window));
}

TEST_F(PanesTest, reaperSwitchesShowTheRulesInForce) {
    auto& state = start();
    // The reaper is off while its schedule rule is stored as on. The switches show what is in
    // force, so all of them are unchecked whatever is stored beneath.
    state.updateReaperRules([](ReaperRules& r) {
        r.enabled = false;
        r.onSchedule = true;
        r.runawayCPUPercent = 150.9;
        r.minimumAge = 999;
    });
    auto* pane = open<ReaperPane>(state, SettingsPane::reaper);
    ASSERT_TRUE(pane);
    using Rule = ReaperRules::Rule;
    for (const auto rule : ReaperRules::allRules)
        EXPECT_FALSE(pane->ruleSwitch(rule)->isChecked());
    EXPECT_FALSE(pane->runawayLimit()->isEnabled());
    // Cut off, not rounded: 150.9 reads as 150.
    EXPECT_EQ(pane->runawayLimit()->valueLabel()->text(), "CPU above 150%");
    EXPECT_EQ(spoken(pane->runawayLimit()), "150 percent");
    EXPECT_EQ(spoken(pane->runawayLimit(), QAccessible::Name), "Runaway CPU limit");
    // 999 is not one of the picker's ages, so no entry is selected.
    EXPECT_EQ(pane->minimumAge()->currentIndex(), -1);

    // At login while off: that rule alone, and the reaper on.
    pane->ruleSwitch(Rule::atLogin)->click();
    settle();
    EXPECT_TRUE(state.settings().reaper.enabled);
    EXPECT_FALSE(state.settings().reaper.onSchedule);
    EXPECT_TRUE(pane->ruleSwitch(Rule::atLogin)->isChecked());
    EXPECT_FALSE(pane->ruleSwitch(Rule::schedule)->isChecked());

    // The runaway limit steps once enabled; the title follows an interval off the list.
    pane->findChild<QCheckBox*>("runawayCPU")->click();
    settle();
    EXPECT_TRUE(pane->runawayLimit()->isEnabled());
    pane->runawayLimit()->upButton()->click();
    // The step is again 50 from the stored value: 150.9 + 50 = 200.9, which is shown and spoken as
    // 200.
    EXPECT_EQ(state.settings().reaper.runawayCPUPercent, 200.9);
    EXPECT_EQ(spoken(pane->runawayLimit()), "200 percent");
    // 5400 seconds are 90 minutes. The switch names the real interval even though the picker has
    // no entry for it.
    state.updateReaperRules([](ReaperRules& r) { r.interval = 5400; });
    settle();
    EXPECT_EQ(pane->ruleSwitch(Rule::schedule)->text(), "Every 90 min");
    EXPECT_EQ(spoken(pane->ruleSwitch(Rule::schedule), QAccessible::Name), "Every 90 min");
    EXPECT_EQ(pane->interval()->currentIndex(), -1);

    // The first week's dry run is on; a choice makes the override.
    EXPECT_TRUE(pane->dryRunSwitch()->isChecked());
    pane->dryRunSwitch()->click();
    settle();
    // The choice is stored as a plain false, which counts from then on in place of the first
    // week's default.
    EXPECT_EQ(state.settings().reaper.dryRunOverride, false);
    EXPECT_FALSE(pane->dryRunSwitch()->isChecked());
}

TEST_F(PanesTest, reaperControlsAreNamedAsTheirRowsAndTheScheduleReadsEvery) {
    auto& state = start();
    auto* pane = open<ReaperPane>(state, SettingsPane::reaper);
    ASSERT_TRUE(pane);
    auto* tree = test::accessibleOf(pane);
    using test::ReadControl;
    // The whole list is compared, in the order of the tree, so an extra control, an unnamed one or
    // a changed default fails here.
    EXPECT_EQ(test::readControls(tree),
              (std::vector<ReadControl>{{QAccessible::SpinBox, "Runaway CPU limit", "150 percent"},
                                        {QAccessible::ComboBox, "Every", "30 min"},
                                        {QAccessible::ComboBox, "Minimum ghost age", "6 h"}}));
    // Each name must occur exactly once as a check box: 0 would mean an unnamed switch, and 2 that
    // a screen reader reads it twice.
    for (const char* name : {"Runaway CPU", "When a session ends", "Every 30 min", "At login", "Dry run",
                             "Also catch \"likely\" origins", "Also catch orphaned dev servers"})
        EXPECT_EQ(test::nodesCalled(tree, QAccessible::CheckBox, name), 1) << name;
    // The label that names the schedule's picker shows nothing of its own:
    // only the picker says it.
    auto* every = test::findNamed(tree, "Every");
    ASSERT_NE(every, nullptr);
    EXPECT_EQ(every->role(), QAccessible::ComboBox);

    // A choice made as a screen reader makes it is stored, and read back.
    pane->interval()->setCurrentIndex(3);
    Q_EMIT pane->interval()->activated(3);
    settle();
    EXPECT_EQ(state.settings().reaper.interval, 3600);
    // Choosing a value must not change the name: the picker keeps its single label while its value
    // moves on.
    EXPECT_EQ(test::labelsOf(test::accessibleOf(pane->interval())), QStringList{"Every"});
    EXPECT_EQ(test::accessibleOf(pane->interval())->text(QAccessible::Value).toStdString(), "1 h");
}

TEST_F(PanesTest, everyPickerOfTheAlertsPaneIsLabelled) {
    auto& state = start();
    auto* pane = open<AlertsPane>(state, SettingsPane::alerts);
    ASSERT_TRUE(pane);
    QStringList labels;
    for (const auto& control : test::readControls(test::accessibleOf(pane))) {
        EXPECT_FALSE(control.label.isEmpty()) << ::testing::PrintToString(control);
        labels << control.label;
    }
    // The two known labels also guard the loop above, which would pass without checking anything
    // if no control were found.
    EXPECT_TRUE(labels.contains("Quiet for")) << labels.join(", ").toStdString();
    EXPECT_TRUE(labels.contains("Wait before an approval alert")) << labels.join(", ").toStdString();
}

TEST_F(PanesTest, theReviewListsSixGroupsAndAsksOnlyDuringADryRun) {
    auto& state = start();
    auto* pane = open<ReaperPane>(state, SettingsPane::reaper);
    auto* review = pane->review();
    // An empty kill log, read on the pool when shown.
    ASSERT_TRUE(harness.until([&] { return review->body()->findChild<QWidget*>("reviewEmpty") != nullptr; }));
    // With nothing to count there is no summary line.
    EXPECT_FALSE(review->summary()->isVisibleTo(window));

    // Seven items and a total of 9 keep three numbers apart: the rows shown (6), the items handed
    // over (7) and the count in the summary (9).
    DryRunReview seven;
    // The times go back a minute per item, so item 0 is the newest.
    for (int i = 0; i < 7; ++i)
        seven.items.push_back(
            {"node dev " + std::to_string(i), "Auto-reaper", std::nullopt, 1, kHarnessStart - i * 60.0, 0});
    seven.total = 9;
    // Only the first item has bytes to free, and it is among the six shown, so its row gives the
    // figure examined below.
    seven.items[0].wouldFreeBytes = 392'900'000;
    // Handed straight to the view in place of the result read from the empty log, so no kills have
    // to be made up on disk.
    review->apply(seven);
    EXPECT_EQ(review->body()->findChildren<QWidget*>("reviewRow").size(), 6);
    const auto* bytes = review->body()->findChild<Label*>("reviewBytes");
    ASSERT_NE(bytes, nullptr);
    // A figure in the row's sans face, not the command font, its digits of one width.
    EXPECT_NE(bytes->font().family(), Fonts::mono(TextStyle::body).family());
    EXPECT_TRUE(test::digitsOfOneWidth(bytes->font()));
    EXPECT_EQ(review->summary()->text(), "9 in 7 days");
    ASSERT_TRUE(review->turnOffButton());
    // The answer the review leads to stands out from keeping the dry run.
    const auto* off = dynamic_cast<const KitButton*>(review->turnOffButton());
    ASSERT_NE(off, nullptr);
    EXPECT_EQ(off->style(), KitButton::Style::prominent);
    review->turnOffButton()->click();
    settle();
    EXPECT_EQ(state.settings().reaper.dryRunOverride, false);
    // With the dry run off there is nothing left to ask, so the button goes. The rows stay, since
    // they tell what has already happened.
    EXPECT_FALSE(review->turnOffButton());
    EXPECT_EQ(review->body()->findChildren<QWidget*>("reviewRow").size(), 6);
}

// The session-end hook's command, run by /bin/sh as the agent runs it, hands
// the tool in a folder whose name holds a space and a quote one argv word.
TEST_F(PanesTest, theSessionEndHookRunsTheToolAsOneWord) {
    // The space would split an unquoted path into words, and the quote would end a simply
    // single-quoted one, so only proper escaping reaches the tool.
    const fs::path folder = harness.dir / "tool dir 'q";
    const fs::path record = harness.dir / "argv.txt";
    auto& state = start(folder, true, "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + record.string() + "'\n");
    auto* pane = open<ReaperPane>(state, SettingsPane::reaper);
    auto* hook = pane->hook();
    EXPECT_EQ(hook->status()->text(), "No hook");
    hook->button()->click();
    settle();
    ASSERT_TRUE(harness.until([&] { return !hook->previewing(); }));
    ASSERT_TRUE(hook->sheet());
    EXPECT_EQ(hook->sheet()->size(), DiffPreviewDialog::reapSize);
    QTest::keyClick(hook->sheet(), Qt::Key_Return);
    settle();
    EXPECT_EQ(hook->message()->text(), "Hook installed. Backup saved next to the settings file.");
    EXPECT_EQ(hook->status()->text(), "Hook installed");
    EXPECT_EQ(hook->button()->text(), "Remove hook");

    const auto settings = json::parse(readFile(claude)).value();
    // Follows the nesting of Claude Code's settings: an event holds a list of groups, and each
    // group holds its own list of hooks.
    const std::string command = settings["hooks"]["SessionEnd"][0]["hooks"][0]["command"].get<std::string>();
    // The shell becomes a direct child of this process, as it would be of the agent. The parent
    // pid it sees is therefore getpid(), the number expected after --session.
    const pid_t child = ::fork();
    if (child == 0) {
        ::execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    int status = 0;
    // Waits for the shell to end before the record is read, and leaves no zombie behind.
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    // Five arguments, one to a line, with the pid as a word of its own after --session.
    EXPECT_EQ(readFile(record),
              "reap\n--session\n" + std::to_string(::getpid()) + "\n--after-exit\n--quiet\n");

    // The same button now removes the hook, and the status returns to the words it began with.
    hook->button()->click();
    settle();
    EXPECT_EQ(hook->message()->text(), "Hook removed.");
    EXPECT_EQ(hook->status()->text(), "No hook");
}

TEST_F(PanesTest, snippetsOpenAndCopyExactlyTheirText) {
    auto& state = start();
    auto* pane = open<ReaperPane>(state, SettingsPane::reaper);
    auto* gemini = pane->hook()->findChild<QWidget*>("snippet-Gemini CLI");
    ASSERT_TRUE(gemini);
    auto* content = gemini->findChild<QWidget*>("snippetContent");
    EXPECT_FALSE(content->isVisibleTo(window));
    auto* toggle = gemini->findChild<QToolButton*>("snippetToggle");
    // Its title, clear of the arrow: the open disclosure is drawn as no pressed button.
    const auto title = [toggle] {
        // Leaves out the left third, where the arrow turns, and keeps the rest: of 100 pixels, 33
        // go and 67 stay. The width is taken by subtraction, so no column is lost when it does not
        // divide by three.
        const QImage all = toggle->grab().toImage();
        return all.copy(all.width() / 3, 0, all.width() - all.width() / 3, all.height());
    };
    const QImage closed = title();
    toggle->click();
    EXPECT_TRUE(content->isVisibleTo(window));
    // Pixel for pixel the same, so opening may change the arrow but neither the background nor the
    // text.
    EXPECT_EQ(title(), closed);
    gemini->findChild<QPushButton*>("snippetCopy")->click();
    // Exactly one call also shows that opening the disclosure copied nothing.
    ASSERT_EQ(harness.shell.calls.size(), 1u);
    // Entry 1 of the list has to be the Gemini CLI snippet whose widget was opened above; if the
    // list's order changes, this index must follow.
    EXPECT_EQ(harness.shell.calls[0], "clipboard:" + AgentSnippets::all()[1].snippet);
}
