// The main window on the offscreen platform: it follows the stored tab, keeps
// the filter text, reorders its strip, balances the monitor's watchers, fits
// small screens, shows the prompts itself without a tray and the toast while
// the user is in it; its keys answer only what it shows; its Left behind
// page lists, expands and confirms.
#include "Havlorn/Kit/Buttons.h"
#include "Havlorn/Kit/DesignKit.h"
#include "Havlorn/Kit/FileChooser.h"
#include "Havlorn/Kit/FocusRing.h"
#include "Havlorn/Kit/HeroCard.h"
#include "Havlorn/Kit/Label.h"
#include "Havlorn/Kit/Theme.h"
#include "Havlorn/Kit/ToastView.h"
#include "Havlorn/State/Preferences.h"
#include "Havlorn/Views/GhostListView.h"
#include "Havlorn/Views/GhostRowView.h"
#include "Havlorn/Views/Main/AppFilter.h"
#include "Havlorn/Views/Main/GhostBannerView.h"
#include "Havlorn/Views/Main/LeftBehindPage.h"
#include "Havlorn/Views/Main/MainTabStrip.h"
#include "Havlorn/Views/Main/MainWindow.h"
#include "Havlorn/Views/PopoverSheets.h"
#include "Havlorn/Views/PopoverView.h"
#include "Havlorn/Views/PromptSlotView.h"
#include "Havlorn/Views/RowDetailView.h"
#include "Havlorn/Views/Storage/StorageTab.h"
#include "Havlorn/Views/support/PopoverScenes.h"
#include "common/AccessibleWalk.h"
#include "common/TestTime.h"

#include <QLayout>
#include <QLineEdit>
#include <QScreen>

#include <QScrollArea>
#include <QScrollBar>
#include <fstream>
#include <functional>
#include <set>

#include <gtest/gtest.h>

using namespace havlorn;
using namespace havlorn::test;

namespace {

struct Window {
    AppStatePopoverOps ops;
    GivenFileChooser files{std::nullopt};
    MainWindow window;
    explicit Window(AppState& state) : ops(state), window(state, ops, files) {}
    void show() {
        window.show();
        settleViews();
    }
    // Shown and active, so the keyboard's focus is in it.
    void showActive() {
        show();
        window.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    }
};

std::vector<MainTab> group(const std::vector<MainTab>& order, bool system) {
    std::vector<MainTab> tabs;
    for (const auto tab : order)
        if (isSystemTab(tab) == system) tabs.push_back(tab);
    return tabs;
}

} // namespace

TEST(MainWindow, followsTheStoredTabAndKeepsTheFilterText) {
    StateHarness h;
    auto& state = startScene(h, {});
    auto& prefs = state.preferences();
    Window w(state);
    w.show();
    EXPECT_EQ(w.window.currentTab(), MainTab::overview) << "unset means Overview";
    EXPECT_TRUE(w.window.tabStrip()->button(MainTab::overview)->isChecked());

    QTest::keyClicks(w.window.filterField(), "node");
    EXPECT_EQ(w.window.filter().text(), "node");
    prefs.setString("mainWindowTab", "docker");
    settleViews();
    EXPECT_EQ(w.window.currentTab(), MainTab::docker);
    EXPECT_EQ(w.window.filterField()->placeholderText(), "Filter containers");
    EXPECT_EQ(w.window.filterField()->text(), "node") << "typed text kept";
    EXPECT_EQ(w.window.filter().text(), "node");
    EXPECT_TRUE(w.window.currentPage()->isVisible());

    prefs.setString("mainWindowTab", "plans");
    settleViews();
    EXPECT_EQ(w.window.currentTab(), MainTab::overview);
    EXPECT_EQ(w.window.filterField()->placeholderText(), "Filter apps");
    EXPECT_EQ(prefs.string("mainWindowTab"), "plans") << "an unknown name is never rewritten";

    QTest::mouseClick(w.window.tabStrip()->button(MainTab::history), Qt::LeftButton);
    settleViews();
    EXPECT_EQ(w.window.currentTab(), MainTab::history);
    EXPECT_EQ(prefs.string("mainWindowTab"), "history") << "a pick by the user is stored";
    EXPECT_FALSE(w.window.tabStrip()->button(MainTab::overview)->isChecked());

    // A page fills the filter (the busiest app's tile) and the field follows.
    w.window.filter().setText("chrome");
    EXPECT_EQ(w.window.filterField()->text(), "chrome");
}

TEST(MainWindow, monitorWatchersBalancedOverShowCloseAndDelete) {
    StateHarness h;
    auto& state = startScene(h, {});
    const int before = state.monitor().watchers();
    {
        Window w(state);
        for (int i = 0; i < 2; ++i) {
            w.show();
            EXPECT_EQ(state.monitor().watchers(), before + 1);
            EXPECT_TRUE(w.window.close()) << "closing only hides";
            settleViews();
            EXPECT_FALSE(w.window.isVisible());
            EXPECT_EQ(state.monitor().watchers(), before);
        }
        w.show();
        EXPECT_EQ(state.monitor().watchers(), before + 1);
    }
    EXPECT_EQ(state.monitor().watchers(), before) << "deleted while shown";
}

TEST(MainWindow, aNewTabOrderReordersEachGroup) {
    StateHarness h;
    auto& state = startScene(h, {});
    Window w(state);
    w.show();
    EXPECT_EQ(group(w.window.tabStrip()->order(), true), MainTabs::systemTabs);
    state.preferences().setString("customize.tabOrder", "history,cpu,agents,history,overview");
    settleViews();
    const auto order = w.window.tabStrip()->order();
    EXPECT_EQ(order.size(), allMainTabs.size()) << "every tab once, the repeat too";
    EXPECT_EQ(group(order, true), orderedTabs(MainTabs::systemTabs, "cpu,overview"));
    EXPECT_EQ(group(order, false), orderedTabs(MainTabs::toolTabs, "history,agents"));
    EXPECT_TRUE(isSystemTab(order[10]) && !isSystemTab(order[11])) << "the groups stay apart";
}

