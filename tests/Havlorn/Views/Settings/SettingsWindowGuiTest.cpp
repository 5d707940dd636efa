// The settings window on the offscreen platform over an AppState on fakes:
// pane requests, General's operations against the real autostart folder and
// settings.json, the tab order the main window reads, alert limits and
// protections read back as a new run would, the history store, and a
// launch-agent action that outlives its window.
#include "Havlorn/Kit/Label.h"
#include "Havlorn/Kit/Reveal.h"
#include "Havlorn/Kit/SettingsPage.h"
#include "Havlorn/Kit/Stepper.h"
#include "Havlorn/Kit/ToastView.h"
#include "Havlorn/Model/DateTexts.h"
#include "Havlorn/Model/MenuBarItemConfig.h"
#include "Havlorn/Model/Settings/AboutTexts.h"
#include "Havlorn/State/LoginItem.h"
#include "Havlorn/State/Preferences.h"
#include "Havlorn/State/support/StateHarness.h"
#include "Havlorn/Views/Settings/LaunchAgentsPane.h"
#include "Havlorn/Views/Settings/SettingsPanes.h"
#include "Havlorn/Views/Settings/SettingsWindow.h"
#include "Havlorn/Views/Settings/SystemAlertsSection.h"
#include "Havlorn/Views/Vitals/Segments.h"
#include "Havlorn/Views/support/FontChecks.h"
#include "Havlorn/Views/support/LaunchAgentProbe.h"

#include "HavlornCore/vitals/SystemAlerts.h"
#include "common/AccessibleWalk.h"

#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QFileInfo>
#include <QFontInfo>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QSignalSpy>
#include <QToolButton>

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <fstream>
#include <mutex>

#include <regex>
#include <sys/stat.h>

using namespace havlorn;
using namespace havlorn::test;
namespace fs = std::filesystem;

namespace {

// Runs four rounds because one handler often posts work for the next, such as a settings change
// that posts a redraw, which posts a layout. It waits for no thread: results that come from
// background work need harness.until instead.
void settle() {
    for (int i = 0; i < 4; ++i)
        QApplication::processEvents();
}

// A window as the shell makes one (it deletes itself when closed).
QPointer<SettingsWindow> openWindow(AppState& state, SettingsContext context = {}) {
    // The raw pointer becomes a QPointer on return, so a test sees null once the window has
    // deleted itself, and a later delete of that null pointer does nothing. The window is shown
    // and settled first, so its initial pane is built by the time the caller looks.
    auto* window = new SettingsWindow(state, std::move(context));
    window->show();
    settle();
    return window;
}

// Selecting comes first because a pane is built only when first shown: window.pane() gives null
// before that. The cast also gives null when the pane is of another class than T, so a wrong pair
// of type and pane shows up as a null pointer.
template <typename T> T* paneOf(SettingsWindow& window, SettingsPane pane) {
    window.select(pane);
    settle();
    return dynamic_cast<T*>(window.pane(pane));
}

// A file that cannot be opened reads as an empty string, not as an error. Callers that look for
// content fail on it by themselves and print what was read.
std::string readFile(const fs::path& path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The hairlines between a group's rows that would be drawn.
int shownSeparators(QWidget* group, QWidget* top) {
    // Separators are recognised by shape alone: a widget whose minimum and maximum height are both
    // 1. Any other widget fixed at one pixel inside the group would be counted too.
    // isVisibleTo(top) asks whether the widget would show if top did, so a hidden row's own
    // separator drops out.
    int n = 0;
    for (auto* child : group->findChildren<QWidget*>())
        if (child->minimumHeight() == 1 && child->maximumHeight() == 1 && child->isVisibleTo(top)) ++n;
    return n;
}

// How far the most distinct pixel stands from the corner's background, 0–255.
int inkContrast(const QImage& image) {
    // The top left pixel stands for the background, so the image must have no ink in that corner.
    // The result is the largest difference in a single channel: on a background of (250, 250,
    // 250), a pixel of (100, 120, 110) differs by 150, 130 and 140 and so gives 150. A flat image
    // gives 0.
    const QColor background = image.pixelColor(0, 0);
    int most = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            most =
                std::max({most, std::abs(c.red() - background.red()),
                          std::abs(c.green() - background.green()), std::abs(c.blue() - background.blue())});
        }
    return most;
}

// The harness owns the state the window refers to, so the window has to go first. TearDown runs
// before the fixture's members are destroyed, and it also runs after a failed ASSERT. A window
// that closed itself has left a null pointer, which delete accepts.
struct SettingsWindowTest : ::testing::Test {
    StateHarness harness;
    QPointer<SettingsWindow> window;
    void TearDown() override { delete window.data(); }
};

} // namespace

// Covers both moments a request can come: before the window exists, where opening has to pick it
// up, and while the window is open, where it has to follow the change. In both cases the request
// is cleared once its pane shows, so it cannot select that pane a second time.
TEST_F(SettingsWindowTest, requestsSelectAndClearOnlyWhenTheyNameAPane) {
    auto& state = harness.start();
    state.setRequestedSettingsTab("integrations");
    window = openWindow(state);
    EXPECT_EQ(window->selection(), SettingsPane::integrations);
    EXPECT_EQ(window->headerTitle()->text(), "Integrations");
    EXPECT_FALSE(state.requestedSettingsTab());
    EXPECT_EQ(window->sidebar()->count(), 13);

    state.setRequestedSettingsTab("menuBar");
    settle();
    EXPECT_EQ(window->selection(), SettingsPane::menuBar);
    EXPECT_FALSE(state.requestedSettingsTab());

    // The names are matched exactly: "MenuBar" differs from "menuBar" only in its first letter and
    // still selects nothing. A request that names no pane leaves the selection alone and stays
    // stored, unlike one that was served.
    for (const std::string bad : {"MenuBar", "", "settings"}) {
        state.setRequestedSettingsTab(bad);
        settle();
        EXPECT_EQ(window->selection(), SettingsPane::menuBar) << bad;
        EXPECT_EQ(state.requestedSettingsTab(), bad);
    }
}

TEST_F(SettingsWindowTest, opensOnGeneralAndFitsASmallScreen) {
    auto& state = harness.start();
    window = openWindow(state);
    EXPECT_EQ(window->selection(), SettingsPane::general);
    EXPECT_EQ(window->headerSubtitle()->text(), "How Havlorn starts and how often it checks.");
    EXPECT_TRUE(dynamic_cast<GeneralPane*>(window->pane(SettingsPane::general)));
    EXPECT_FALSE(window->pane(SettingsPane::about)); // built when first shown
    const QSize available = QGuiApplication::primaryScreen()->availableGeometry().size();
    // boundedTo takes the smaller value for width and height separately. On a screen with 1280 by
    // 640 available the window would be 940 by 640: the full width, with only the height cut.
    EXPECT_EQ(window->size(), QSize(940, 672).boundedTo(available));
}

// Checks the toggle against the file itself, in both directions, and then the other way round: a
// file that appears without the toggle must switch the toggle on.
TEST_F(SettingsWindowTest, launchAtLoginWritesAndRemovesTheAutostartEntry) {
    auto& state = harness.start();
    window = openWindow(state);
    auto* general = paneOf<GeneralPane>(*window, SettingsPane::general);
    const auto entry = state.loginItem().entryPath();
    general->launchAtLogin()->click();
    settle();
    EXPECT_TRUE(fs::exists(entry));
    EXPECT_TRUE(general->launchAtLogin()->isChecked());
    general->launchAtLogin()->click();
    settle();
    EXPECT_FALSE(fs::exists(entry));

    // Made behind Havlorn's back: the pane reads it when it shows again.
    fs::create_directories(entry.parent_path());
    // The text is made for this copy's own executable, since an entry for another program would
    // not count as enabled. The assertion after it confirms this before the pane is blamed for a
    // toggle that stays off.
    std::ofstream(entry) << LoginItem::entryText(state.loginItem().executable()).value();
    ASSERT_TRUE(state.loginItem().enabled());
    window->hide();
    window->show();
    settle();
    EXPECT_TRUE(general->launchAtLogin()->isChecked());
}

