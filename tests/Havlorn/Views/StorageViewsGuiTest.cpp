// The storage views on the offscreen platform: the treemap's clicks (a
// single click selects once the double-click interval passed, a double
// click only opens, a gap does nothing) and hover card, the find-space row
// of the Disk tab in both states, and the capacity bar's tooltips.
#include "Havlorn/Kit/Storage/StorageKit.h"
#include "Havlorn/Views/Storage/FindSpaceRow.h"
#include "Havlorn/Views/Storage/TreemapView.h"
#include "Havlorn/Views/support/PopoverHarness.h"

#include "HavlornCore/disk/DiskGrouping.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QStyleHints>

using namespace havlorn;
using namespace havlorn::test;

namespace {

DiskTreeNode node(std::string id, std::uint64_t bytes, std::vector<DiskTreeNode> children = {}) {
    DiskTreeNode n;
    n.id = std::move(id);
    n.name = n.id;
    n.bytes = bytes;
    n.category = DiskCategory::buildOutput;
    n.children = std::move(children);
    return n;
}

QPoint centre(const TreemapTile& tile) {
    return QPoint(static_cast<int>(tile.rect.x + tile.rect.width / 2),
                  static_cast<int>(tile.rect.y + tile.rect.height / 2));
}

} // namespace

TEST(StorageViewsGui, ATreemapClickSelectsAfterTheIntervalADoubleClickOnlyOpensAGapDoesNothing) {
    TreemapView view;
    view.resize(400, 200);
    view.setNode(node("root", 300, {node("a", 200, {node("a1", 200)}), node("b", 100)}));
    view.show();
    ASSERT_EQ(view.tiles().size(), 2u);
    QSignalSpy selected(&view, &TreemapView::selected);
    QSignalSpy opened(&view, &TreemapView::opened);
    const int interval = QGuiApplication::styleHints()->mouseDoubleClickInterval();

    QTest::mouseClick(&view, Qt::LeftButton, {}, centre(view.tiles()[1]));
    EXPECT_EQ(selected.count(), 0) << "not before the interval";
    ASSERT_TRUE(QTest::qWaitFor([&] { return selected.count() == 1; }, 20 * interval));
    EXPECT_EQ(selected[0][0].value<DiskTreeNode>().id, "b");

    QTest::mouseDClick(&view, Qt::LeftButton, {}, centre(view.tiles()[0]));
    ASSERT_EQ(opened.count(), 1);
    EXPECT_EQ(opened[0][0].value<DiskTreeNode>().id, "a");
    // Long past the interval: the double click made no selection.
    EXPECT_FALSE(QTest::qWaitFor([&] { return selected.count() > 1; }, 3 * interval));
    EXPECT_EQ(selected.count(), 1);

    const auto& a = view.tiles()[0].rect;
    const QPoint gap(static_cast<int>(a.x + a.width + 1), static_cast<int>(a.y + 10));
    QTest::mouseClick(&view, Qt::LeftButton, {}, gap);
    QTest::mouseDClick(&view, Qt::LeftButton, {}, gap);
    EXPECT_FALSE(QTest::qWaitFor([&] { return selected.count() > 1; }, 3 * interval));
    EXPECT_EQ(selected.count(), 1);
    EXPECT_EQ(opened.count(), 1);
}

TEST(StorageViewsGui, HoverLiftsATileAndShowsItsCardNotScannedOnesWithTheirReason) {
    TreemapView view;
    view.resize(600, 300);
    DiskTreeNode place = node("notScanned:/home/dev/Pictures", 100);
    place.category = DiskCategory::notScanned;
    place.path = "/home/dev/Pictures";
    DiskScanResult result;
    result.notScanned = {{"/home/dev/Pictures", NotScanned::Reason::personalMedia}};
    view.setResult(result, "/home/dev");
    view.setNode(node("root", 300, {node("a", 200), place}));
    view.show();
    QTest::mouseMove(&view, centre(view.tiles()[1]));
    ASSERT_EQ(view.hoveredID(), "notScanned:/home/dev/Pictures");
    ASSERT_TRUE(view.card()->isVisible());
    EXPECT_TRUE(view.card()->testAttribute(Qt::WA_TransparentForMouseEvents));
    QStringList texts;
    for (auto* label : view.card()->findChildren<QLabel*>())
        texts << label->text();
    EXPECT_TRUE(texts.join('|').contains("Not scanned: Personal media: never scanned"))
        << texts.join('|').toStdString();
    EXPECT_EQ(view.accessibleLabel(view.tiles()[1]), "notScanned:/home/dev/Pictures, not scanned");
}