// At the default width the strip is wider than its place: arrows on the cut edges bring
// every tab within reach of a click, and none shows once the window is wide enough.
TEST(MainWindow, everyTabIsReachableWhenTheStripIsCut) {
    StateHarness h;
    auto& state = startScene(h, {});
    Window w(state);
    w.show();
    w.window.resize(MainWindow::defaultSize);
    settleViews();
    auto* scroll = w.window.tabStripScroll();
    auto* strip = w.window.tabStrip();
    ASSERT_GT(strip->width(), scroll->viewport()->width()) << "the test needs a cut strip";
    EXPECT_FALSE(scroll->backArrow()->isVisible());
    ASSERT_TRUE(scroll->forwardArrow()->isVisible());

    // A tab is reachable when it lies wholly in the part no arrow covers.
    const auto reachable = [&](MainTab tab) {
        auto* b = strip->button(tab);
        return scroll->reachable().contains(QRect(b->mapTo(scroll, QPoint(0, 0)), b->size()));
    };
    const auto order = strip->order();
    std::set<MainTab> reached;
    // Wherever the strip stands, a tab is drawn whole or not at all.
    const auto collect = [&] {
        for (const auto tab : order) {
            if (reachable(tab)) reached.insert(tab);
            auto* b = strip->button(tab);
            const bool shown =
                QRect(b->mapTo(scroll, QPoint(0, 0)), b->size()).intersects(scroll->viewport()->geometry());
            EXPECT_EQ(b->cut(), shown && !reachable(tab)) << toString(tab);
        }
    };
    collect();
    EXPECT_FALSE(reachable(order.back()));

    // The tab the forward arrow cuts takes no click on the part that the arrow leaves.
    const auto cut =
        std::find_if(order.begin(), order.end(), [&](MainTab tab) { return strip->button(tab)->cut(); });
    ASSERT_NE(cut, order.end()) << "the default width cuts a tab";
    auto* cutButton = strip->button(*cut);
    const QPoint inside(2, cutButton->height() / 2);
    ASSERT_LT(cutButton->mapTo(scroll, inside).x(), scroll->forwardArrow()->geometry().left());
    const MainTab before = w.window.currentTab();
    QTest::mouseClick(w.window.windowHandle(), Qt::LeftButton, {}, cutButton->mapTo(&w.window, inside));
    settleViews();
    EXPECT_EQ(w.window.currentTab(), before);
    for (int i = 0; i < 20 && scroll->forwardArrow()->isVisible(); ++i) {
        QTest::mouseClick(scroll->forwardArrow(), Qt::LeftButton);
        settleViews();
        collect();
    }
    EXPECT_FALSE(scroll->forwardArrow()->isVisible()) << "the end is reached";
    EXPECT_TRUE(scroll->backArrow()->isVisible());
    EXPECT_EQ(reached.size(), order.size()) << "every tab came wholly into reach";

    // A click on a tab brought in by the arrows selects it.
    QTest::mouseClick(strip->button(order.back()), Qt::LeftButton);
    settleViews();
    EXPECT_EQ(w.window.currentTab(), order.back());

    for (int i = 0; i < 20 && scroll->backArrow()->isVisible(); ++i) {
        QTest::mouseClick(scroll->backArrow(), Qt::LeftButton);
        settleViews();
    }
    EXPECT_FALSE(scroll->backArrow()->isVisible());
    EXPECT_TRUE(reachable(order.front()));

    // Selected from elsewhere, a hidden tab is scrolled clear of the arrows.
    state.preferences().setString("mainWindowTab", std::string(toString(order.back())));
    settleViews();
    EXPECT_TRUE(reachable(order.back()));

    w.window.resize(strip->width() + 400, w.window.height());
    settleViews();
    EXPECT_FALSE(scroll->backArrow()->isVisible());
    EXPECT_FALSE(scroll->forwardArrow()->isVisible());
    for (const auto tab : order)
        EXPECT_TRUE(reachable(tab)) << toString(tab);
}

// A window opened on a stored tab shows that tab clear of the arrows, at
// either size: the Left behind dot widens the strip after the first layout,
// which must not leave the tab under the fade of the forward arrow. (Tabs
// left of the dot never move.)
TEST(MainWindow, theStoredTabStandsClearOfTheArrowsAtEitherSize) {
    StateHarness h;
    auto& state = startScene(h, sceneGhosts());
    for (const QSize size : {MainWindow::defaultSize, MainWindow::designMinimum}) {
        for (const auto tab : MainTabs::toolTabs) {
            state.preferences().setString("mainWindowTab", std::string(toString(tab)));
            Window w(state);
            w.window.resize(size);
            w.show();
            auto* scroll = w.window.tabStripScroll();
            auto* b = w.window.tabStrip()->button(tab);
            ASSERT_TRUE(b->dot() || tab != MainTab::leftBehind);
            EXPECT_TRUE(scroll->reachable().contains(QRect(b->mapTo(scroll, QPoint(0, 0)), b->size())))
                << toString(tab) << " at " << size.width();
            EXPECT_FALSE(b->cut()) << toString(tab) << " at " << size.width();
        }
    }
}

TEST(MainWindow, minimumFitsSmallScreens) {
    EXPECT_EQ(MainWindow::minimumFor({1920, 1050}), QSize(1100, 680));
    // A 1080p laptop at 150 %: 1280×720 less a 32-px panel and the title bar.
    EXPECT_EQ(MainWindow::minimumFor({1280, 720 - 32 - 30}), QSize(1100, 658));
    EXPECT_EQ(MainWindow::minimumFor({1024, 600}), QSize(1024, 600));

    StateHarness h;
    auto& state = startScene(h, {});
    Window w(state);
    w.show();
    const QSize available = w.window.screen()->availableSize();
    EXPECT_LE(w.window.minimumWidth(), available.width());
    EXPECT_LE(w.window.minimumHeight(), available.height());
    EXPECT_LE(w.window.frameGeometry().width(), std::max(available.width(), 1300));
}