// First run from a build tree, then the installed copy: the old entry is no
// entry of this copy's, Settings names it, and switching on replaces it.
TEST_F(SettingsWindowTest, anEntryForAnotherCopyIsNamedAndReplacedBySwitchingOn) {
    auto& state = harness.start();
    // Nothing is ever created at this path, which is why the pane calls the copy gone. The folder
    // name has a space in it, so the path must come through the entry file whole to match the
    // message expected below.
    const auto built = fs::path(harness.appSupport()).parent_path() / "build tree" / "Havlorn";
    // Two parent_path() calls go from the entry file past the autostart folder to the folder that
    // holds it. Built on that same folder, both login items use one entry file and differ only in
    // the executable they expect in it.
    LoginItem buildTree(state.loginItem().entryPath().parent_path().parent_path(), built);
    ASSERT_EQ(buildTree.setEnabled(true), std::nullopt);
    window = openWindow(state);
    auto* general = paneOf<GeneralPane>(*window, SettingsPane::general);
    settle();
    EXPECT_FALSE(general->launchAtLogin()->isChecked());
    ASSERT_TRUE(general->launchOther()->isVisibleTo(window));
    EXPECT_EQ(general->launchOther()->text().toStdString(),
              "The login entry names a copy that is gone, so nothing starts: " + built.string());

    general->launchAtLogin()->click();
    settle();
    EXPECT_TRUE(general->launchAtLogin()->isChecked());
    EXPECT_FALSE(general->launchOther()->isVisibleTo(window));
    EXPECT_TRUE(state.loginItem().enabled());
    // The two items share one file, so replacing the entry for this copy must also end the other
    // copy's claim to it. Had a second entry been written beside the first, this would still be
    // true.
    EXPECT_FALSE(buildTree.enabled());
}

TEST_F(SettingsWindowTest, anAutostartFolderUnderAFileShowsTheErrorWithTheToggleOff) {
    auto& state = harness.start();
    // A regular file now stands where the folder has to be, so no entry can be created below it.
    // Unlike a folder without write permission, this fails for root as well.
    const auto autostart = state.loginItem().entryPath().parent_path();
    fs::remove_all(autostart);
    fs::create_directories(autostart.parent_path());
    std::ofstream(autostart) << "not a folder";
    window = openWindow(state);
    auto* general = paneOf<GeneralPane>(*window, SettingsPane::general);
    EXPECT_FALSE(general->launchError()->isVisibleTo(window));
    // SettingsGroup has no meta-object of its own: findChild cannot tell it apart.
    SettingsGroup* group = nullptr;
    // Takes the first group that findChildren comes to, which is the one with the launch toggle;
    // the separator counts below depend on that.
    for (auto* child : general->findChildren<QWidget*>())
        if (!group) group = dynamic_cast<SettingsGroup*>(child);
    ASSERT_TRUE(group);
    // Launch at login, check every, grace: two hairlines; the hidden error row takes its own.
    EXPECT_EQ(shownSeparators(group, window), 2);
    // The click checks the box before the write is tried. When the write fails the pane has to
    // uncheck it again, or it would claim a login entry that does not exist. The error row then
    // brings one more hairline, from 2 to 3.
    general->launchAtLogin()->click();
    settle();
    EXPECT_FALSE(general->launchAtLogin()->isChecked());
    EXPECT_TRUE(general->launchError()->isVisibleTo(window));
    EXPECT_EQ(shownSeparators(group, window), 3);
    EXPECT_TRUE(general->launchError()->text().startsWith("Couldn't change launch at login: "))
        << general->launchError()->text().toStdString();
}

// Shows and hides rows of a live group and counts the hairlines after each change, with no
// settling between: the group has to follow a row's visibility at once.
TEST(SettingsGroupGui, aSeparatorOnlyStandsBetweenTwoShownRows) {
    struct Case {
        std::vector<int> hidden;
        int separators;
    };
    // With four rows the count is one less than the rows still shown, and never below 0. Hiding
    // {0, 1} leaves two rows and 1 separator; hiding all four leaves 0. Hiding the first, a middle
    // or the last row alone gives 2 each time, so no separator is left at either edge.
    for (const auto& c :
         std::vector<Case>{{{}, 3}, {{0}, 2}, {{1}, 2}, {{3}, 2}, {{0, 1}, 1}, {{0, 1, 2, 3}, 0}}) {
        // Each case gets its own top widget on the stack. It is the group's parent, so the group
        // and its rows are deleted with it at the end of the round.
        QWidget top;
        auto* group = new SettingsGroup(QStringLiteral("Group"), &top);
        std::vector<QWidget*> rows;
        for (int i = 0; i < 4; ++i)
            rows.push_back(group->addRow(QStringLiteral("Row %1").arg(i), nullptr));
        top.show();
        for (const int i : c.hidden)
            rows[i]->hide();
        EXPECT_EQ(shownSeparators(group, &top), c.separators) << ::testing::PrintToString(c.hidden);
        // Shown again, every row has its separator back.
        for (const int i : c.hidden)
            rows[i]->show();
        EXPECT_EQ(shownSeparators(group, &top), 3) << ::testing::PrintToString(c.hidden);
    }
}

TEST_F(SettingsWindowTest, intervalAndGraceGoThroughTheSettingsFile) {
    auto& state = harness.start();
    window = openWindow(state);
    auto* general = paneOf<GeneralPane>(*window, SettingsPane::general);
    // setCurrentIndex changes what the box shows but does not emit activated, which Qt keeps for a
    // choice made by the user. The test emits it by hand to act as that user. Index 2 is the 30
    // second option.
    general->interval()->setCurrentIndex(2);
    Q_EMIT general->interval()->activated(2);
    EXPECT_EQ(state.settings().samplingInterval, 30);
    const double before = state.settings().gracePeriod;
    // One press of the stepper adds one second, measured from whatever the default is, so this
    // line does not depend on that default.
    general->grace()->upButton()->click();
    EXPECT_EQ(state.settings().gracePeriod, before + 1);
    // Spoken as the label shows it: the whole seconds, with the unit.
    state.updateSettings([](HavlornSettings& s) { s.gracePeriod = 2.5; });
    settle();
    const QAccessibleInterface* grace = QAccessible::queryAccessibleInterface(general->grace());
    EXPECT_EQ(grace->text(QAccessible::Name), "Grace period before SIGKILL");
    EXPECT_EQ(grace->text(QAccessible::Value), "2 seconds");
    const std::string saved = readFile(harness.appSupport() / "settings.json");
    // The character after 30 has to be a comma, a closing brace or white space. Without that, a
    // stored 300 or 30.5 would pass as well.
    EXPECT_TRUE(std::regex_search(saved, std::regex("\"samplingInterval\"\\s*:\\s*30[,}\\s]"))) << saved;

    // Off the list (a hand-edited file): no option stands selected.
    state.updateSettings([](HavlornSettings& s) { s.samplingInterval = 7; });
    settle();
    EXPECT_EQ(general->interval()->currentIndex(), -1);
}

TEST_F(SettingsWindowTest, aSettingsFileThatCannotBeSavedShowsOneBanner) {
    auto& state = harness.start();
    window = openWindow(state);
    // settings.json's folder becomes a regular file: the next save fails.
    const auto folder = harness.appSupport();
    // The real folder is moved aside rather than deleted, so that it can be put back below and the
    // same window can save again.
    fs::rename(folder, folder.string() + ".aside");
    std::ofstream(folder) << "not a folder";
    auto* general = paneOf<GeneralPane>(*window, SettingsPane::general);
    general->grace()->upButton()->click();
    settle();
    const auto banners = window->findChildren<QWidget*>("saveBanner");
    // Exactly one, so a failed save must not stack a second banner on the first. The search is by
    // object name over the whole window, hidden widgets included.
    ASSERT_EQ(banners.size(), 1);
    EXPECT_TRUE(banners[0]->isVisibleTo(window));
    const auto labels = banners[0]->findChildren<Label*>();
    // Only the two ends of the message are compared. What stands between them is the reason for
    // the failure, whose wording comes from elsewhere and may differ between systems.
    const bool named = std::any_of(labels.begin(), labels.end(), [](Label* l) {
        return l->text().startsWith("Couldn't save settings.json: ") &&
               l->text().endsWith(". Changes hold until Havlorn quits.");
    });
    EXPECT_TRUE(named);
    paneOf<AboutPane>(*window, SettingsPane::about);
    EXPECT_TRUE(banners[0]->isVisibleTo(window)); // above every pane

    fs::remove(folder);
    // The file has to be removed before the folder can take its name back. Nothing retries the
    // save by itself here: it takes the next change, the press on the down button, to save again
    // and end the warning.
    fs::rename(folder.string() + ".aside", folder);
    general->grace()->downButton()->click();
    settle();
    // Hidden widgets would be found too, so an empty list means that the banner was taken out of
    // the window and not merely hidden.
    EXPECT_TRUE(window->findChildren<QWidget*>("saveBanner").empty());
}

