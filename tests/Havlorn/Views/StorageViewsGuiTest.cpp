// The storage views on the offscreen platform: the treemap's clicks (a
// single click selects once the double-click interval passed, a double
// click only opens, a gap does nothing) and hover card, the find-space row
// of the Disk tab in both states, and the capacity bar's tooltips.
#include "Havlorn/Kit/FileChooser.h"
#include "Havlorn/Kit/Storage/StorageKit.h"
#include "Havlorn/State/support/StorageHome.h"
#include "Havlorn/Views/Storage/DiskConfirmSheet.h"
#include "Havlorn/Views/Storage/FindSpaceRow.h"
#include "Havlorn/Views/Storage/TreemapTilePainter.h"
#include "Havlorn/Views/Storage/TreemapView.h"
#include "Havlorn/Views/support/PopoverHarness.h"
#include "HavlornCore/support/ScopedEnvironment.h"

#include "HavlornCore/disk/DiskGrouping.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QCheckBox>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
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

// The view with its children (the hover card) as drawn at this moment.
QImage picture(TreemapView& view) {
    QImage image(view.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    view.render(&image, {}, {}, QWidget::DrawChildren);
    return image;
}

void sheetButtonClick(DiskConfirmSheet& sheet, const QString& label) {
    QPushButton* button = sheet.button(label);
    ASSERT_NE(button, nullptr) << label.toStdString();
    button->click();
    settleViews();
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
    // An item whose card has more lines, hovered first.
    DiskItem item;
    item.id = "a";
    item.label = "Build output";
    item.path = "/home/dev/app/target";
    item.ruleID = "cargo-target";
    item.blocked = "Cargo is running in it";
    result.items = {item};
    DiskTreeNode a = node("a", 200);
    a.itemID = "a";
    view.setResult(result, "/home/dev");
    view.setNode(node("root", 300, {a, place}));
    view.show();
    QTest::mouseMove(&view, centre(view.tiles()[0]));
    ASSERT_TRUE(view.card()->isVisible());
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(&view, &leave);
    QTest::mouseMove(&view, centre(view.tiles()[1]));
    ASSERT_EQ(view.hoveredID(), "notScanned:/home/dev/Pictures");
    ASSERT_TRUE(view.card()->isVisible());
    EXPECT_TRUE(view.card()->testAttribute(Qt::WA_TransparentForMouseEvents));
    QStringList texts;
    for (auto* label : view.card()->findChildren<QLabel*>())
        texts << label->text();
    EXPECT_TRUE(texts.join('|').contains("Not scanned: Personal media: never scanned"))
        << texts.join('|').toStdString();
    // Its rows are stacked 4 apart within a 10-point margin, the card no taller than they need.
    int bottom = 10 - 4;
    for (auto* label : view.card()->findChildren<QLabel*>()) {
        if (!label->isVisible()) continue;
        EXPECT_EQ(label->y(), bottom + 4) << label->text().toStdString();
        EXPECT_EQ(label->x(), 10);
        bottom = label->geometry().bottom() + 1;
    }
    EXPECT_EQ(view.card()->height(), bottom + 10);
    EXPECT_EQ(view.accessibleLabel(view.tiles()[1]), "notScanned:/home/dev/Pictures, not scanned");
}

// A selection or tick change redraws only the tiles whose look changed; the
// picture must equal one drawn whole in the same state, outlines and
// neighbours' edges included.
TEST(StorageViewsGui, ARestyledTreemapLooksLikeOneDrawnWhole) {
    std::vector<DiskTreeNode> children;
    for (const auto& [id, bytes] : std::vector<std::pair<std::string, std::uint64_t>>{
             {"a", 400}, {"b", 300}, {"c", 200}, {"d", 60}, {"e", 40}, {"f", 3}}) {
        DiskTreeNode child = node(id, bytes);
        child.itemID = id;
        if (id == "b" || id == "d") child.safety = DiskSafety::safe; // striped
        children.push_back(std::move(child));
    }
    const DiskTreeNode root = node("root", 1003, children);
    TreemapView changed;
    changed.resize(400, 240);
    changed.setNode(root);
    changed.setSelectedID("b");
    picture(changed);
    changed.setSelectedID("c");
    changed.setTicked({"a", "d"});
    const QImage restyled = picture(changed);

    TreemapView whole;
    whole.resize(400, 240);
    whole.setNode(root);
    whole.setSelectedID("c");
    whole.setTicked({"a", "d"});
    EXPECT_TRUE(restyled == picture(whole));

    // The tick marks are on the canvas: the ticked tile differs where its mark sits.
    TreemapView plain;
    plain.resize(400, 240);
    plain.setNode(root);
    plain.setSelectedID("c");
    const QImage unticked = picture(plain);
    const auto a = std::find_if(plain.tiles().begin(), plain.tiles().end(),
                                [](const TreemapTile& t) { return t.node->id == "a"; });
    ASSERT_NE(a, plain.tiles().end());
    const QRect mark(static_cast<int>(a->rect.x + a->rect.width - 18), static_cast<int>(a->rect.y + 4), 14,
                     14);
    EXPECT_FALSE(restyled.copy(mark) == unticked.copy(mark));
}

// The lifted tile is kept as an image per hovered tile: a tile hovered
// again looks as it did, and a change of look under the pointer (a
// selection, a tick) shows as in a view that had it before the hover.
TEST(StorageViewsGui, AHoveredTileShowsItsLookOfTheMomentAfterAChangeAndOnReturn) {
    std::vector<DiskTreeNode> children;
    for (const auto& [id, bytes] :
         std::vector<std::pair<std::string, std::uint64_t>>{{"a", 400}, {"b", 300}}) {
        DiskTreeNode child = node(id, bytes);
        child.itemID = id;
        children.push_back(std::move(child));
    }
    const DiskTreeNode root = node("root", 700, children);
    const auto hovered = [&](TreemapView& view, const std::string& id) {
        const auto& tiles = view.tiles();
        const auto t =
            std::find_if(tiles.begin(), tiles.end(), [&](const TreemapTile& t) { return t.node->id == id; });
        ASSERT_NE(t, tiles.end());
        // Sent, not through the cursor: the two views lie at one place.
        const QPointF at = centre(*t);
        QMouseEvent move(QEvent::MouseMove, at, view.mapToGlobal(at), Qt::NoButton, Qt::NoButton,
                         Qt::NoModifier);
        QApplication::sendEvent(&view, &move);
        ASSERT_EQ(view.hoveredID(), id);
    };
    TreemapView view;
    view.resize(400, 240);
    view.setNode(root);
    view.show();
    hovered(view, "a");
    const QImage first = picture(view);
    hovered(view, "b");
    EXPECT_FALSE(picture(view) == first);
    hovered(view, "a");
    EXPECT_TRUE(picture(view) == first);

    view.setSelectedID("a");
    view.setTicked({"a"});
    const QImage changed = picture(view);
    EXPECT_FALSE(changed == first);
    TreemapView before;
    before.resize(400, 240);
    before.setNode(root);
    before.setSelectedID("a");
    before.setTicked({"a"});
    before.show();
    hovered(before, "a");
    EXPECT_TRUE(changed == picture(before));

    // A move starts drawing its lifted tile from the canvas at once; a change
    // of look before the paint must not show the tile as it was.
    hovered(view, "b");
    view.setSelectedID("b");
    view.setTicked({"a", "b"});
    const QImage late = picture(view);
    before.setSelectedID("b");
    before.setTicked({"a", "b"});
    picture(before);
    hovered(before, "b");
    EXPECT_TRUE(late == picture(before));
}

// A tile painted as rectangles with its corners rounded by hand looks like
// one painted through Qt's paths: over a backdrop (what lay beneath the
// corners comes back), at both pixel ratios, every outline width, faded,
// striped, and within a clip (nothing outside it changes).
TEST(StorageViewsGui, AFastRoundedTileLooksLikeOnePaintedAsPaths) {
    QImage stripe(7, 7, QImage::Format_ARGB32_Premultiplied);
    stripe.fill(Qt::transparent);
    {
        QPainter s(&stripe);
        s.setRenderHint(QPainter::Antialiasing);
        s.setPen(QPen(QColor(255, 255, 255, 90), 1.5));
        s.drawLine(QPointF(0, 7), QPointF(7, 0));
    }
    struct Case {
        qreal ratio;
        QRectF rect;
        double radius, outlineWidth, opacity;
        bool striped, clipped;
    };
    const Case cases[] = {
        {1, {10.3, 8.7, 120.4, 60.2}, 6, 0.5, 1, false, false},
        {2, {10.3, 8.7, 120.4, 60.2}, 6, 0.5, 1, false, false},
        {2, {5.6, 4.2, 31.1, 9.9}, 2.475, 1.0, 1, false, false},
        {1, {20.5, 12.25, 80, 44}, 6, 2.5, 1, true, false},
        {2, {20.5, 12.25, 80, 44}, 6, 1.5, 0.4, true, false},
        {2, {3.2, 3.9, 6.1, 5.3}, 1.325, 0.5, 1, false, false},
        {2, {10.3, 8.7, 120.4, 60.2}, 6, 2.5, 1, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "ratio " << c.ratio << ", rect " << c.rect.x() << "," << c.rect.y()
                                        << " " << c.rect.width() << "x" << c.rect.height() << ", outline "
                                        << c.outlineWidth << ", opacity " << c.opacity);
        QLinearGradient gradient(c.rect.topLeft(), c.rect.bottomLeft());
        gradient.setColorAt(0, QColor(70, 130, 240, 235));
        gradient.setColorAt(1, QColor(70, 130, 240, 178));
        RoundedTile tile;
        tile.rect = c.rect;
        tile.radius = c.radius;
        tile.fill = gradient;
        if (c.striped) tile.stripes = QBrush(stripe);
        tile.outline = QColor(20, 20, 20, 140);
        tile.outlineWidth = c.outlineWidth;
        const QRect clip(0, 0, 60, 40);
        const auto paint = [&](auto&& painter) {
            QImage image((QSizeF(160, 90) * c.ratio).toSize(), QImage::Format_ARGB32_Premultiplied);
            image.setDevicePixelRatio(c.ratio);
            image.fill(QColor(230, 90, 40, 200)); // a backdrop, as a tile of the old level would be
            QPainter p(&image);
            p.setRenderHint(QPainter::Antialiasing);
            p.setOpacity(c.opacity);
            if (c.clipped) p.setClipRect(clip);
            painter(p, tile);
            return image;
        };
        const QImage fast = paint(paintRoundedTile);
        const QImage paths = paint(paintRoundedTileAsPaths);
        int off = 0, worst = 0;
        for (int y = 0; y < fast.height(); ++y)
            for (int x = 0; x < fast.width(); ++x) {
                const QRgb a = fast.pixel(x, y), b = paths.pixel(x, y);
                const int d = std::max({std::abs(qAlpha(a) - qAlpha(b)), std::abs(qRed(a) - qRed(b)),
                                        std::abs(qGreen(a) - qGreen(b)), std::abs(qBlue(a) - qBlue(b))});
                worst = std::max(worst, d);
                if (d > 40) ++off;
            }
        // An edge pixel's coverage may differ by a tenth, which over this
        // contrasting backdrop is up to 30 levels; a wrong corner, a lost
        // backdrop or a paint outside the clip differs by far more.
        EXPECT_EQ(off, 0) << "worst channel difference " << worst;
        if (c.clipped) {
            QImage backdrop(fast.size(), fast.format());
            backdrop.fill(QColor(230, 90, 40, 200));
            const QRect inside(clip.topLeft() * c.ratio, clip.size() * c.ratio);
            for (int y = 0; y < fast.height(); ++y)
                for (int x = 0; x < fast.width(); ++x)
                    if (!inside.contains(x, y) && fast.pixel(x, y) != backdrop.pixel(x, y)) ++off;
            EXPECT_EQ(off, 0) << "pixels changed outside the clip";
        }
    }
}

// The lifted tile's shadow is painted as six whole rings only around its
// edges, one fill inside: it must look like the six rings painted whole,
// over a backdrop, at both ratios, and leave everything outside its area.
TEST(StorageViewsGui, ALiftedTilesShadowLooksLikeItsSixRingsPaintedWhole) {
    struct Case {
        qreal ratio;
        QRectF tile;
        QRect area;
    };
    const Case cases[] = {
        {1, {20.3, 14.7, 150.4, 80.6}, {10, 8, 172, 102}},
        {2, {20.3, 14.7, 150.4, 80.6}, {10, 8, 172, 102}},
        {2, {20.5, 15.25, 150, 81}, {30, 8, 120, 102}}, // cut by the view's edge
        {2, {40.2, 30.6, 9.1, 7.3}, {32, 22, 26, 26}},  // too small for a middle
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "ratio " << c.ratio << ", tile " << c.tile.x() << "," << c.tile.y()
                                        << " " << c.tile.width() << "x" << c.tile.height());
        const auto paint = [&](bool whole) {
            QImage image((QSizeF(200, 130) * c.ratio).toSize(), QImage::Format_ARGB32_Premultiplied);
            image.setDevicePixelRatio(c.ratio);
            image.fill(QColor(230, 90, 40, 200));
            QPainter p(&image);
            p.setRenderHint(QPainter::Antialiasing);
            if (!whole) {
                paintTileShadow(p, c.tile, c.area);
                return image;
            }
            p.setClipRect(c.area);
            RoundedTile ring;
            QColor black(0, 0, 0);
            black.setAlphaF(0.28f / 6.0f);
            ring.fill = black;
            for (int k = 6; k >= 1; --k) {
                ring.rect = c.tile.translated(0, 2).adjusted(-k, -k, k, k);
                ring.radius = 6 + k;
                paintRoundedTile(p, ring);
            }
            return image;
        };
        const QImage banded = paint(false), whole = paint(true);
        int worst = 0;
        for (int y = 0; y < whole.height(); ++y)
            for (int x = 0; x < whole.width(); ++x) {
                const QRgb a = banded.pixel(x, y), b = whole.pixel(x, y);
                worst = std::max({worst, std::abs(qAlpha(a) - qAlpha(b)), std::abs(qRed(a) - qRed(b)),
                                  std::abs(qGreen(a) - qGreen(b)), std::abs(qBlue(a) - qBlue(b))});
            }
        // One fill for six rounds once instead of six times, a level or two;
        // a ring lost or doubled anywhere differs by a dozen.
        EXPECT_LE(worst, 3);
    }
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

namespace {

// An AppState whose storage has a plan of one command step that prints and
// then sleeps, so a run stays going until stopped.
struct SheetScene {
    StateHarness h{Timestamp::now()};
    test::ScopedEnvironment environment;
    GivenFileChooser files{std::nullopt};
    std::string home;
    CleanupPlan plan;

    SheetScene() {
        namespace fs = std::filesystem;
        home = fs::canonical(h.dir.path()).string();
        environment.set("HOME", home);
        environment.set("XDG_DATA_HOME", home + "/.local/share");
        environment.set("HAVLORN_LEFTOVERS",
                        (fs::read_symlink("/proc/self/exe").parent_path() / "leftovers.json").string());
        CleanupStep step;
        step.item.ruleID = "pip-cache";
        step.item.path = home + "/.cache/pip";
        fs::create_directories(step.item.path);
        step.item.id = "pip-cache:" + step.item.path;
        step.item.identity = FileIdentity::of(step.item.path);
        step.item.label = "pip cache";
        step.item.safety = DiskSafety::safe;
        step.item.clean.kind = CleanAction::Kind::toolCommand;
        step.action = CleanupStep::Action::toolCommand;
        step.argv = std::vector<std::string>{"/bin/sh", "-c", "echo started; exec sleep 60"};
        plan.id = "plan";
        plan.home = home;
        plan.steps = {step};
    }
};

} // namespace

TEST(StorageViewsGui, TheCleanupSheetAnswersEscapeReturnAndCloseByPhase) {
    SheetScene s;
    AppState& state = s.h.start();
    ASSERT_TRUE(waitUntil([&] { return state.disk().cacheLoaded(); }));
    state.disk().showPlan(s.plan);
    DiskConfirmSheet sheet(state, s.files);
    sheet.open();
    settleViews();
    EXPECT_EQ(sheet.model().title, "Clean up 1 item?");
    EXPECT_EQ(sheet.width(), DiskConfirmSheet::sheetWidth);

    // Review: Return starts nothing; the title bar's close dismisses the plan.
    press(&sheet, Qt::Key_Return);
    EXPECT_TRUE(state.disk().plan());
    EXPECT_FALSE(state.disk().running());
    EXPECT_TRUE(sheet.isVisible());
    sheet.close();
    settleViews();
    EXPECT_FALSE(state.disk().plan());
    EXPECT_FALSE(sheet.isVisible());

    // Running: close is refused and Escape stops the run.
    s.h.fakes.sampler->snapshot = ownProcessSnapshot();
    state.disk().showPlan(s.plan);
    DiskConfirmSheet running(state, s.files);
    running.open();
    sheetButtonClick(running, "Clean Up");
    ASSERT_TRUE(state.disk().running()) << running.model().title;
    ASSERT_TRUE(waitUntil([&] { return state.disk().runLines()[0].status != "Waiting"; }));
    ASSERT_EQ(state.disk().runLines()[0].status, "Running");
    ASSERT_TRUE(waitUntil([&] { return !state.disk().runLines()[0].output.empty(); }));
    EXPECT_EQ(running.model().title, "Cleaning up\u2026");
    running.close();
    settleViews();
    EXPECT_TRUE(running.isVisible()) << "no closing while a run goes";
    press(&running, Qt::Key_Escape);
    ASSERT_TRUE(waitUntil([&] { return !state.disk().running(); }));
    EXPECT_EQ(state.disk().runLines()[0].status, "stopped");
    EXPECT_TRUE(running.isVisible());
    settleViews();
    EXPECT_EQ(running.model().title, "Cleanup finished");

    // Finished: Return is Done, which closes the plan and the sheet.
    press(&running, Qt::Key_Return);
    EXPECT_FALSE(state.disk().plan());
    EXPECT_FALSE(running.isVisible());
}

TEST(StorageViewsGui, EscapeInReviewDismissesAndTheArchiveFolderComesFromTheChooser) {
    SheetScene s;
    AppState& state = s.h.start();
    CleanupPlan plan = s.plan;
    plan.steps[0].action = CleanupStep::Action::trash;
    plan.steps[0].item.ruleID = "claude-projects";
    state.disk().showPlan(plan);
    s.files.setPath(QStringLiteral("/tmp/archive"));
    DiskConfirmSheet sheet(state, s.files);
    sheet.open();
    settleViews();
    auto* archive = sheet.findChild<QCheckBox*>();
    ASSERT_TRUE(archive && archive->isVisible());
    archive->click();
    settleViews();
    EXPECT_EQ(state.disk().archiveFolder(), "/tmp/archive");
    ASSERT_TRUE(s.files.lastRequest());
    EXPECT_EQ(s.files.lastRequest()->acceptLabel, "Archive here");
    press(&sheet, Qt::Key_Escape);
    EXPECT_FALSE(state.disk().plan());
    EXPECT_FALSE(state.disk().archiveFolder()) << "dismissing forgets the folder";
    EXPECT_FALSE(sheet.isVisible());
}

// A fast tool's lines arrive many to an event-loop pass; the run view still
// ends on the newest of them.
TEST(StorageViewsGui, TheRunViewEndsOnTheNewestLinesOfABurst) {
    SheetScene s;
    AppState& state = s.h.start();
    DiskState& disk = state.disk();
    disk.showPlan(s.plan);
    DiskConfirmSheet sheet(state, s.files);
    sheet.open();
    const std::string id = s.plan.steps[0].id();
    disk.setRunning(true);
    disk.setRunLines({{id, s.plan.steps[0].item.label, "Waiting", {}, {}}});
    for (int i = 0; i < 50; ++i)
        QMetaObject::invokeMethod(
            &disk,
            [&disk, id, i] {
                disk.apply({CleanupRunner::Event::Kind::output, id, "line " + std::to_string(i), {}});
            },
            Qt::QueuedConnection);
    settleViews();
    QStringList shown;
    for (auto* label : sheet.findChildren<QLabel*>())
        if (label->isVisibleTo(&sheet) && label->text().startsWith("line ")) shown << label->text();
    EXPECT_EQ(shown, QStringList({"line 44", "line 45", "line 46", "line 47", "line 48", "line 49"}));
    disk.setRunning(false);
}