// The first start opens whole on the screen, its title bar too: the default
// size where it fits with room for a frame, centred in the available area.
TEST(MainWindow, theFirstStartOpensInsideTheAvailableArea) {
    const QMargins frame = MainWindow::frameAllowance;
    const struct {
        const char* what;
        QRect available;
        QRect want;
    } cases[] = {
        {"a 1000-px screen under a 32-px top panel", {0, 32, 1600, 968}, {150, 134, 1300, 800}},
        {"a panel at the foot of 1920×1080", {0, 0, 1920, 1048}, {310, 142, 1300, 800}},
        {"1280×720 less a 32-px panel", {0, 0, 1280, 688}, {4, 40, 1272, 644}},
        {"the second screen, right of the first", {1920, 0, 1920, 1080}, {2230, 158, 1300, 800}},
    };
    for (const auto& c : cases) {
        const QRect got = MainWindow::firstGeometry(c.available, frame);
        EXPECT_EQ(got, c.want) << c.what;
        EXPECT_TRUE(c.available.contains(got.marginsAdded(frame))) << c.what;
    }

    StateHarness h;
    auto& state = startScene(h, {});
    Window w(state);
    const QRect available = w.window.screen()->availableGeometry();
    EXPECT_TRUE(available.contains(w.window.geometry().marginsAdded(frame)))
        << "the window leaves its frame room on the screen";
}

TEST(MainWindow, withoutATrayItShowsOnboardingAndThePromptEscapeAnswers) {
    StateHarness h;
    auto& state = startScene(h, sceneGhosts());
    state.updateSettings([](HavlornSettings& s) { s.onboardingDone = false; });
    Window w(state);
    w.window.setNoTray(true);
    w.showActive();
    ASSERT_NE(w.window.noTrayBanner(), nullptr);
    EXPECT_TRUE(w.window.noTrayBanner()->isVisible());
    ASSERT_NE(w.window.promptSlot(), nullptr);
    ASSERT_NE(w.window.promptSlot()->onboarding(), nullptr);
    EXPECT_TRUE(w.window.promptSlot()->onboarding()->isVisible());

    // A kill-all request from anywhere shows here, above whatever page is on.
    QWidget* const hadFocus = QApplication::focusWidget();
    state.prepareKillAll();
    settleViews();
    ASSERT_TRUE(state.killAllPlan().has_value());
    auto* sheet = dynamic_cast<ConfirmSheet*>(w.window.promptSlot()->sheet());
    ASSERT_NE(sheet, nullptr);
    EXPECT_TRUE(sheet->isVisible());
    // The keyboard goes to the prompt's answer, so a reader says it as it comes.
    EXPECT_TRUE(QTest::qWaitFor([&] { return sheet->isAncestorOf(QApplication::focusWidget()); },
                                test::scaledMillis(5000)))
        << "the strip's prompt takes the focus";
    state.preferences().setString("mainWindowTab", "leftBehind");
    settleViews();
    auto* page = dynamic_cast<LeftBehindPage*>(w.window.currentPage());
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->confirmation(), nullptr) << "shown once, in the strip";

    press(&w.window, Qt::Key_Escape);
    EXPECT_FALSE(state.killAllPlan().has_value());
    EXPECT_EQ(w.window.promptSlot()->sheet(), nullptr);
    if (hadFocus) {
        EXPECT_EQ(QApplication::focusWidget(), hadFocus)
            << "the keyboard goes back once answered: " << hadFocus->objectName().toStdString();
    }
    EXPECT_TRUE(w.window.isVisible()) << "Escape never hides the only window";

    // The menu-bar pane button asks for settings (the main window until it exists).
    auto* button = w.window.findChild<QAbstractButton*>("menuBarSettings");
    ASSERT_NE(button, nullptr);
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(h.shell.calls.back(), "openSettings:menuBar");
}

TEST(MainWindow, aToastLandsInTheActiveWindowOnly) {
    StateHarness h;
    auto& state = startScene(h, {});
    Window w(state);
    w.showActive();
    // Under the page, not over its foot: the page's top stays where it was as
    // it comes and goes, and it covers nothing of the page.
    const auto pageAt = [&] { return w.window.currentPage()->mapTo(&w.window, QPoint(0, 0)); };
    const QPoint before = pageAt();
    state.setToast(Toast{"Stopped vite", false});
    settleViews();
    ASSERT_NE(w.window.toast(), nullptr);
    EXPECT_TRUE(w.window.toast()->isVisible());
    EXPECT_EQ(pageAt(), before);
    auto* pages = w.window.findChild<QWidget*>("pages");
    ASSERT_NE(pages, nullptr);
    EXPECT_LT(pages->mapTo(&w.window, QPoint(0, pages->height() - 1)).y(),
              w.window.toast()->mapTo(&w.window, QPoint(0, 0)).y());

    // The popover open: the toast is shown there instead.
    state.setPopoverOpen(true);
    settleViews();
    EXPECT_EQ(w.window.toast(), nullptr);
    state.setPopoverOpen(false);
    settleViews();
    EXPECT_NE(w.window.toast(), nullptr);
    state.setToast(std::nullopt);
    settleViews();
    EXPECT_EQ(w.window.toast(), nullptr);
    EXPECT_EQ(pageAt(), before);

    QWidget other;
    other.show();
    other.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
    state.setToast(Toast{"Stopped vite", false});
    settleViews();
    EXPECT_EQ(w.window.toast(), nullptr) << "not in a window the user is not in";
}