// A settings.json that cannot be read is told above every pane with the way
// out, until a change saves a fresh file.
TEST_F(SettingsWindowTest, aSettingsFileThatCannotBeReadShowsABannerUntilASave) {
    fs::create_directories(harness.appSupport());
    // The comma before the last brace is what makes this invalid JSON. The file has to exist
    // before harness.start(), since the state reads its settings as it starts.
    std::ofstream(harness.appSupport() / "settings.json") << R"({"mcp":{"enabled":true},})";
    auto& state = harness.start();
    window = openWindow(state);
    const auto banners = window->findChildren<QWidget*>("settingsBanner");
    ASSERT_EQ(banners.size(), 1);
    EXPECT_TRUE(banners[0]->isVisibleTo(window));
    // The labels come in the order they were added: the title first, then the explanation.
    // value(i) gives an empty string when an index is missing, so a banner with fewer labels fails
    // the comparison instead of ending the run.
    QStringList texts;
    for (auto* label : banners[0]->findChildren<Label*>())
        texts << label->text();
    EXPECT_EQ(texts.value(0), "Settings unreadable");
    EXPECT_EQ(
        texts.value(1).toStdString(),
        "Havlorn can't read " + (harness.appSupport() / "settings.json").string() +
            " (it is not valid JSON), so it runs on the default settings and stops nothing on its own: "
            "the reaper only logs what it would stop. Fix the file, or change any setting: Havlorn then "
            "keeps the unreadable file aside as settings.json.bad-<time> and saves the settings shown "
            "in Settings.");
    paneOf<AboutPane>(*window, SettingsPane::about);
    EXPECT_TRUE(banners[0]->isVisibleTo(window)); // above every pane

    auto* general = paneOf<GeneralPane>(*window, SettingsPane::general);
    general->grace()->upButton()->click();
    settle();
    // This banner is hidden but still exists, so the pointer taken earlier can be used here. The
    // save banner is different: it leaves the window when it goes.
    EXPECT_FALSE(banners[0]->isVisibleTo(window));
    EXPECT_FALSE(window->findChild<QWidget*>("saveBanner"));
}

TEST_F(SettingsWindowTest, movingCPUUpReordersTheMainWindowTabs) {
    auto& state = harness.start();
    window = openWindow(state);
    auto* customize = paneOf<CustomizePane>(*window, SettingsPane::customize);
    ASSERT_FALSE(customize->systemList()->upButton(0)->isEnabled());
    // Moving row 1 up swaps it with row 0. The stored list then starts with cpu, overview, memory,
    // which makes CPU the first system tab.
    customize->systemList()->upButton(1)->click();
    settle();
    const auto stored = state.preferences().string("customize.tabOrder").value_or("");
    EXPECT_TRUE(stored.starts_with("cpu,overview,memory")) << stored;
    EXPECT_EQ(orderedTabs(MainTabs::systemTabs, stored).front(), MainTab::cpu);
    // One stored list serves both groups. Moving a system tab must leave the tool tabs in their
    // default order when the same list is read for them.
    EXPECT_EQ(orderedTabs(MainTabs::toolTabs, stored), MainTabs::toolTabs);
    // The list redraws from the stored order: CPU now has no up arrow.
    EXPECT_FALSE(customize->systemList()->upButton(0)->isEnabled());
    EXPECT_TRUE(customize->systemList()->upButton(1)->isEnabled());
    window->findChild<QPushButton*>("resetOrder")->click();
    // Resetting stores an empty string and does not remove the key: a missing key would read as no
    // value at all. orderedTabs is given an empty string above too when nothing is stored, so both
    // mean the default order.
    EXPECT_EQ(state.preferences().string("customize.tabOrder"), "");
}

TEST_F(SettingsWindowTest, aDisabledArrowIsDrawnFainterThanAnEnabledOne) {
    auto& state = harness.start();
    window = openWindow(state);
    // Both arrows belong to one list and show the same icon, so any difference in their contrast
    // comes from the enabled state alone. Row 0 cannot move up, which makes its arrow the disabled
    // one.
    auto* list = paneOf<CustomizePane>(*window, SettingsPane::customize)->systemList();
    QToolButton* first = list->upButton(0);
    QToolButton* second = list->upButton(1);
    ASSERT_FALSE(first->isEnabled());
    ASSERT_TRUE(second->isEnabled());
    const int off = inkContrast(first->grab().toImage());
    const int on = inkContrast(second->grab().toImage());
    // An icon that failed to draw gives 0, and then there would be nothing to compare.
    EXPECT_GT(on, 0);
    // Fainter means less than half the contrast: 60 against 130 passes, as 120 is below 130, while
    // 70 against 130 fails, as 140 is not.
    EXPECT_LT(off * 2, on) << "disabled " << off << ", enabled " << on;
}

// The panel's items: a switched-off item's style is disabled but kept, every
// change saves the whole list, and the arrows reorder it for good.
TEST_F(SettingsWindowTest, panelItemsSaveTheWholeListOnEachChange) {
    using Item = MenuBarItemConfig;
    auto& state = harness.start();
    window = openWindow(state);
    auto* pane = paneOf<MenuBarPane>(*window, SettingsPane::menuBar);
    ASSERT_NE(pane, nullptr);
    EXPECT_FALSE(state.preferences().string(Item::storedKey).has_value()) << "opening writes nothing";
    // Looks the row up anew on each call. After a move the same index stands for another item, so
    // a row kept from before would be the wrong one.
    const auto row = [&](int i) { return pane->itemRow(i); };
    for (std::size_t i = 0; i < Item::allMetrics.size(); ++i)
        EXPECT_EQ(row(static_cast<int>(i))->objectName().toStdString(),
                  "item-" + std::string(toString(Item::allMetrics[i])));
    const int last = static_cast<int>(Item::allMetrics.size()) - 1;
    EXPECT_FALSE(row(0)->findChild<QToolButton*>("up")->isEnabled());
    EXPECT_TRUE(row(0)->findChild<QToolButton*>("down")->isEnabled());
    EXPECT_FALSE(row(last)->findChild<QToolButton*>("down")->isEnabled());

    // Row 1 is Memory in the default order. These two pointers are used only until the move below;
    // after it the controls are fetched again from their rows.
    auto* on = row(1)->findChild<QCheckBox*>("on");
    auto* style = row(1)->findChild<SegmentedPicker*>("style");
    ASSERT_TRUE(on && style);
    EXPECT_FALSE(on->isChecked());
    EXPECT_FALSE(style->isEnabled()) << "a switched-off item's style";
    on->click();
    EXPECT_TRUE(style->isEnabled());
    // The picker's buttons stand in the order of the Style values, which lets the value serve as
    // the button's index.
    style->button(static_cast<int>(Item::Style::graph))->click();
    auto saved = Item::load(state.preferences());
    // Only Memory was touched, yet every metric has to be in the saved list. The others must be
    // there switched off and in the number style, so nothing about them is left to be filled in
    // later.
    ASSERT_EQ(saved.size(), Item::allMetrics.size());
    for (const auto& item : saved) {
        const bool isMemory = item.metric == Item::Metric::memory;
        EXPECT_EQ(item.on, isMemory) << toString(item.metric);
        EXPECT_EQ(item.style, isMemory ? Item::Style::graph : Item::Style::number) << toString(item.metric);
    }
    // Switching off must not reset the style, either on the screen or in the stored list. Memory
    // is still at index 1 of that list because nothing has moved yet. The last click switches it
    // on again, so that the move below has a state to carry along.
    on->click();
    EXPECT_FALSE(style->isEnabled());
    EXPECT_EQ(style->current(), static_cast<int>(Item::Style::graph)) << "kept while off";
    EXPECT_EQ(Item::load(state.preferences())[1].style, Item::Style::graph);
    on->click();

    // Down on CPU: CPU stands below Memory, in the rows and in the stored list.
    QTest::mouseClick(row(0)->findChild<QToolButton*>("down"), Qt::LeftButton);
    settle();
    // The order and the switch are read back from the preferences first and from the rows after
    // that, so a list that only looks reordered on the screen fails here.
    saved = Item::load(state.preferences());
    EXPECT_EQ(saved[0].metric, Item::Metric::memory);
    EXPECT_EQ(saved[1].metric, Item::Metric::cpu);
    EXPECT_TRUE(saved[0].on);
    EXPECT_EQ(row(0)->objectName(), "item-memory");
    EXPECT_EQ(row(1)->objectName(), "item-cpu");
    EXPECT_FALSE(row(0)->findChild<QToolButton*>("up")->isEnabled());
    EXPECT_TRUE(row(1)->findChild<QToolButton*>("up")->isEnabled());
    EXPECT_TRUE(row(0)->findChild<SegmentedPicker*>("style")->isEnabled()) << "the switch moved with its row";

    // A new window reads the order back.
    delete window.data();
    // Deleting the window also deleted its pane, so the pane pointer has to be fetched again
    // before it is used. What the new rows show can only come from the stored list.
    window = openWindow(state);
    pane = paneOf<MenuBarPane>(*window, SettingsPane::menuBar);
    EXPECT_EQ(pane->itemRow(0)->objectName(), "item-memory");
    EXPECT_TRUE(pane->itemRow(0)->findChild<QCheckBox*>("on")->isChecked());
}

