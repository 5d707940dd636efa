// The overview page in the main window's scroll area: a reader scrolled
// down to a lower card keeps it where it was while a card above it grows
// and shrinks with the monitor's readings; its tiles read as buttons that
// open their tab.
#include "Havlorn/Kit/FileChooser.h"
#include "Havlorn/State/Preferences.h"
#include "Havlorn/State/SystemMonitor.h"
#include "Havlorn/State/support/StateHarness.h"
#include "Havlorn/Views/Main/MainWindow.h"
#include "Havlorn/Views/Vitals/OverviewPage.h"
#include "Havlorn/Views/Vitals/RightNowSection.h"
#include "Havlorn/Views/support/PopoverHarness.h"
#include "common/AccessibleWalk.h"

#include <QScrollArea>
#include <QScrollBar>

#include <gtest/gtest.h>

using namespace havlorn;
using namespace havlorn::test;

namespace {

template <typename T> T* descendant(const QObject* root) {
    for (QWidget* w : root->findChildren<QWidget*>())
        if (auto* found = dynamic_cast<T*>(w)) return found;
    return nullptr;
}

AppState& onOverview(AppState& state) {
    state.preferences().setString("mainWindowTab", "overview");
    return state;
}

// The main window open on the overview, over an AppState on fakes.
struct OverviewWindow {
    StateHarness h{Timestamp::now()};
    AppState& state = onOverview(h.start());
    RecordingPopoverOps ops;
    GivenFileChooser files{std::nullopt};
    MainWindow window{state, ops, files};
    OverviewPage* page = nullptr;
    explicit OverviewWindow(int height) {
        window.setNoTray(true);
        window.show();
        window.resize(MainWindow::designMinimum.width(), height);
        settleViews();
        page = descendant<OverviewPage>(&window);
    }
};

TEST(OverviewPageGui, ACardGrowingAboveLeavesTheCardBeingReadInPlace) {
    OverviewWindow w(600);
    auto& [h, state, ops, files, window, page] = w;
    ASSERT_NE(page, nullptr);
    QScrollArea* area = nullptr;
    for (QWidget* p = page->parentWidget(); p && !area; p = p->parentWidget())
        area = qobject_cast<QScrollArea*>(p);
    ASSERT_NE(area, nullptr);

    // The reader scrolls until Right now is near the top of the view.
    QWidget* read = page->rightNow();
    QScrollBar* bar = area->verticalScrollBar();
    bar->setValue(read->mapTo(area->widget(), QPoint(0, 0)).y() - 8);
    settleViews();
    const QWidget* above = page->worthALook();
    ASSERT_LE(above->mapTo(area->widget(), QPoint(0, above->height())).y(), bar->value())
        << "Worth a Look is scrolled out of view";
    const auto onScreen = [&] { return read->mapTo(area->viewport(), QPoint(0, 0)).y(); };
    const int where = onScreen();

    // Left-behind processes raise an insight: Worth a Look, above, gets a row.
    SystemMonitor& monitor = state.monitor();
    const int before = page->worthALook()->height();
    monitor.setLeftBehind({1, 1 << 20});
    ASSERT_TRUE(h.until([&] {
        monitor.apply(monitor.read(monitor.plan()));
        return !monitor.insights().empty();
    }));
    ASSERT_TRUE(h.until([&] { return page->worthALook()->height() != before; }));
    settleViews();
    EXPECT_EQ(onScreen(), where) << "Worth a Look grew from " << before << " to "
                                 << page->worthALook()->height();

    // And shrinks back when they are cleared.
    monitor.clearInsights();
    ASSERT_TRUE(h.until([&] { return page->worthALook()->height() == before; }));
    settleViews();
    EXPECT_EQ(onScreen(), where);
}

// Walked as a screen reader walks them: each tile is one button named by
// its title and figures, and pressing it (or Space on it) opens its tab.
TEST(OverviewPageGui, EveryTileIsAButtonThatOpensItsTab) {
    OverviewWindow w(MainWindow::designMinimum.height());
    auto& state = w.state;
    OverviewPage* page = w.page;
    ASSERT_NE(page, nullptr);
    const QString press = QAccessibleActionInterface::pressAction();
    struct Tile {
        QString object;
        QString title;
        std::string tab;
    };
    for (const auto& t : std::vector<Tile>{{"tile-cpu", "CPU", "cpu"},
                                           {"tile-memory", "Memory", "memory"},
                                           {"tile-agents", "Agents", "agents"},
                                           {"hardware-sensors", "", "sensors"}}) {
        SCOPED_TRACE(t.object.toStdString());
        auto* tile = page->findChild<QWidget*>(t.object);
        if (!tile && t.title.isEmpty()) continue; // no such hardware here
        ASSERT_NE(tile, nullptr);
        auto* node = accessibleOf(tile);
        EXPECT_EQ(node->role(), QAccessible::Button);
        const QString name = node->text(QAccessible::Name);
        if (!t.title.isEmpty()) {
            EXPECT_TRUE(name.startsWith(t.title + ", ")) << name.toStdString();
        }
        EXPECT_GT(name.count(", "), 1) << "its figures are in its name: " << name.toStdString();
        EXPECT_EQ(node->childCount(), 0);
        state.preferences().setString("mainWindowTab", "overview");
        ASSERT_TRUE(doAction(node, press));
        EXPECT_EQ(state.preferences().string("mainWindowTab").value_or(""), t.tab);
        state.preferences().setString("mainWindowTab", "overview");
        settleViews();
        tile->setFocus();
        QTest::keyClick(tile, Qt::Key_Space);
        EXPECT_EQ(state.preferences().string("mainWindowTab").value_or(""), t.tab);
        state.preferences().setString("mainWindowTab", "overview");
        settleViews();
    }
}

} // namespace