// A settings.json that cannot be read is told in the main window and in the
// popover, with the way out, until a change saves a fresh file.
TEST(MainWindow, aSettingsFileThatCannotBeReadIsToldUntilASave) {
    StateHarness h;
    std::filesystem::create_directories(h.appSupport());
    std::ofstream(h.appSupport() / "settings.json") << R"({"onboardingDone":true,})";
    auto& state = h.start();
    Window w(state);
    w.show();
    AppStatePopoverOps popoverOps(state);
    PopoverView popover(state, popoverOps);
    popover.show();
    settleViews();
    const auto shown = [](QWidget& view) {
        std::vector<QWidget*> out;
        for (auto* banner : view.findChildren<QWidget*>("settingsBanner"))
            if (banner->isVisible()) out.push_back(banner);
        return out;
    };
    for (QWidget* view : {static_cast<QWidget*>(&w.window), static_cast<QWidget*>(&popover)}) {
        SCOPED_TRACE(view->metaObject()->className());
        const auto banners = shown(*view);
        ASSERT_EQ(banners.size(), 1u);
        QStringList texts;
        for (auto* label : banners[0]->findChildren<Label*>())
            texts << label->text();
        EXPECT_EQ(texts.value(0), "Settings unreadable");
        const std::string detail = texts.value(1).toStdString();
        EXPECT_NE(detail.find((h.appSupport() / "settings.json").string()), std::string::npos) << detail;
        EXPECT_NE(detail.find("settings.json.bad-<time>"), std::string::npos) << detail;
    }

    state.updateSettings([](HavlornSettings& s) { s.onboardingDone = true; });
    settleViews();
    EXPECT_TRUE(shown(w.window).empty());
    EXPECT_TRUE(shown(popover).empty());
}

// A write of the application's own files that fails (a folder where
// settings.json goes: the replace fails for root too) is told in the main
// window and in the popover until that file is written.
TEST(MainWindow, filesThatCannotBeWrittenAreToldUntilAWriteSucceeds) {
    StateHarness h;
    auto& state = h.start();
    std::filesystem::create_directories(h.appSupport() / "settings.json" / "in the way");
    Window w(state);
    w.show();
    AppStatePopoverOps popoverOps(state);
    PopoverView popover(state, popoverOps);
    popover.show();
    const auto shown = [](QWidget& view) {
        std::vector<QWidget*> out;
        for (auto* banner : view.findChildren<QWidget*>("filesBanner"))
            if (banner->isVisible()) out.push_back(banner);
        return out;
    };
    state.updateSettings([](HavlornSettings& s) { s.onboardingDone = true; });
    settleViews();
    for (QWidget* view : {static_cast<QWidget*>(&w.window), static_cast<QWidget*>(&popover)}) {
        SCOPED_TRACE(view->metaObject()->className());
        const auto banners = shown(*view);
        ASSERT_EQ(banners.size(), 1u);
        QStringList texts;
        for (auto* label : banners[0]->findChildren<Label*>())
            texts << label->text();
        EXPECT_EQ(texts.value(0), "Havlorn can't save its files");
        const std::string detail = texts.value(1).toStdString();
        EXPECT_NE(detail.find((h.appSupport() / "settings.json").string()), std::string::npos) << detail;
    }

    std::filesystem::remove_all(h.appSupport() / "settings.json");
    state.updateSettings([](HavlornSettings& s) { s.onboardingDone = true; });
    settleViews();
    EXPECT_TRUE(shown(w.window).empty());
    EXPECT_TRUE(shown(popover).empty());
}

TEST(MainWindow, inspectorShowsBesideItsTabsWhileAnAppIsSelected) {
    StateHarness h;
    auto& state = startScene(h, {});
    Window w(state);
    w.show();
    state.setSelectedAppName(std::string("Firefox"));
    for (const auto tab : allMainTabs) {
        state.preferences().setString("mainWindowTab", std::string(toString(tab)));
        settleViews();
        EXPECT_EQ(w.window.inspectorSlot()->isVisible(), isInspectorTab(tab)) << toString(tab);
    }
    state.preferences().setString("mainWindowTab", "cpu");
    state.setSelectedAppName(std::nullopt);
    settleViews();
    EXPECT_FALSE(w.window.inspectorSlot()->isVisible());
}

TEST(MainWindow, theWorkspaceTitleLeavesWithTheStorageTab) {
    StateHarness h;
    auto& state = startScene(h, {});
    Window w(state);
    w.show();
    const std::string own = w.window.windowTitle().toStdString();
    state.preferences().setString("mainWindowTab", "storage");
    settleViews();
    auto* storage = dynamic_cast<StorageTab*>(w.window.currentPage());
    ASSERT_NE(storage, nullptr);
    storage->setShowsDetails(true);
    settleViews();
    EXPECT_NE(w.window.windowTitle().toStdString(), own) << "the workspace names the window while it shows";
    state.preferences().setString("mainWindowTab", "cpu");
    settleViews();
    EXPECT_EQ(w.window.windowTitle().toStdString(), own);
}