// Customize: the colour rows mark the stored set, the Numbers choice names
// the face the "42%" preview draws in, the segmented pickers write their keys.
TEST_F(SettingsWindowTest, customizeMarksTheSetPreviewsTheFaceAndStoresTheLook) {
    auto& state = harness.start();
    auto& prefs = state.preferences();
    window = openWindow(state);
    auto* pane = paneOf<CustomizePane>(*window, SettingsPane::customize);
    ASSERT_NE(pane, nullptr);
    // Collects the mark of each row, so one comparison shows both that the right row is marked and
    // that no other is.
    const auto marked = [&] {
        std::vector<bool> out;
        for (auto* row : pane->themeRows())
            out.push_back(row->marked());
        return out;
    };
    ASSERT_EQ(pane->themeRows().size(), 3u);
    EXPECT_EQ(marked(), (std::vector<bool>{true, false, false})) << "nothing stored marks Havlorn";
    // The point lies near the row's left end and top. A click there has to choose the set, so the
    // row as a whole takes the mouse.
    QTest::mouseClick(pane->themeRows()[2], Qt::LeftButton, {}, QPoint(40, 8));
    EXPECT_EQ(prefs.string("customize.theme"), "calm");
    EXPECT_EQ(marked(), (std::vector<bool>{false, false, true}));

    auto* numbers = pane->numbers();
    ASSERT_EQ(numbers->count(), 3);
    EXPECT_EQ(numbers->currentIndex(), 0);
    EXPECT_EQ(numbers->itemText(0), "Geist");
    EXPECT_EQ(numbers->itemText(2), "Geist Mono");
    EXPECT_EQ(pane->preview()->text(), "42%");
    // Starts from the last face because index 0 is already selected: each of the three rounds then
    // changes the face, and the last one returns to the first.
    for (int i : {2, 1, 0}) {
        numbers->setCurrentIndex(i);
        Q_EMIT numbers->activated(i);
        EXPECT_EQ(prefs.string("customize.font"), numbers->itemData(i).toString().toStdString());
        // QFontInfo tells which family is really drawn, whereas the font itself only tells which
        // one was asked for. A face that is not loaded would be replaced silently and is noticed
        // only this way.
        EXPECT_EQ(QFontInfo(pane->preview()->font()).family(), numbers->itemText(i)) << i;
    }

    EXPECT_EQ(pane->density()->current(), 0);
    EXPECT_EQ(pane->charts()->current(), 0);
    // Both pickers start at 0, so button 1 is a real change. The preferences keep words, not
    // indexes: "compact" and "bars".
    pane->density()->button(1)->click();
    pane->charts()->button(1)->click();
    EXPECT_EQ(prefs.string("customize.density"), "compact");
    EXPECT_EQ(prefs.string("customize.chartStyle"), "bars");

    // A new pane shows what is stored.
    delete window.data();
    window = openWindow(state);
    pane = paneOf<CustomizePane>(*window, SettingsPane::customize);
    EXPECT_EQ(pane->density()->current(), 1);
    EXPECT_EQ(pane->charts()->current(), 1);
    EXPECT_EQ(marked(), (std::vector<bool>{false, false, true}));
}

// The keys of a desktop's settings window: F6 goes between the sidebar and
// the pane, Escape and Ctrl+W close it.
TEST_F(SettingsWindowTest, f6MovesBetweenSidebarAndPaneAndEscapeOrCtrlWCloses) {
    auto& state = harness.start();
    // The whole round is run once for each closing key, each time with a fresh window, since the
    // one before it has been closed and deleted.
    for (const auto& close : {QKeySequence(Qt::Key_Escape), QKeySequence(Qt::CTRL | Qt::Key_W)}) {
        SCOPED_TRACE(close.toString().toStdString());
        window = openWindow(state);
        // Focus and key events go to the active window only. Without waiting for that,
        // focusWidget() could still be null and the keys would lead nowhere.
        QApplication::setActiveWindow(window);
        ASSERT_TRUE(QTest::qWaitForWindowActive(window));
        window->sidebar()->setFocus(Qt::TabFocusReason);
        QTest::keyClick(window->sidebar(), Qt::Key_F6);
        // Which control takes the focus is left open. It only has to be inside this window and
        // must not be the sidebar.
        QWidget* inPane = QApplication::focusWidget();
        ASSERT_NE(inPane, nullptr);
        EXPECT_NE(inPane, window->sidebar());
        EXPECT_TRUE(window->isAncestorOf(inPane));
        QTest::keyClick(inPane, Qt::Key_F6);
        EXPECT_EQ(QApplication::focusWidget(), window->sidebar()) << "round to the sidebar";
        // Going backwards has to return to the very same widget, not just to some control in the
        // pane.
        QTest::keyClick(window->sidebar(), Qt::Key_F6, Qt::ShiftModifier);
        EXPECT_EQ(QApplication::focusWidget(), inPane) << "and back";

        // The key is sent to the control that has the focus inside the pane, so closing has to
        // work from there and not only from the window itself.
        QTest::keySequence(QApplication::focusWidget(), close);
        // The closed window is deleted by a deferred event. Naming that event type runs it here,
        // as the test has no event loop of its own whose return would do so.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_TRUE(window.isNull()) << "closed, and gone";
    }
}

