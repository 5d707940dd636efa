// The overview page in the main window's scroll area: a reader scrolled
// down to a lower card keeps it where it was while a card above it grows
// and shrinks with the monitor's readings.
#include "Havlorn/Kit/FileChooser.h"
#include "Havlorn/State/Preferences.h"
#include "Havlorn/State/SystemMonitor.h"
#include "Havlorn/State/support/StateHarness.h"
#include "Havlorn/Views/Main/MainWindow.h"
#include "Havlorn/Views/Vitals/OverviewPage.h"
#include "Havlorn/Views/Vitals/RightNowSection.h"
#include "Havlorn/Views/support/PopoverHarness.h"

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

TEST(OverviewPageGui, ACardGrowingAboveLeavesTheCardBeingReadInPlace) {
    StateHarness h{Timestamp::now()};
    AppState& state = h.start();
    RecordingPopoverOps ops;
    GivenFileChooser files(std::nullopt);
    state.preferences().setString("mainWindowTab", "overview");
    MainWindow window(state, ops, files);
    window.setNoTray(true);
    window.show();
    window.resize(MainWindow::designMinimum.width(), 600);
    settleViews();
    auto* page = descendant<OverviewPage>(&window);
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

} // namespace