TEST(MainWindow, leftBehindPageListsExpandsAndConfirms) {
    StateHarness h;
    auto& state = startScene(h, {});
    Window w(state);
    state.preferences().setString("mainWindowTab", "leftBehind");
    w.show();
    auto* page = dynamic_cast<LeftBehindPage*>(w.window.currentPage());
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->banner()->text().title, "All clear");
    EXPECT_TRUE(page->emptyText()->isVisible());
    EXPECT_FALSE(page->list()->isVisible());
    EXPECT_FALSE(w.window.tabStrip()->button(MainTab::leftBehind)->dot());
    EXPECT_EQ(page->headline()->value() + " " + page->headline()->unit(), "0 KB");

    // The first ghost listed lights the dot, on whichever tab.
    auto ghosts = sceneGhosts();
    state.setGhosts(ghosts);
    settleViews();
    EXPECT_TRUE(w.window.tabStrip()->button(MainTab::leftBehind)->dot());
    ASSERT_EQ(page->list()->ghosts().size(), ghosts.size());
    const auto rowOf = [&](std::size_t i) { return page->row(PopoverController::ghostKey(ghosts[i])); };
    for (std::size_t i = 0; i < ghosts.size(); ++i) {
        ASSERT_NE(rowOf(i), nullptr);
        EXPECT_TRUE(rowOf(i)->isVisible());
    }
    EXPECT_FALSE(page->emptyText()->isVisible());
    EXPECT_TRUE(page->banner()->stopAllButton()->isVisible());

    // A click expands the detail right under its row; again collapses; another moves it.
    auto* first = rowOf(0);
    QTest::mouseClick(first, Qt::LeftButton, {}, QPoint(20, 10));
    settleViews();
    ASSERT_TRUE(page->detail()->isVisible());
    auto* second = rowOf(1);
    const auto under = [&](QWidget* row, QWidget* next) {
        const QRect detail = page->detail()->geometry();
        return detail.top() > row->geometry().bottom() && (!next || detail.bottom() < next->geometry().top());
    };
    EXPECT_TRUE(under(first, second));
    QTest::mouseClick(second, Qt::LeftButton, {}, QPoint(20, 10));
    settleViews();
    EXPECT_TRUE(under(second, ghosts.size() > 2 ? rowOf(2) : nullptr));
    EXPECT_FALSE(under(first, second));
    QTest::mouseClick(second, Qt::LeftButton, {}, QPoint(20, 10));
    settleViews();
    EXPECT_FALSE(page->detail()->isVisible());

    // "Stop All…" asks for the confirmation, shown between the list and the headline.
    QTest::mouseClick(page->banner()->stopAllButton(), Qt::LeftButton);
    settleViews();
    ASSERT_TRUE(state.killAllPlan().has_value());
    ASSERT_NE(page->confirmation(), nullptr);
    EXPECT_TRUE(page->confirmation()->isVisible());
    const auto* pageColumn = page->layout();
    const int sheetAt = pageColumn->indexOf(page->confirmation()->parentWidget());
    EXPECT_GT(sheetAt, pageColumn->indexOf(page->banner()));
    EXPECT_EQ(sheetAt + 1, pageColumn->indexOf(page->headline()));
    press(&w.window, Qt::Key_Escape);
    EXPECT_FALSE(state.killAllPlan().has_value());
    EXPECT_EQ(page->confirmation(), nullptr);

    // The headline's figure is split; the week's stat keeps figure and unit together.
    state.setFreedThisWeek(3ull << 30);
    settleViews();
    ASSERT_EQ(page->headline()->stats().size(), 1u);
    EXPECT_EQ(page->headline()->stats()[0], std::make_pair(QString("Freed this week"), QString("3 GB")));
    EXPECT_FALSE(page->headline()->unit().isEmpty());
    EXPECT_FALSE(page->headline()->value().contains(' '));

    state.setGhosts({});
    settleViews();
    EXPECT_FALSE(w.window.tabStrip()->button(MainTab::leftBehind)->dot());
    EXPECT_FALSE(page->list()->isVisible());
    EXPECT_TRUE(page->emptyText()->isVisible());
}

// Sixty ghosts: a row expanded from elsewhere (the popover's keys) far down the list is
// scrolled into view with its detail; the user's own scroll is left alone after that.
TEST(MainWindow, leftBehindPageScrollsTheExpandedRowIntoView) {
    const auto ghosts = sceneManyGhosts(60);
    StateHarness h;
    auto& state = startScene(h, ghosts);
    Window w(state);
    state.preferences().setString("mainWindowTab", "leftBehind");
    w.show();
    auto* page = dynamic_cast<LeftBehindPage*>(w.window.currentPage());
    ASSERT_NE(page, nullptr);
    QScrollArea* scroll = nullptr;
    for (QWidget* up = page; up && !scroll; up = up->parentWidget())
        scroll = qobject_cast<QScrollArea*>(up);
    ASSERT_NE(scroll, nullptr);
    ASSERT_GT(scroll->verticalScrollBar()->maximum(), 0) << "the list is taller than the window";
    const auto inView = [&](QWidget* widget) {
        return widget && widget->isVisible() &&
               scroll->viewport()->rect().contains(
                   QRect(widget->mapTo(scroll->viewport(), QPoint(0, 0)), widget->size()));
    };

    for (const std::size_t i : {50u, 3u, 59u}) {
        const auto key = PopoverController::ghostKey(ghosts[i]);
        state.toggleRowDetail(key, ghosts[i].members);
        settleViews();
        EXPECT_TRUE(inView(page->row(key))) << "row " << i;
        EXPECT_TRUE(inView(page->detail())) << "detail of row " << i;
    }

    scroll->verticalScrollBar()->setValue(0);
    settleViews();
    state.setFreedThisWeek(1 << 20);
    auto changed = ghosts;
    changed[0].footprint += 1;
    state.setGhosts(changed);
    settleViews();
    EXPECT_EQ(scroll->verticalScrollBar()->value(), 0) << "a refresh never scrolls back to the selection";
}

// With a tray, Escape in the window (the filter field has the focus, as when
// the user types there) answers only a prompt this window shows: the Agents
// page's session sheet, the Left behind page's kill-all card. A prompt shown
// only in the popover, or on another page, stays pending.
TEST(MainWindow, escapeAnswersOnlyWhatTheWindowShows) {
    StateHarness h;
    auto& state = startScene(h, sceneGhosts());
    RecordingPopoverOps ops;
    GivenFileChooser files{std::nullopt};
    MainWindow window(state, ops, files);
    window.show();
    settleViews();

    const auto sessionPrompt = [&] {
        SessionQuitPlan plan;
        plan.rootPID = 9000;
        plan.agent = "Codex";
        state.setSessionPrompt(SessionPrompt{plan, 9, std::nullopt, false});
    };
    const auto killAll = [&] { state.setKillAllPlan(KillAllPlan{state.ghosts(), {}}); };
    struct Case {
        const char* what;
        const char* tab;
        std::function<void()> pend;
        std::vector<std::string> calls;
    };
    const std::vector<Case> cases = {
        {"assistant request",
         "agents",
         [&] {
             state.setMcpPrompt(MCPPrompt{{}, "PID 4242", "An assistant asked to stop this process.", {}});
         },
         {}},
        {"tree quit",
         "leftBehind",
         [&] {
             state.setTreeQuitPrompt(TreeQuitPrompt{{4242, 1}, "Quit cp and what it started?", "d", "r"});
         },
         {}},
        {"keyboard kill, another page",
         "agents",
         [&] { state.setKeyboardGhost(state.ghosts().front()); },
         {}},
        {"keyboard kill on Left behind",
         "leftBehind",
         [&] { state.setKeyboardGhost(state.ghosts().front()); },
         {"clearKeyboardGhost"}},
        {"session quit, another page", "overview", sessionPrompt, {}},
        {"kill all, another page", "agents", killAll, {}},
        {"session quit on Agents", "agents", sessionPrompt, {"dismissMCPPrompt"}},
        {"kill all on Left behind", "leftBehind", killAll, {"cancelKillAll"}},
        {"kill all running on Left behind",
         "leftBehind",
         [&] {
             killAll();
             state.setKillAllRunning(true);
         },
         {}},
    };
    for (const auto& c : cases) {
        state.preferences().setString("mainWindowTab", c.tab);
        c.pend();
        settleViews();
        ops.calls.clear();
        window.filterField()->setFocus();
        press(window.filterField(), Qt::Key_Escape);
        EXPECT_EQ(ops.calls, c.calls) << c.what;
        state.setSessionPrompt(std::nullopt);
        state.setMcpPrompt(std::nullopt);
        state.setTreeQuitPrompt(std::nullopt);
        state.setKeyboardGhost(std::nullopt);
        state.setKillAllRunning(false);
        state.setKillAllPlan(std::nullopt);
        settleViews();
    }
}