// Each control says what it acts on: the rows' arrows their row, the hook
// buttons their agent; the chart colours are radio buttons, the set in use checked.
TEST_F(SettingsWindowTest, repeatedControlsSayWhatTheyActOnAndTheChartColoursReadAsRadioButtons) {
    auto& state = harness.start();
    window = openWindow(state);
    EXPECT_EQ(window->sidebar()->accessibleName(), "Settings pages");
    auto* customize = paneOf<CustomizePane>(*window, SettingsPane::customize);
    ASSERT_NE(customize, nullptr);
    auto* tree = test::accessibleOf(customize);
    // A bare "Move up" would be the same for every row when heard without the screen. No button
    // may carry it; the name has to include the row, as in "Move CPU down".
    EXPECT_EQ(test::nodesCalled(tree, QAccessible::PushButton, "Move up"), 0);
    EXPECT_EQ(test::nodesCalled(tree, QAccessible::Button, "Move up"), 0);
    const auto names = test::namesBelow(tree);
    EXPECT_TRUE(names.contains("Move CPU down")) << names.join(" | ").toStdString();
    ASSERT_EQ(customize->themeRows().size(), 3u);
    for (auto* row : customize->themeRows()) {
        auto* node = test::accessibleOf(row);
        EXPECT_EQ(node->role(), QAccessible::RadioButton) << row->accessibleName().toStdString();
        EXPECT_EQ(node->childCount(), 0) << "the label repeats the name: not read";
        // With nothing stored the first set is the one in use, so exactly the first row reads as
        // checked.
        EXPECT_EQ(node->state().checked, row == customize->themeRows()[0]);
    }
    // The checked state has to follow the choice on both sides: the new row gains it and the old
    // row loses it, as in any group of radio buttons.
    QTest::mouseClick(customize->themeRows()[2], Qt::LeftButton, {}, QPoint(40, 8));
    EXPECT_TRUE(test::accessibleOf(customize->themeRows()[2])->state().checked);
    EXPECT_FALSE(test::accessibleOf(customize->themeRows()[0])->state().checked);
}

// Units: two titled groups, the footer under the network one only; nothing
// stored selects Celsius and bytes, and each choice writes exactly its value.
TEST_F(SettingsWindowTest, unitsSelectTheDefaultsAndWriteExactlyTheChosenValue) {
    auto& state = harness.start();
    auto& prefs = state.preferences();
    window = openWindow(state);
    auto* pane = paneOf<UnitsPane>(*window, SettingsPane::units);
    ASSERT_NE(pane, nullptr);
    const auto headers = pane->findChildren<QLabel*>("groupHeader");
    ASSERT_EQ(headers.size(), 2);
    EXPECT_EQ(headers[0]->text(), "Temperature");
    EXPECT_EQ(headers[1]->text(), "Network speed");
    const auto footers = pane->findChildren<QLabel*>("groupFooter");
    ASSERT_EQ(footers.size(), 1);
    // The footer and the second header have the same parent, which is how the test knows that the
    // footer belongs to the network group.
    EXPECT_EQ(footers[0]->parentWidget(), headers[1]->parentWidget());
    EXPECT_EQ(footers[0]->text(), "Bytes match the file manager and download sizes. Bits match what internet "
                                  "providers quote.");

    // The entries of titles and values go together by index: button i shows titles[i] and stores
    // values[i]. For temperature, button 1 reads "Fahrenheit" and writes "F".
    const struct {
        SegmentedPicker* picker;
        const char* key;
        QString titles[2];
        const char* values[2];
    } units[] = {
        {pane->temperature(), "units.temperature", {"Celsius", "Fahrenheit"}, {"C", "F"}},
        {pane->network(), "units.network", {"Bytes (MB/s)", "Bits (Mbps)"}, {"bytes", "bits"}},
    };
    for (const auto& unit : units) {
        SCOPED_TRACE(unit.key);
        EXPECT_EQ(unit.picker->button(0)->text(), unit.titles[0]);
        EXPECT_EQ(unit.picker->button(1)->text(), unit.titles[1]);
        EXPECT_EQ(unit.picker->current(), 0);
        EXPECT_EQ(prefs.string(unit.key), std::nullopt) << "showing the pane writes nothing";
        // Button 1 comes first because 0 is already selected. Going back to 0 then shows that
        // choosing the default writes its value, "C" or "bytes", instead of leaving the key out.
        for (const int choice : {1, 0}) {
            QTest::mouseClick(unit.picker->button(choice), Qt::LeftButton);
            EXPECT_EQ(prefs.string(unit.key), unit.values[choice]);
        }
    }
}

TEST_F(SettingsWindowTest, aboutShowsTheAppIconBeforeTheShellSetsOneAndAScreenReaderPassesOverIt) {
    auto& state = harness.start();
    // With no icon set for the whole application, the picture found below cannot have been taken
    // from there. The pane has to bring its own.
    ASSERT_TRUE(qApp->windowIcon().isNull());
    window = openWindow(state);
    paneOf<AboutPane>(*window, SettingsPane::about);
    QImage icon;
    QLabel* iconLabel = nullptr;
    // The icon is found by what it is, a label with a picture and a width of 64, because the
    // search does not rely on an object name.
    for (auto* label : window->findChildren<QLabel*>())
        if (!label->pixmap().isNull() && label->width() == 64) iconLabel = label;
    ASSERT_NE(iconLabel, nullptr);
    icon = iconLabel->pixmap().toImage();
    ASSERT_FALSE(icon.isNull());
    EXPECT_FALSE(isRead(window.data(), iconLabel));
    EXPECT_TRUE(namesRead(window.data()).contains("Havlorn")) << "the name beside it is";
    int opaque = 0;
    for (int y = 0; y < icon.height(); ++y)
        for (int x = 0; x < icon.width(); ++x)
            opaque += qAlpha(icon.pixel(x, y)) > 128;
    EXPECT_GT(opaque, icon.width() * icon.height() / 4);
}

TEST_F(SettingsWindowTest, generalAndAboutReadTheirControlsByTheirLabelsAndTheLinksAsLinks) {
    auto& state = harness.start();
    window = openWindow(state);
    auto* general = paneOf<GeneralPane>(*window, SettingsPane::general);
    ASSERT_TRUE(general);
    auto* tree = accessibleOf(general);
    // The whole list is compared, so an extra control, a missing one or another order fails as
    // well. The checkbox is not part of this list and is counted on its own below.
    EXPECT_EQ(readControls(tree),
              (std::vector<ReadControl>{{QAccessible::ComboBox, "Check every", "10 s"},
                                        {QAccessible::SpinBox, "Grace period before SIGKILL", "3 seconds"}}));
    EXPECT_EQ(nodesCalled(tree, QAccessible::CheckBox, "Launch at login"), 1);

    auto* about = paneOf<AboutPane>(*window, SettingsPane::about);
    ASSERT_TRUE(about);
    tree = accessibleOf(about);
    for (const char* link : {"Website", "Privacy policy"})
        EXPECT_EQ(nodesCalled(tree, QAccessible::Link, link), 1) << link;
    // Each acknowledgement's licence is named by its row's label.
    for (const auto& a : AboutTexts::acknowledgements) {
        // The text is converted with its size given explicitly, so it does not depend on a
        // terminating zero behind the data.
        auto* license = findNamed(tree, QString::fromUtf8(a.license.data(), qsizetype(a.license.size())));
        ASSERT_NE(license, nullptr) << a.license;
        // Exactly one label is expected. The licence has to be tied to its own acknowledgement and
        // to no other row.
        EXPECT_EQ(labelsOf(license), QStringList{QString::fromUtf8(a.name.data(), qsizetype(a.name.size()))});
    }
}

TEST(AboutPaneDocuments, thePrivacyLinkFindsTheStatementInTheBuildAndWhereInstalled) {
    // The build's programs live beside the tool.
    const QString bin = QFileInfo(QStringLiteral(HAVLORN_CLI_PATH)).absolutePath();
    const QString inBuild = AboutPane::documentPath(QStringLiteral("PRIVACY.md"), bin);
    EXPECT_EQ(inBuild, bin + "/PRIVACY.md");
    QFile file(inBuild);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << inBuild.toStdString();
    // simplified() turns each run of white space, line breaks included, into one space. The file
    // may then wrap its lines anywhere and still contain the statement as the app has it.
    const QString text = QString::fromUtf8(file.readAll()).simplified();
    EXPECT_TRUE(
        text.contains(QString::fromUtf8(AboutTexts::privacy.data(), int(AboutTexts::privacy.size()))));
    EXPECT_TRUE(QFile::exists(AboutPane::documentPath(QStringLiteral("README.md"), bin)));

    // An installed program has no copy beside it: the one install puts in share/doc/havlorn.
    EXPECT_TRUE(AboutPane::installedDocDir().endsWith("/share/doc/havlorn"))
        << AboutPane::installedDocDir().toStdString();
    // An empty folder stands for the place of an installed program. Only the resulting path is
    // compared, so nothing has to be installed on the machine that runs the test.
    const TempDir elsewhere;
    const QString lone = QString::fromStdString(elsewhere.path().string());
    EXPECT_EQ(AboutPane::documentPath(QStringLiteral("PRIVACY.md"), lone),
              AboutPane::installedDocDir() + "/PRIVACY.md");
    // A configured address wins over the file.
    EXPECT_EQ(AboutPane::linkTarget("https://example.org/privacy", "PRIVACY.md"),
              QUrl("https://example.org/privacy"));
    // With no address configured the link falls back to the document on disk, which shows in the
    // scheme of the URL.
    EXPECT_EQ(AboutPane::linkTarget("", "PRIVACY.md").scheme(), "file");
}

