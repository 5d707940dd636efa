// The settings window's Disk pane over an AppState on fakes: what it shows
// from the stored rules (hand-edited values as stored), the steppers'
// clamped steps, the threshold choice, the lists' adds and removes, each
// read back from settings.json as a new run would.
#include "Havlorn/Kit/FileChooser.h"
#include "Havlorn/Kit/Label.h"
#include "Havlorn/Kit/Stepper.h"
#include "Havlorn/State/support/StateHarness.h"
#include "Havlorn/Views/Settings/DiskSettingsTab.h"
#include "Havlorn/Views/Settings/SettingsWindow.h"
#include "Havlorn/Views/Storage/DiskHistorySection.h"
#include "HavlornLogic/foundation/Json.h"
#include "common/AccessibleWalk.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include <fstream>

using namespace havlorn;
using namespace havlorn::test;
namespace fs = std::filesystem;

namespace {

// Four rounds of the event loop, so that a refresh queued by a click or a settings change has run
// before the widgets are read.
void settle() {
    for (int i = 0; i < 4; ++i)
        QApplication::processEvents();
}

// The disk rules as settings.json holds them now.
DiskRules savedRules(const StateHarness& h) {
    // Opens the file again on each call, so a check sees what was really written and not what the
    // state holds in memory.
    std::ifstream in(h.appSupport() / "settings.json");
    const std::string text((std::istreambuf_iterator<char>(in)), {});
    const auto json = json::parse(text);
    // A missing or unparsable file gives the default rules and no error, so a check proves a write
    // only when the value it expects differs from the default.
    return json ? diskRulesFromJson(json->at("disk")) : DiskRules{};
}

// Holds the tab directly, apart from the window's own panes, so that a test can hand it a chooser
// with a prepared answer. The tab keeps using the state, the chooser and the window, which is why
// it is declared after them.
struct Pane {
    StateHarness h;
    AppState* state = nullptr;
    GivenFileChooser files{std::nullopt};
    QPointer<SettingsWindow> window;
    std::unique_ptr<DiskSettingsTab> tab;

    // The stored rules are put in before the window and the tab exist, so the tab meets them as it
    // would on a start with an edited settings.json.
    explicit Pane(const std::function<void(DiskRules&)>& stored = {}) {
        state = &h.start();
        if (stored) state->updateSettings([&](HavlornSettings& s) { stored(s.disk); });
        window = new SettingsWindow(*state, {});
        tab = std::make_unique<DiskSettingsTab>(*window, &files);
        tab->resize(700, 1400);
        tab->show();
        settle();
    }
    // The tab goes first because it was built on a reference to the window. The harness, declared
    // first, is destroyed after both.
    ~Pane() {
        tab.reset();
        if (window) delete window.data();
    }
    const DiskRules& rules() const { return state->settings().disk; }
};

std::string stepperText(Kit::Stepper* s) { return s->valueLabel()->text().toStdString(); }

} // namespace