TEST(StorageViewsGui, FindSpaceRowScansThenOpensAndLaterShowsWhatIsSafeToClear) {
    StateHarness h;
    AppState& state = h.start();
    FindSpaceRow row(state);
    EXPECT_EQ(row.model(), (FindSpaceRowModel{"Find space to free", "Scan", true}));
    EXPECT_EQ(row.button()->text(), "Scan");
    row.button()->click();
    EXPECT_EQ(h.fakes.sampler->count("freshSnapshot"), 1) << "a scan was asked for";
    EXPECT_EQ(h.shell.calls, std::vector<std::string>{"openMain:storage"});

    DiskScanResult result;
    DiskItem item;
    item.id = "pip-cache:/x";
    item.safety = DiskSafety::safe;
    item.uniqueBytes = 2'500'000'000;
    result.items = {item};
    state.disk().stop();
    state.disk().show(result);
    EXPECT_EQ(row.model().button, "Open");
    EXPECT_EQ(row.model().text, "2.5 GB reclaimable");
    h.shell.calls.clear();
    const int snapshots = h.fakes.sampler->count("freshSnapshot");
    row.button()->click();
    EXPECT_EQ(h.fakes.sampler->count("freshSnapshot"), snapshots) << "no scan with a result";
    EXPECT_EQ(h.shell.calls, std::vector<std::string>{"openMain:storage"});
}

TEST(StorageViewsGui, CapacityBarSpeaksItsSegmentsAndFindsThemUnderThePointer) {
    CapacityBar bar;
    bar.resize(403, 18);
    bar.setSegments({{"docker.safe", "Docker, safe to clear", 100, ColorRole::storageDocker, true},
                     {"free", "Free", 300, ColorRole::storageFree, false}});
    EXPECT_EQ(bar.accessibleName(), "Disk usage");
    EXPECT_TRUE(bar.accessibleDescription().startsWith("Docker, safe to clear "))
        << bar.accessibleDescription().toStdString();
    EXPECT_EQ(bar.segmentAt(10), 0u);
    EXPECT_FALSE(bar.segmentAt(100.7)) << "the gap";
    EXPECT_EQ(bar.segmentAt(300), 1u);
}

TEST(StorageViewsGui, TheTreemapIsAContainerOfOneButtonPerTileThatPressOpensOrSelects) {
    TreemapView view;
    view.resize(400, 200);
    view.setNode(node("root", 300, {node("a", 200, {node("a1", 200)}), node("b", 100)}));
    view.show();
    QAccessibleInterface* container = QAccessible::queryAccessibleInterface(&view);
    ASSERT_NE(container, nullptr);
    EXPECT_EQ(container->text(QAccessible::Name), "Treemap of root");
    ASSERT_EQ(container->childCount(), 2);
    QAccessibleInterface* a = container->child(0);
    QAccessibleInterface* b = container->child(1);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->role(), QAccessible::Button);
    EXPECT_EQ(a->text(QAccessible::Name), "a, 200 bytes, build output");
    EXPECT_EQ(a->text(QAccessible::Help), "Opens this tile");
    EXPECT_EQ(b->text(QAccessible::Help), "Selects this tile");
    EXPECT_EQ(container->indexOfChild(b), 1);
    QSignalSpy selected(&view, &TreemapView::selected);
    QSignalSpy opened(&view, &TreemapView::opened);
    a->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    b->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(opened.count(), 1);
    EXPECT_EQ(selected.count(), 1) << "at once, without the click interval";
}