TEST_F(SettingsWindowTest, anAlertLimitReadsBackThroughASecondFile) {
    auto& state = harness.start();
    window = openWindow(state);
    paneOf<AlertsPane>(*window, SettingsPane::alerts);
    auto* cpu = window->findChild<QCheckBox*>("alert-cpu");
    auto* limit = window->findChild<Kit::Stepper*>("limit-cpu");
    ASSERT_TRUE(cpu && limit);
    // The limit is of no use while its alert is off, so it stays hidden until the checkbox is
    // switched on.
    EXPECT_FALSE(limit->isVisibleTo(window));
    cpu->click();
    EXPECT_TRUE(limit->isVisibleTo(window));
    limit->downButton()->click(); // 90 → 85
    EXPECT_EQ(limit->valueLabel()->text(), "CPU above 85%");

    ASSERT_TRUE(state.paths().preferencesFile);
    // A second Preferences object on the same file has only what was written to disk. Asking the
    // state's own preferences would also pass if the change had stayed in memory.
    Preferences again(QString::fromStdString(state.paths().preferencesFile->string()));
    EXPECT_TRUE(SystemAlerts::isEnabled(again, SystemAlerts::Kind::cpu));
    EXPECT_EQ(SystemAlerts::cpuLimit(again), 85);
}

TEST_F(SettingsWindowTest, alertHistoryListsTheNewestThirtyAndClears) {
    auto& state = harness.start();
    auto& alerts = state.monitor().alerts();
    // Entries are added oldest first: entry 0 lies 40 minutes back (60 × 40 seconds) and entry 39
    // one minute. The newest is therefore at the back of the list, and the 30 rows shown are
    // readings 39 down to 10.
    for (int i = 0; i < 40; ++i)
        alerts.history.push_back({state.time().now() - 60.0 * (40 - i), SystemAlerts::Kind::memory,
                                  "reading " + std::to_string(i)});
    window = openWindow(state);
    paneOf<AlertsPane>(*window, SettingsPane::alerts);
    SystemAlertHistory* history = nullptr;
    for (auto* child : window->findChildren<QWidget*>())
        if (auto* h = dynamic_cast<SystemAlertHistory*>(child)) history = h;
    ASSERT_TRUE(history);
    const auto rows = history->rows()->findChildren<QWidget*>("alertRow");
    EXPECT_EQ(rows.size(), 30);
    // The newest first, its time in the user's locale.
    ASSERT_FALSE(rows.isEmpty());
    QStringList texts;
    for (auto* label : rows.first()->findChildren<QLabel*>())
        texts << label->text();
    EXPECT_TRUE(texts.contains(DateTexts::abbreviatedDateTime(alerts.history.back().time)))
        << texts.join('|').toStdString();
    auto* time = rows.first()->findChild<QLabel*>("alertTime");
    ASSERT_TRUE(time);
    // Digits of one width keep the times of the rows aligned under each other.
    EXPECT_TRUE(test::digitsOfOneWidth(time->font()));

    // A tick without a new alert keeps the rows (and the keyboard's place);
    // one with a new alert draws it first.
    const QPointer<QWidget> first = rows.first();
    // A tick's work is not finished when tick() returns, so the count is taken before and awaited
    // after. A failed ASSERT inside the lambda leaves only the lambda; the test itself goes on.
    const auto tick = [&] {
        const auto ticks = state.monitor().tickCount();
        state.monitor().tick();
        ASSERT_TRUE(harness.until([&] { return state.monitor().tickCount() > ticks; }));
    };
    tick();
    EXPECT_TRUE(first);
    alerts.history.push_back({state.time().now(), SystemAlerts::Kind::app, "newest"});
    tick();
    EXPECT_FALSE(first);
    const auto redrawn = history->rows()->findChildren<QWidget*>("alertRow");
    // The history now has 41 entries, but the list still stops at 30: the new one pushed the
    // oldest row out.
    ASSERT_EQ(redrawn.size(), 30);
    QStringList newest;
    for (auto* label : redrawn.first()->findChildren<QLabel*>())
        newest << label->text();
    EXPECT_TRUE(newest.contains("App alert") && newest.contains("newest")) << newest.join('|').toStdString();

    window->findChild<QPushButton*>("clearAlerts")->click();
    settle();
    EXPECT_TRUE(alerts.history.empty());
    EXPECT_TRUE(history->rows()->findChildren<QWidget*>("alertRow").empty());
    // Clearing has to reach the file as well, or the old alerts would be back in the next run. The
    // word "reading" was part of each of the first 40 entries.
    EXPECT_EQ(readFile(alerts.url()).find("reading"), std::string::npos);
}