TEST(DiskSettingsTabGui, DefaultsShowAndEachStepIsClampedIntoItsRange) {
    Pane pane;
    EXPECT_EQ(pane.tab->threshold()->currentText(), "10 GB safe to clear");
    EXPECT_TRUE(pane.tab->showInMenuBar()->isChecked());
    EXPECT_FALSE(pane.tab->includeProtected()->isChecked());
    EXPECT_EQ(stepperText(pane.tab->depth()), "Look for projects 6 folders deep");
    EXPECT_EQ(stepperText(pane.tab->staleDays()), "Projects are stale after 90 days untouched");
    EXPECT_EQ(stepperText(pane.tab->chatDays()), "List agent chats older than 30 days");
    EXPECT_TRUE(pane.tab->protectedHint()->isVisibleTo(pane.tab.get()));
    EXPECT_TRUE(pane.tab->extraRootRows().empty());

    // Each row pairs the getter of a stepper with the rule it edits, so one loop can press the
    // buttons and check the matching field.
    struct Case {
        const char* name;
        Kit::Stepper* (DiskSettingsTab::*stepper)() const;
        std::int64_t DiskRules::*field;
        std::int64_t start;
        int direction;
        int presses;
        std::int64_t expected;
    };
    // Days move by 15 and are then clamped: 90 gives 105 or 75, 20 falls to 5 and becomes 7, 3640
    // rises to 3655 and becomes 3650. Depth moves by 1 within 1 to 12, so a stored 20 steps down
    // to 19 and lands on 12.
    const std::vector<Case> cases{
        {"stale up", &DiskSettingsTab::staleDays, &DiskRules::staleProjectDays, 90, +1, 1, 105},
        {"stale down", &DiskSettingsTab::staleDays, &DiskRules::staleProjectDays, 90, -1, 1, 75},
        {"stale floor", &DiskSettingsTab::staleDays, &DiskRules::staleProjectDays, 20, -1, 3, 7},
        {"stale ceiling", &DiskSettingsTab::staleDays, &DiskRules::staleProjectDays, 3640, +1, 2, 3650},
        {"depth floor", &DiskSettingsTab::depth, &DiskRules::discoveryDepth, 2, -1, 3, 1},
        {"depth ceiling", &DiskSettingsTab::depth, &DiskRules::discoveryDepth, 11, +1, 3, 12},
        {"depth stored out of range", &DiskSettingsTab::depth, &DiskRules::discoveryDepth, 20, -1, 1, 12},
        {"chats floor", &DiskSettingsTab::chatDays, &DiskRules::agentHistoryDays, 1, -1, 1, 1},
        {"chats ceiling", &DiskSettingsTab::chatDays, &DiskRules::agentHistoryDays, 3649, +1, 2, 3650},
    };
    for (const auto& c : cases) {
        // Every case sets its own start, so the order of the rows doesn't matter.
        pane.state->updateSettings([&](HavlornSettings& s) { s.disk.*c.field = c.start; });
        settle();
        Kit::Stepper* stepper = (pane.tab.get()->*c.stepper)();
        EXPECT_NE(stepperText(stepper).find(std::to_string(c.start)), std::string::npos)
            << c.name << ": the stored value shows as stored";
        for (int i = 0; i < c.presses; ++i) {
            QToolButton* button = c.direction > 0 ? stepper->upButton() : stepper->downButton();
            // A stepper may disable its button at the end of the range, and the presses left over
            // must then change nothing. The settle after each press brings that state up to date
            // before the next one.
            if (button->isEnabled()) button->click();
            settle();
        }
        EXPECT_EQ(pane.rules().*c.field, c.expected) << c.name;
        EXPECT_EQ(savedRules(pane.h).*c.field, c.expected) << c.name << " in settings.json";
    }
    // At the floor of the range, one.
    pane.state->updateSettings([](HavlornSettings& s) {
        // The value 1 takes the singular, "1 folder" and "1 day".
        s.disk.discoveryDepth = 1;
        s.disk.agentHistoryDays = 1;
    });
    settle();
    EXPECT_EQ(stepperText(pane.tab->depth()), "Look for projects 1 folder deep");
    EXPECT_EQ(stepperText(pane.tab->chatDays()), "List agent chats older than 1 day");
}

// A screen reader names each stepper by the line it shows (the value as its
// text) and the pattern field by its placeholder; no control goes unnamed.
TEST(DiskSettingsTabGui, EveryControlIsNamedByWhatItShows) {
    Pane pane;
    auto* tree = accessibleOf(pane.tab.get());
    // The list is compared whole, so the order is checked along with the names. A stepper's spoken
    // text is the bare number, because its name already carries the full sentence.
    EXPECT_EQ(readControls(tree),
              (std::vector<ReadControl>{{QAccessible::ComboBox, "Show it from", "10 GB safe to clear"},
                                        {QAccessible::SpinBox, "Look for projects 6 folders deep", "6"},
                                        {QAccessible::SpinBox, "Projects are stale after 90 days untouched", "90"},
                                        {QAccessible::SpinBox, "List agent chats older than 30 days", "30"}}));
    EXPECT_EQ(nodesCalled(tree, QAccessible::EditableText, "Skip folders matching, like .steam"), 1);
    // Goes through the whole tree, which also covers buttons, check boxes and edit fields that the
    // list above doesn't hold.
    for (const ReadNode& n : readBelow(tree))
        if (n.role == QAccessible::EditableText || n.role == QAccessible::SpinBox ||
            n.role == QAccessible::CheckBox || n.role == QAccessible::Button) {
            EXPECT_FALSE(n.name.isEmpty()) << "a control of role " << int(n.role) << " without a name";
        }
}