// Nine ghosts at the default size: the kill-all card opens below the list,
// past the fold; it is scrolled into view, and Return confirms it, from the
// filter field too. Return on another page leaves it alone.
TEST(MainWindow, theInlineKillAllOpensInViewAndReturnConfirmsIt) {
    std::vector<Ghost> ghosts;
    for (int i = 0; i < 9; ++i) {
        Ghost g(sceneRecord(30'000 + i, {"node", "server-" + std::to_string(i) + ".js"}, 900 + i, 40 << 20),
                {}, "node", std::nullopt, Origin::exact("Claude Code", {900, 1}), {});
        g.members = {g.root.identity};
        g.footprint = 40 << 20;
        ghosts.push_back(std::move(g));
    }
    StateHarness h;
    auto& state = startScene(h, ghosts);
    RecordingPopoverOps ops;
    GivenFileChooser files{std::nullopt};
    MainWindow window(state, ops, files);
    state.preferences().setString("mainWindowTab", "leftBehind");
    window.resize(MainWindow::defaultSize);
    window.show();
    settleViews();
    auto* page = dynamic_cast<LeftBehindPage*>(window.currentPage());
    ASSERT_NE(page, nullptr);
    QScrollArea* scroll = nullptr;
    for (QWidget* up = page; up && !scroll; up = up->parentWidget())
        scroll = qobject_cast<QScrollArea*>(up);
    ASSERT_NE(scroll, nullptr);
    const auto inView = [&](QWidget* widget) {
        return widget && widget->isVisible() &&
               scroll->viewport()->rect().contains(
                   QRect(widget->mapTo(scroll->viewport(), QPoint(0, 0)), widget->size()));
    };

    state.setKillAllPlan(KillAllPlan{ghosts, {}});
    settleViews();
    ASSERT_NE(page->confirmation(), nullptr);
    QWidget* card = page->confirmation()->parentWidget();
    ASSERT_GT(card->mapTo(page, QPoint(0, 0)).y() + card->height(), scroll->viewport()->height())
        << "the test needs a card that opens below the fold";
    EXPECT_TRUE(QTest::qWaitFor([&] { return inView(card); }, test::scaledMillis(10'000)));

    ops.calls.clear();
    window.filterField()->setFocus();
    press(window.filterField(), Qt::Key_Return);
    EXPECT_EQ(ops.calls, std::vector<std::string>{"killAll:once"});

    ops.calls.clear();
    state.preferences().setString("mainWindowTab", "projects");
    settleViews();
    press(&window, Qt::Key_Return);
    EXPECT_TRUE(ops.calls.empty()) << "the card is not on this page";
}

// The strip as a screen reader reads it: tabs, the shown one selected.
TEST(MainWindow, theTabStripMarksTheSelectedTab) {
    StateHarness h;
    auto& state = startScene(h, {});
    Window w(state);
    w.show();
    const auto selected = [&] {
        QStringList names;
        for (auto tab : w.window.tabStrip()->order()) {
            auto* node = QAccessible::queryAccessibleInterface(w.window.tabStrip()->button(tab));
            EXPECT_EQ(node->role(), QAccessible::PageTab);
            if (node->state().selected) names << node->text(QAccessible::Name);
        }
        return names;
    };
    EXPECT_EQ(selected(), QStringList({"Overview"}));
    state.preferences().setString("mainWindowTab", "history");
    settleViews();
    EXPECT_EQ(selected(), QStringList({"History"}));

    // The filter field is named by its placeholder, which follows the tab.
    auto* field = QAccessible::queryAccessibleInterface(w.window.filterField());
    EXPECT_EQ(field->role(), QAccessible::EditableText);
    EXPECT_EQ(field->text(QAccessible::Name), "Filter apps");
    state.preferences().setString("mainWindowTab", "docker");
    settleViews();
    EXPECT_EQ(field->text(QAccessible::Name), "Filter containers");
}

// The left-behind page as a screen reader walks it: the banner is one
// element with its "Stop All…" inside, the headline card one element of its
// figures, each read once.
TEST(MainWindow, leftBehindBannerAndHeadlineReadAsOneElementEach) {
    StateHarness h;
    auto& state = startScene(h, sceneGhosts());
    Window w(state);
    state.preferences().setString("mainWindowTab", "leftBehind");
    w.show();
    auto* page = dynamic_cast<LeftBehindPage*>(w.window.currentPage());
    ASSERT_NE(page, nullptr);
    const auto& text = page->banner()->text();
    QAccessibleInterface* banner = nullptr;
    for (auto* child : page->banner()->findChildren<QWidget*>())
        if (dynamic_cast<Banner*>(child)) banner = test::accessibleOf(child);
    ASSERT_NE(banner, nullptr);
    EXPECT_EQ(banner->text(QAccessible::Name), Kit::qs(text.title) + ", " + Kit::qs(text.detail));
    EXPECT_EQ(test::namesBelow(banner), QStringList({"Stop All…"}));
    EXPECT_EQ(test::nodesSaying(test::accessibleOf(page), Kit::qs(text.title)), 1);

    auto* hero = test::accessibleOf(page->headline());
    const QString name = hero->text(QAccessible::Name);
    EXPECT_TRUE(name.contains(page->headline()->value() + ", " + page->headline()->unit()))
        << name.toStdString();
    EXPECT_EQ(hero->childCount(), 0) << "its sparkline and labels are in its name";
}

// Tab from the focus until it comes back; every stop a control, never a
// scroll area that says nothing.
std::vector<QWidget*> tabRound(QWidget& window) {
    std::vector<QWidget*> stops;
    QWidget* start = QApplication::focusWidget();
    for (int i = 0; i < 80 && start; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        settleViews();
        QWidget* at = QApplication::focusWidget();
        if (!at || at == start || !window.isAncestorOf(at)) break;
        stops.push_back(at);
    }
    return stops;
}

TEST(MainWindow, tabStopsAreControlsAndTheLeftBehindRowsAreWalkedByKeys) {
    StateHarness h;
    auto& state = startScene(h, sceneGhosts(), sceneServers());
    Window w(state);
    w.showActive();
    for (const char* tab : {"leftBehind", "storage", "agents", "projects"}) {
        SCOPED_TRACE(tab);
        state.preferences().setString("mainWindowTab", tab);
        settleViews();
        w.window.tabStrip()->button(w.window.currentTab())->setFocus(Qt::TabFocusReason);
        std::set<QWidget*> passed;
        for (QWidget* stop : tabRound(w.window)) {
            EXPECT_EQ(qobject_cast<QAbstractScrollArea*>(stop), nullptr)
                << stop->objectName().toStdString() << ": a stop that says nothing";
            EXPECT_TRUE(passed.insert(stop).second)
                << stop->objectName().toStdString() << ": Tab came back to it before the start";
        }
    }

    state.preferences().setString("mainWindowTab", "leftBehind");
    settleViews();
    auto* page = dynamic_cast<LeftBehindPage*>(w.window.currentPage());
    ASSERT_NE(page, nullptr);
    const auto keyOf = [&](int i) { return PopoverController::ghostKey(page->list()->ghosts().at(i)); };
    const auto focusedRow = [] { return dynamic_cast<GhostRowView*>(QApplication::focusWidget()); };
    const auto press = [](Qt::Key k) {
        QTest::keyClick(QApplication::focusWidget(), k);
        settleViews();
    };
    w.window.tabStrip()->button(MainTab::leftBehind)->setFocus(Qt::TabFocusReason);
    int tabs = 0;
    while (!focusedRow() && tabs++ < 10)
        press(Qt::Key_Tab);
    ASSERT_NE(focusedRow(), nullptr) << "Tab reaches the rows";
    EXPECT_EQ(focusedRow(), page->row(keyOf(0)));
    press(Qt::Key_Down);
    EXPECT_EQ(focusedRow(), page->row(keyOf(1))) << "Down moves the focus with it";
    press(Qt::Key_End);
    EXPECT_EQ(focusedRow(), page->row(keyOf(2)));
    press(Qt::Key_Up);
    EXPECT_EQ(focusedRow(), page->row(keyOf(1)));

    press(Qt::Key_Space);
    EXPECT_EQ(state.expandedRowID(), std::optional<std::string>(keyOf(1)));
    EXPECT_EQ(focusedRow(), page->row(keyOf(1))) << "the open row keeps the focus";
    press(Qt::Key_Escape);
    EXPECT_FALSE(state.expandedRowID());

    // The list is one stop: Tab leaves it, Shift+Tab comes back to the row it left.
    press(Qt::Key_Tab);
    EXPECT_EQ(focusedRow(), nullptr);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
    settleViews();
    EXPECT_EQ(focusedRow(), page->row(keyOf(1)));

    // Delete asks, as in the popover: the prompt takes the focus on its
    // default button; answered either way, the focus is back on the row.
    const auto focusedButton = [] {
        auto* b = qobject_cast<QAbstractButton*>(QApplication::focusWidget());
        return b ? b->text().toStdString() : std::string();
    };
    for (const auto answer : {Qt::Key_Escape, Qt::Key_Return}) {
        SCOPED_TRACE(answer == Qt::Key_Escape ? "Escape" : "Return");
        press(Qt::Key_Delete);
        ASSERT_NE(page->killPrompt(), nullptr);
        ASSERT_TRUE(state.keyboardGhost());
        EXPECT_EQ(PopoverController::ghostKey(*state.keyboardGhost()), keyOf(1));
        EXPECT_EQ(test::accessibleOf(page->killPrompt())->role(), QAccessible::Dialog);
        EXPECT_EQ(focusedButton(), "Kill");
        press(answer);
        EXPECT_FALSE(state.keyboardGhost());
        EXPECT_EQ(page->killPrompt(), nullptr);
        EXPECT_EQ(focusedRow(), page->row(keyOf(1)));
    }
}

// The strip is one stop, the shown tab, spoken as a tab list with each
// tab's place in it; the arrows, Home and End go from tab to tab and show it.
TEST(MainWindow, theTabStripIsOneStopWalkedByTheArrows) {
    StateHarness h;
    auto& state = startScene(h, {});
    Window w(state);
    w.showActive();
    auto* strip = w.window.tabStrip();
    auto* list = test::accessibleOf(strip);
    EXPECT_EQ(list->role(), QAccessible::PageTabList);
    EXPECT_EQ(list->text(QAccessible::Name), "Pages");
    const auto order = strip->order();
    ASSERT_EQ(order.size(), 18u);
    int tabs = 0;
    for (int i = 0; i < list->childCount(); ++i)
        if (list->child(i)->role() == QAccessible::PageTab) ++tabs;
    EXPECT_EQ(tabs, 18) << "the rule between the groups is no tab";
    EXPECT_EQ(test::accessibleOf(strip->button(order[11]))->text(QAccessible::Description), "12 of 18");

    const auto focusedTab = []() -> std::optional<MainTab> {
        auto* b = dynamic_cast<MainTabButton*>(QApplication::focusWidget());
        return b ? std::optional(b->tab()) : std::nullopt;
    };
    strip->button(MainTab::overview)->setFocus(Qt::TabFocusReason);
    int pageTabStops = 0;
    for (QWidget* stop : tabRound(w.window))
        if (dynamic_cast<MainTabButton*>(stop)) ++pageTabStops;
    EXPECT_EQ(pageTabStops, 0) << "Tab goes round the window without another tab";

    strip->button(MainTab::overview)->setFocus(Qt::TabFocusReason);
    const struct {
        Qt::Key key;
        MainTab to;
    } steps[] = {{Qt::Key_Left, order.front()}, {Qt::Key_Right, order[1]}, {Qt::Key_End, order.back()},
                 {Qt::Key_Right, order.back()}, {Qt::Key_Left, order[16]}, {Qt::Key_Home, order.front()}};
    for (const auto& step : steps) {
        QTest::keyClick(QApplication::focusWidget(), step.key);
        settleViews();
        EXPECT_EQ(focusedTab(), std::optional(step.to)) << toString(step.to);
        EXPECT_EQ(w.window.currentTab(), step.to) << toString(step.to);
    }
}

// Servers of several projects, one protected and one of another user: Tab
// goes through each project's list once and back to the strip, no trap.
TEST(MainWindow, theProjectsPageIsWalkedByTabProjectByProject) {
    StateHarness h;
    std::vector<DevServer> servers;
    const struct {
        std::int32_t pid;
        std::uint16_t port;
        const char* name;
        const char* cwd;
    } made[] = {{7101, 5173, "node", "/home/dev/shop-feature-x"},
                {7102, 3000, "node", "/home/dev/shop"},
                {7103, 8000, "uvicorn", "/home/dev/api"},
                {7105, 5432, "postgres", "/var/lib/postgres"},
                {7106, 9229, "node", "/"},
                {7107, 4000, "jekyll", "/srv/private-site"}};
    for (const auto& m : made) {
        DevServer s;
        s.pid = m.pid;
        s.identity = ProcessIdentity{m.pid, 1};
        s.id = s.identity->description();
        s.ports = {m.port};
        s.name = m.name;
        s.cwd = m.cwd;
        s.ownedByCurrentUser = true;
        s.footprint = 64 << 20;
        servers.push_back(s);
    }
    servers[3].protection = ProtectionReason::systemProcess();
    DevServer other;
    other.id = "foreign-7104";
    other.pid = 7104;
    other.ports = {8080};
    other.name = "nginx";
    servers.push_back(other);
    auto& state = startScene(h, {}, servers);
    Window w(state);
    state.preferences().setString("mainWindowTab", "projects");
    w.showActive();
    // Short enough that the lists below the fold make no rows until scrolled to.
    w.window.resize(w.window.minimumSize());
    settleViews();
    w.window.tabStrip()->button(MainTab::projects)->setFocus(Qt::TabFocusReason);
    std::set<QWidget*> passed;
    std::string names;
    const auto stops = tabRound(w.window);
    for (QWidget* stop : stops) {
        const auto name = test::accessibleOf(stop)->text(QAccessible::Name).toStdString();
        names += name + "\n";
        EXPECT_TRUE(passed.insert(stop).second) << name << ": Tab came back to it before the start";
    }
    EXPECT_LT(stops.size(), 80u);
    // Each project is a stop, those below the fold too.
    for (const char* port : {"5173", "3000", "8000", "5432", "9229", "4000", "8080"})
        EXPECT_NE(names.find(std::string("port ") + port), std::string::npos) << port << " not reached:\n"
                                                                              << names;
}

namespace {

// The pixels that differ plainly (by more than 40 in a channel) between two
// pictures of one size.
int pixelsChanged(const QImage& a, const QImage& b) {
    int n = 0;
    for (int y = 0; y < std::min(a.height(), b.height()); ++y)
        for (int x = 0; x < std::min(a.width(), b.width()); ++x) {
            const QColor p = a.pixelColor(x, y), q = b.pixelColor(x, y);
            if (std::max({std::abs(p.red() - q.red()), std::abs(p.green() - q.green()),
                          std::abs(p.blue() - q.blue())}) > 40)
                ++n;
        }
    return n;
}

} // namespace

// Every stop Tab reaches shows that it has the focus: what the window shows
// of it changes as the key comes and goes (the ring round it), in both looks;
// the ring's own contrast is the kit's.
TEST(MainWindow, everyTabStopDrawsTheRingWhileItHasTheFocus) {
    StateHarness h;
    auto& state = startScene(h, sceneGhosts(), sceneServers());
    Theme theme;
    for (const auto appearance : {Appearance::light, Appearance::dark}) {
        theme.force(appearance);
        Window w(state);
        w.show();
        w.window.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&w.window));
        for (const char* tab : {"overview", "cpu", "docker", "history", "leftBehind", "agents", "projects"}) {
            SCOPED_TRACE(std::string(appearance == Appearance::dark ? "dark, " : "light, ") + tab);
            state.preferences().setString("mainWindowTab", tab);
            settleViews();
            QWidget* start = w.window.tabStrip()->button(w.window.currentTab());
            start->setFocus(Qt::TabFocusReason);
            QTest::keyClick(start, Qt::Key_Tab);
            settleViews();
            for (int i = 0; i < 60; ++i) {
                QWidget* at = QApplication::focusWidget();
                if (!at || at == start || !w.window.isAncestorOf(at)) break;
                // The control itself, and as the window shows it (a ring its
                // parent draws round it counts).
                const auto shown = [&] {
                    const QRect area(at->mapTo(&w.window, QPoint(0, 0)), at->size());
                    return std::pair(at->grab().toImage(),
                                     w.window.grab(area.adjusted(-3, -3, 3, 3)).toImage());
                };
                const auto focused = shown();
                QTest::keyClick(at, Qt::Key_Tab);
                settleViews();
                const auto left = shown();
                // A ring round it changes at least its width and height once over.
                EXPECT_GT(std::max(pixelsChanged(focused.first, left.first),
                                   pixelsChanged(focused.second, left.second)),
                          at->width() + at->height())
                    << at->metaObject()->className() << " " << at->objectName().toStdString() << " \""
                    << at->accessibleName().toStdString() << "\" " << at->width() << "x" << at->height();
            }
        }
    }
    theme.force(Appearance::light);
}