TEST_F(SettingsWindowTest, keepingThirtyDaysReachesTheStoreAtTheNextTick) {
    // A stored 7 (no choice) selects none, while a year is kept.
    auto& state = harness.start();
    // 7 is stored before the window opens, because the pane chooses its entry when it is built.
    // With no matching entry the index is -1, so the pane does not pretend that another choice is
    // in force.
    state.preferences().setInt("history.keepDays", 7);
    window = openWindow(state);
    auto* history = paneOf<HistoryPane>(*window, SettingsPane::history);
    auto* keep = history->retention()->keep();
    EXPECT_EQ(keep->currentIndex(), -1);
    state.preferences().remove("history.keepDays");
    // A new window is needed for the default to show: the pane already open was built on the
    // stored 7.
    delete window.data();
    window = openWindow(state);
    history = paneOf<HistoryPane>(*window, SettingsPane::history);
    keep = history->retention()->keep();
    EXPECT_EQ(keep->currentText(), "1 year");
    // The entries carry their number of days as data, so the right one is found by 30 rather than
    // by its place or its text. As with the other boxes, activated is emitted by hand to act as
    // the user.
    keep->setCurrentIndex(keep->findData(30));
    Q_EMIT keep->activated(keep->currentIndex());
    EXPECT_EQ(state.preferences().intValue("history.keepDays"), 30);
    const auto ticks = state.monitor().tickCount();
    state.monitor().tick();
    ASSERT_TRUE(harness.until([&] { return state.monitor().tickCount() > ticks; }));
    // The preference is in days and the store counts in seconds: 30 × 86,400 makes 2,592,000. The
    // store takes the new value over in a tick, so the test waits for one to finish before it
    // looks.
    EXPECT_EQ(state.monitor().store().keep, 30 * 86'400.0);
}

TEST_F(SettingsWindowTest, deleteReadingsWaitsForTheLoadThenEmptiesTheFile) {
    // The load waits until the test lets it go, as a year of readings would.
    std::mutex gate;
    std::unique_lock held(gate);
    // The hook has to be set before the state starts, as that is when the load begins. It stops at
    // the mutex the test holds, which works only because the load runs on another thread. It
    // refers to a local variable, so the load has to end before the test does; waiting for
    // loaded() below ensures that.
    harness.fakes.services().beforeMetricsLoad = [&gate] { std::lock_guard wait(gate); };
    const auto metrics = harness.appSupport() / "metrics.json";
    auto& state = harness.start();
    window = openWindow(state);
    auto* retention = paneOf<HistoryPane>(*window, SettingsPane::history)->retention();
    EXPECT_EQ(retention->count()->text(), "Loading readings…");
    EXPECT_FALSE(retention->deleteButton()->isEnabled());

    held.unlock();
    ASSERT_TRUE(harness.until([&] { return state.monitor().store().loaded(); }));
    MetricPoint point;
    point.time = state.time().now();
    // Gives the store something to delete. The button becomes available only after a tick has
    // brought the pane up to date.
    state.monitor().store().setPoints({point, point});
    state.monitor().tick();
    ASSERT_TRUE(harness.until([&] { return retention->deleteButton()->isEnabled(); }));
    EXPECT_TRUE(retention->count()->text().endsWith("readings saved, one every 5 minutes."))
        << retention->count()->text().toStdString();

    retention->deleteButton()->click();
    settle();
    // The click returns while the question is still open, so the box does not run a loop of its
    // own. That is why the test can go on to find it and press its button.
    auto* confirm = window->findChild<QMessageBox*>("deleteReadingsConfirm");
    ASSERT_TRUE(confirm);
    EXPECT_TRUE(confirm->isVisible());
    EXPECT_EQ(confirm->text(), "Delete every saved system reading?");
    // The button is chosen by its text, as its place in the box may depend on the platform's
    // button order.
    for (auto* button : confirm->buttons())
        if (button->text() == "Delete readings") button->click();
    settle();
    EXPECT_EQ(retention->count()->text(), "0 readings saved, one every 5 minutes.");
    // The file may be written later than the pane shows the change. flush() brings that write to
    // an end, so the file read below is the final one.
    state.monitor().store().flush();
    EXPECT_TRUE(state.monitor().store().points().empty());
    const std::string saved = readFile(metrics);
    // The file has to remain as an empty array, with white space allowed anywhere between. A
    // missing or empty file would not match.
    EXPECT_TRUE(std::regex_match(saved, std::regex("\\s*\\[\\s*\\]\\s*"))) << saved;
}

TEST_F(SettingsWindowTest, protectionsSurviveANewRun) {
    fs::create_directories(harness.appSupport());
    // Written before the start, since the rules are read then. One rule of the user's own is
    // enough to show both that it is listed and that it can be removed.
    std::ofstream(harness.appSupport() / "protected.json")
        << R"({"disabledDefaults": [], "userRules": [{"kind": "commandGlob", "pattern": "postgres -D *"}]})";
    auto& state = harness.start();
    ASSERT_EQ(state.rules().userRules.size(), 1u);
    window = openWindow(state);
    paneOf<ProtectedPane>(*window, SettingsPane::protectedList);
    QStringList headers;
    for (auto* header : window->findChildren<Label*>("groupHeader"))
        headers << header->text();
    EXPECT_EQ(headers, QStringList({"Always protected", "Protected by default", "Your rules"}));
    // A rule's row shows its pattern, not how it matches.
    const auto patterns = window->findChildren<Label*>("rulePattern");
    ASSERT_EQ(patterns.size(), 1);
    EXPECT_EQ(patterns[0]->text(), "postgres -D *");
    // Every label in the rule's row is checked, so the name of the matching kind may not appear
    // beside the pattern either.
    for (auto* label : patterns[0]->parentWidget()->findChildren<Label*>())
        EXPECT_NE(label->text(), "commandGlob");
    auto* docker = window->findChild<QCheckBox*>("default-docker");
    ASSERT_TRUE(docker);
    EXPECT_TRUE(docker->isChecked());
    docker->click();
    settle();
    // Each rule's button has a name that starts with "remove-", so the number of matches is the
    // number of rules the user can remove.
    const auto remove = window->findChildren<QPushButton*>(QRegularExpression("^remove-"));
    ASSERT_EQ(remove.size(), 1);
    EXPECT_EQ(remove[0]->text(), "Remove");
    EXPECT_EQ(remove[0]->accessibleName(), "Remove postgres -D *");
    remove[0]->click();
    settle();
    EXPECT_TRUE(window->findChildren<QPushButton*>(QRegularExpression("^remove-")).empty());
    // Each change refreshes the lists: let those finish before the run ends.
    ManualTimekeeper::settle();
    delete window.data();
    // The window goes before the state it shows, and the first run is shut down before a second
    // one opens the same files.
    harness.state->shutdown();

    // The same folder with new services and a new state: whatever it knows about the two changes,
    // docker switched off and the rule removed, it must have read from disk.
    FakeAppServices again(harness.dir.path(), kHarnessStart);
    AppState second(again.take());
    EXPECT_TRUE(second.rules().disabledDefaults.contains("docker"));
    EXPECT_TRUE(second.rules().userRules.empty());
    second.shutdown();
    settle();
    // Deletions that the second run has put off are carried out here, while the test's
    // surroundings still exist.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

namespace {

// bootout waits until the test lets it go, as a slow manager would.
struct HeldControl : LaunchControl {
    std::mutex mutex;
    std::condition_variable wake;
    bool held = true;
    bool entered = false;
    bool isLoaded(const std::string&) override { return true; }
    bool bootout(const std::string&) override {
        std::unique_lock lock(mutex);
        entered = true;
        wake.notify_all();
        // Waiting gives the mutex up, which is what lets the test read entered and later call
        // release(). Once held is false it stays so, and any later call passes straight through.
        wake.wait(lock, [&] { return !held; });
        return true;
    }
    bool reload() override { return true; }
    bool bootstrap(const fs::path&) override { return true; }
    void release() {
        std::lock_guard lock(mutex);
        held = false;
        wake.notify_all();
    }
};

} // namespace

TEST_F(SettingsWindowTest, aWindowClosedWhileAnAgentChangesDropsTheResult) {
    const auto units = harness.dir / "agents/systemd/user";
    const auto autostart = harness.dir / "agents/autostart";
    fs::create_directories(units);
    fs::create_directories(autostart);
    std::ofstream(units / "job.service") << "[Service]\nExecStart=/bin/sh\n";
    std::ofstream(autostart / LaunchAgentsPane::ownEntry)
        << "[Desktop Entry]\nType=Application\nExec=/usr/bin/Havlorn\n";
    auto control = std::make_shared<HeldControl>();
    // The vendor and xdg folders are named here but never created, so the scan also has to cope
    // with folders that do not exist.
    harness.fakes.services().launchAgents = std::make_shared<const LaunchAgentScanner>(
        LaunchAgentScanner::Folders{units, autostart, {harness.dir / "vendor"}, {harness.dir / "xdg"}},
        control, harness.dir.path().string());
    auto& state = harness.start();
    window = openWindow(state);
    auto* pane = paneOf<LaunchAgentsPane>(*window, SettingsPane::launchAgents);
    ASSERT_TRUE(harness.until([&] { return agentRow(*pane, "job.service").has_value(); }));
    ASSERT_TRUE(agentRow(*pane, LaunchAgentsPane::ownEntry));
    EXPECT_FALSE(clickAgentButton(*pane, LaunchAgentsPane::ownEntry));
    EXPECT_EQ(agentStatus(*pane, LaunchAgentsPane::ownEntry), "Runs at login");

    EXPECT_EQ(agentStatus(*pane, "job.service"), "Loaded");
    ASSERT_TRUE(clickAgentButton(*pane, "job.service", "disable"));
    // Read right after the click: the row has to be marked busy at once, before the worker has
    // done anything.
    EXPECT_TRUE(
        pane->model().index(*agentRow(*pane, "job.service")).data(LaunchAgentListModel::BusyRole).toBool());
    {
        std::unique_lock lock(control->mutex);
        // This blocks the user interface thread without handling events, which is possible because
        // bootout runs on another thread. Once it returns, the disable is known to be under way
        // and the window is closed in the middle of it.
        control->wake.wait(lock, [&] { return control->entered; });
    }
    window->close();
    settle();
    EXPECT_TRUE(window.isNull());
    control->release();
    // Closing the window drops only the report. The change itself is carried through, so the
    // unit's file ends up renamed although no pane is left to show it.
    ASSERT_TRUE(harness.until([&] { return fs::exists(units / "job.service.disabled-by-havlorn"); }));
    settle(); // the finished future has no watcher left: nothing runs
}

namespace {

// A manager whose one unit starts and stops when the test says.
struct SwitchedControl : LaunchControl {
    std::atomic<bool> running = false;
    std::atomic<int> bootouts = 0;
    bool isLoaded(const std::string&) override { return running; }
    bool bootout(const std::string&) override {
        ++bootouts;
        running = false;
        return true;
    }
    bool reload() override { return true; }
    bool bootstrap(const fs::path&) override { return true; }
};

} // namespace

TEST_F(SettingsWindowTest, aUnitStartedSinceTheRowsWereMadeIsStoppedByDisable) {
    const auto units = harness.dir / "agents/systemd/user";
    fs::create_directories(units);
    std::ofstream(units / "job.service") << "[Service]\nExecStart=/bin/sh\n";
    auto control = std::make_shared<SwitchedControl>();
    harness.fakes.services().launchAgents = std::make_shared<const LaunchAgentScanner>(
        LaunchAgentScanner::Folders{units, harness.dir / "agents/autostart", {}, {}}, control,
        harness.dir.path().string());
    auto& state = harness.start();
    window = openWindow(state);
    auto* pane = paneOf<LaunchAgentsPane>(*window, SettingsPane::launchAgents);
    const auto status = [&] { return agentStatus(*pane, "job.service"); };
    ASSERT_TRUE(harness.until([&] { return status() == "Not loaded"; }));

    // Started elsewhere: the rescan keeps the row and changes its status only.
    QSignalSpy resets(&pane->model(), &QAbstractItemModel::modelReset);
    QSignalSpy changes(&pane->model(), &QAbstractItemModel::dataChanged);
    control->running = true;
    pane->appear();
    ASSERT_TRUE(harness.until([&] { return status() == "Loaded"; }));
    EXPECT_EQ(resets.count(), 0);
    EXPECT_FALSE(changes.isEmpty());

    // Disable acts on the unit as now scanned: it is stopped, not just moved aside.
    ASSERT_TRUE(clickAgentButton(*pane, "job.service", "disable"));
    ASSERT_TRUE(harness.until([&] { return status() == "Not loaded (disabled by Havlorn)"; }));
    // The first scan saw the unit as not loaded. Had the disable gone by that older scan, the file
    // would be renamed just the same but the count would be 0 and the process left running.
    EXPECT_EQ(control->bootouts, 1);
    EXPECT_TRUE(fs::exists(units / "job.service.disabled-by-havlorn"));
}

TEST_F(SettingsWindowTest, theAgentRowsActionsAnswerTheMouseAndTheKeyboard) {
    // Takes the place of the real file manager and notes the paths it is asked to show. The port
    // is set for the whole program, so the last line of the test takes it out again.
    struct RecordingReveal final : RevealPort {
        QStringList shown;
        void showItems(const QStringList& paths) override { shown << paths; }
    };
    auto reveal = std::make_shared<RecordingReveal>();
    Reveal::setPort(reveal);
    const auto units = harness.dir / "agents/systemd/user";
    fs::create_directories(units);
    std::ofstream(units / "job.service") << "[Service]\nExecStart=/bin/sh\n";
    std::ofstream(units / "other.service") << "[Service]\nExecStart=/bin/sh\n";
    auto control = std::make_shared<SwitchedControl>();
    harness.fakes.services().launchAgents = std::make_shared<const LaunchAgentScanner>(
        LaunchAgentScanner::Folders{units, harness.dir / "agents/autostart", {}, {}}, control,
        harness.dir.path().string());
    auto& state = harness.start();
    window = openWindow(state);
    auto* pane = paneOf<LaunchAgentsPane>(*window, SettingsPane::launchAgents);
    ASSERT_TRUE(harness.until([&] { return agentRow(*pane, "other.service").has_value(); }));

    // Names the button instead of an action: the reveal button has to report the file's full path
    // and must not touch the file, which the check for a renamed copy confirms.
    ASSERT_TRUE(clickAgentButton(*pane, "job.service", {}, LaunchAgentRows::Button::reveal));
    EXPECT_EQ(reveal->shown, QStringList{QString::fromStdString((units / "job.service").string())});
    EXPECT_FALSE(fs::exists(units / "job.service.disabled-by-havlorn"));
    const int jobRow = *agentRow(*pane, "job.service");
    EXPECT_EQ(
        pane->rows()->toolTipAt(pane->rows()->buttonRect(jobRow, LaunchAgentRows::Button::reveal).center()),
        "Show in File Manager");
    EXPECT_EQ(pane->model().index(jobRow).data(LaunchAgentListModel::ProgramRole).toString(), "/bin/sh");

    // A click beside the buttons does nothing.
    const int row = *agentRow(*pane, "job.service");
    // The point is 20 pixels in and 10 down from the row's corner, which lies on the row but on
    // none of its buttons. A row that acted on any click would be busy afterwards.
    QTest::mouseClick(pane->rows()->viewport(), Qt::LeftButton, {},
                      pane->rows()->visualRect(pane->model().index(row)).topLeft() + QPoint(20, 10));
    settle();
    EXPECT_FALSE(pane->busy());

    // Return on the current row disables that one.
    pane->rows()->setFocus();
    // The current row is set to the second unit on purpose. Return must act on that one alone, so
    // job.service has to keep its status.
    pane->rows()->setCurrentIndex(pane->model().index(*agentRow(*pane, "other.service")));
    QTest::keyClick(pane->rows(), Qt::Key_Return);
    ASSERT_TRUE(harness.until(
        [&] { return agentStatus(*pane, "other.service") == "Not loaded (disabled by Havlorn)"; }));
    EXPECT_TRUE(fs::exists(units / "other.service.disabled-by-havlorn"));
    EXPECT_EQ(agentStatus(*pane, "job.service"), "Not loaded");
    EXPECT_TRUE(pane->model()
                    .index(*agentRow(*pane, "other.service"))
                    .data(LaunchAgentListModel::DisabledRole)
                    .toBool());
    EXPECT_TRUE(pane->errorLine()->isHidden());

    // A file moved away by another program since the scan: the scanner's own
    // words, then the folder as it now is.
    fs::remove(units / "job.service");
    ASSERT_TRUE(clickAgentButton(*pane, "job.service", "disable"));
    ASSERT_TRUE(harness.until([&] { return !pane->busy() && !pane->errorLine()->isHidden(); }));
    EXPECT_EQ(pane->errorLine()->text(), "Couldn't rename the file.");
    ASSERT_TRUE(harness.until([&] { return !pane->busy() && !agentRow(*pane, "job.service"); }));
    Reveal::setPort(nullptr);
}

// A toast stands under the pane: nothing of the pane moves as it comes and
// goes, and the pane's own room is kept until another pane shows.
TEST_F(SettingsWindowTest, aToastStandsUnderThePaneAndMovesNothing) {
    auto& state = harness.start();
    window = openWindow(state);
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.data()));
    QWidget* pane = window->pane(SettingsPane::general);
    ASSERT_NE(pane, nullptr);
    // The position is measured inside the window, so moving the window on the screen would make no
    // difference.
    const auto paneAt = [&] { return pane->mapTo(window.data(), QPoint(0, 0)); };
    const QPoint before = paneAt();

    state.setToast(Toast{"Protected. Havlorn won't kill this one.", false});
    settle();
    ASSERT_NE(window->toast(), nullptr);
    EXPECT_TRUE(window->toast()->isVisible());
    EXPECT_EQ(paneAt(), before);
    // The toast's top edge is compared with the bottom edge of the view that holds the pane. If
    // that view began at 100 and were 500 high, the toast would have to start at 600 or lower.
    EXPECT_GE(window->toast()->mapTo(window.data(), QPoint(0, 0)).y(),
              pane->parentWidget()->mapTo(window.data(), QPoint(0, pane->parentWidget()->height())).y())
        << "below the pane's view, not over it";

    // Clearing the toast has to remove it from the window, so that toast() gives null, and the
    // pane must still be where it was before the toast came.
    state.setToast(std::nullopt);
    settle();
    EXPECT_EQ(window->toast(), nullptr);
    EXPECT_EQ(paneAt(), before);
}