TEST(DiskSettingsTabGui, TheThresholdFollowsItsToggleAndAnUnlistedValueSelectsNothing) {
    // 7 GB is not one of the five choices. The picker selects nothing and gains no sixth entry, so
    // the stored value isn't silently swapped for a listed one.
    Pane pane([](DiskRules& d) { d.menuBarThreshold = 7'000'000'000; });
    EXPECT_EQ(pane.tab->threshold()->currentIndex(), -1);
    EXPECT_EQ(pane.tab->threshold()->count(), 5);
    EXPECT_EQ(pane.tab->threshold()->itemText(0), "1 GB safe to clear");

    // Setting the index from code doesn't emit activated, so the signal is sent by hand to trigger
    // the save. Index 3 is 20 GB.
    pane.tab->threshold()->setCurrentIndex(3);
    Q_EMIT pane.tab->threshold()->activated(3);
    settle();
    EXPECT_EQ(savedRules(pane.h).menuBarThreshold, 20'000'000'000u);

    // Switching the menu bar item off disables the threshold but keeps its selection and stored
    // value, so switching it on again brings 20 GB back.
    pane.tab->showInMenuBar()->click();
    settle();
    EXPECT_FALSE(savedRules(pane.h).showInMenuBar);
    EXPECT_FALSE(pane.tab->threshold()->isEnabled());
    EXPECT_EQ(pane.tab->threshold()->currentIndex(), 3) << "the choice is kept";
    pane.tab->showInMenuBar()->click();
    settle();
    EXPECT_TRUE(pane.tab->threshold()->isEnabled());
    EXPECT_EQ(savedRules(pane.h).menuBarThreshold, 20'000'000'000u);

    // The include toggle writes at once and asks nothing.
    pane.tab->includeProtected()->click();
    settle();
    EXPECT_TRUE(savedRules(pane.h).includeProtectedFolders);
    // Changing what a scan covers must not start one.
    EXPECT_FALSE(pane.state->disk().scanning());
}

TEST(DiskSettingsTabGui, FoldersPatternsAndProtectedPathsAreAddedOnceAndRemovedWhole) {
    // The stored list holds "~/keep" twice, as a hand edit might leave it. The rows show both
    // entries, since duplicates are refused on adding and not cleaned up on reading.
    Pane pane([](DiskRules& d) { d.protectedPaths = {"~/keep", "/srv/data", "~/keep"}; });
    // Taken from the disk setup, so that the chosen paths lie under the same home the tab shortens
    // to "~".
    const std::string home = pane.state->disk().setup().homes.home;
    EXPECT_FALSE(pane.tab->protectedHint()->isVisibleTo(pane.tab.get()));
    EXPECT_EQ(pane.tab->protectedRows(), (std::vector<std::string>{"~/keep", "/srv/data", "~/keep"}));

    // Folders: the home's "~" forms, an outside path as it is, a repeat not added.
    for (const std::string& chosen : {home + "/code", home, std::string("/opt/src"), home + "/code"}) {
        pane.files.setPath(QString::fromStdString(chosen));
        pane.tab->addFolderButton()->click();
        settle();
    }
    pane.files.setPath(std::nullopt); // cancelled
    pane.tab->addFolderButton()->click();
    settle();
    EXPECT_EQ(savedRules(pane.h).extraRoots, (std::vector<std::string>{"~/code", "~", "/opt/src"}));
    EXPECT_EQ(pane.tab->extraRootRows(), (std::vector<std::string>{"~/code", "~", "/opt/src"}));

    // Patterns: trimmed, the field emptied; blanks only leave the field as typed.
    pane.tab->excludeField()->setText("  *.vdi\t");
    pane.tab->addExcludeButton()->click();
    settle();
    EXPECT_TRUE(pane.tab->excludeField()->text().isEmpty());
    // Blank text is tried through both ways of adding, the button and the Return key, and neither
    // may store an empty pattern.
    pane.tab->excludeField()->setText("   ");
    pane.tab->addExcludeButton()->click();
    QTest::keyClick(pane.tab->excludeField(), Qt::Key_Return);
    settle();
    EXPECT_EQ(pane.tab->excludeField()->text(), "   ");
    EXPECT_EQ(savedRules(pane.h).excludePatterns, std::vector<std::string>{"*.vdi"});

    // One Remove takes every equal entry; the last one brings the hint back.
    auto removeRow = [&](const std::string& text) {
        // The remove buttons of all three lists share one object name, so the row is told apart by
        // the text stored on the button's parent. Hidden buttons are skipped.
        for (QPushButton* b : pane.tab->findChildren<QPushButton*>("diskRemove"))
            if (b->isVisibleTo(pane.tab.get()) &&
                b->parentWidget()->property("rowText").toString().toStdString() == text) {
                // Returns straight after the click and settle, because the list of buttons was
                // gathered earlier and its pointers may not outlast the change to the rows.
                b->click();
                settle();
                return true;
            }
        return false;
    };
    ASSERT_TRUE(removeRow("~/keep"));
    EXPECT_EQ(savedRules(pane.h).protectedPaths, std::vector<std::string>{"/srv/data"});
    ASSERT_TRUE(removeRow("/srv/data"));
    EXPECT_TRUE(pane.tab->protectedHint()->isVisibleTo(pane.tab.get()));
    // The match is on the whole entry, so removing "~" leaves "~/code" in place.
    ASSERT_TRUE(removeRow("~"));
    EXPECT_EQ(savedRules(pane.h).extraRoots, (std::vector<std::string>{"~/code", "/opt/src"}));

    // A path protected elsewhere shows at once.
    pane.state->updateSettings([](HavlornSettings& s) { s.disk.protectedPaths.push_back("~/elsewhere"); });
    settle();
    EXPECT_EQ(pane.tab->protectedRows(), std::vector<std::string>{"~/elsewhere"});
    EXPECT_NE(pane.tab->history(), nullptr);
}
