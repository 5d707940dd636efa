// The storage views on the offscreen platform: the treemap's clicks (a
// single click selects once the double-click interval passed, a double
// click only opens, a gap does nothing) and hover card with its fade, the find-space row
// of the Disk tab in both states, the capacity bar's tooltips, and the
// cleanup sheet through its phases.
#include "Havlorn/Kit/FileChooser.h"
#include "Havlorn/Kit/Label.h"
#include "Havlorn/Kit/SelectableText.h"
#include "Havlorn/Kit/Storage/StorageKit.h"
#include "Havlorn/Kit/SymbolIcon.h"
#include "Havlorn/Kit/Theme.h"
#include "Havlorn/Model/DateTexts.h"
#include "Havlorn/State/support/StorageHome.h"
#include "Havlorn/Views/Storage/DiskConfirmSheet.h"
#include "Havlorn/Views/Storage/FindSpaceRow.h"
#include "Havlorn/Views/Storage/TreemapTilePainter.h"
#include "Havlorn/Views/Storage/TreemapView.h"
#include "Havlorn/Views/support/FontChecks.h"
#include "Havlorn/Views/support/PopoverHarness.h"
#include "HavlornCore/support/ScopedEnvironment.h"
#include "common/TestTime.h"

#include "HavlornCore/disk/DiskGrouping.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QCheckBox>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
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

// The pointer moved onto `at`, sent to the view: QTest::mouseMove moves the
// cursor, which makes no move where an earlier case (or view) left it at the
// same place.
void moveOnto(TreemapView& view, QPoint at) {
    QMouseEvent move(QEvent::MouseMove, QPointF(at), QPointF(view.mapToGlobal(at)), Qt::NoButton,
                     Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(&view, &move);
}

// The view with its children (the hover card) as drawn at this moment.
QImage picture(TreemapView& view) {
    QImage image(view.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    view.render(&image, {}, {}, QWidget::DrawChildren);
    return image;
}

// The views here have no meta-object of their own, so findChild cannot tell them apart.
template <typename T> std::vector<T*> all(const QObject* root, const QString& name = {}) {
    std::vector<T*> found;
    for (QWidget* w : root->findChildren<QWidget*>(name))
        if (auto* t = dynamic_cast<T*>(w)) found.push_back(t);
    return found;
}

template <typename T> T* first(const QObject* root, const QString& name = {}) {
    const auto found = all<T>(root, name);
    return found.empty() ? nullptr : found.front();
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
    // An item whose card has every line, hovered first.
    DiskItem item;
    item.id = "a";
    item.label = "Build output";
    item.path = "/home/dev/app/target";
    item.ruleID = "cargo-target";
    item.safety = DiskSafety::review;
    item.bytes = 3'000'000;
    item.uniqueBytes = 2'000'000;
    item.modified = Timestamp::fromSecondsSince1970(1'797'240'600);
    item.blocked = "Cargo is running in it";
    result.items = {item};
    DiskTreeNode a = node("a", 200);
    a.itemID = "a";
    view.setResult(result, "/home/dev");
    view.setNode(node("root", 300, {a, place}));
    view.show();
    TreemapHoverCard* card = view.card();
    const auto shown = [&](const char* name) {
        auto* label = first<Label>(card, name);
        return label && label->isVisibleTo(card) ? label->text() : QString();
    };
    moveOnto(view, centre(view.tiles()[0]));
    ASSERT_TRUE(card->isVisible());
    EXPECT_EQ(shown("cardTitle"), "Build output");
    EXPECT_EQ(shown("cardPath"), "~/app/target");
    EXPECT_EQ(shown("cardFacts"), "About 2 MB to get back\n1 MB shared with other folders\nLast modified " +
                                      DateTexts::abbreviatedDate(*item.modified));
    EXPECT_TRUE(digitsOfOneWidth(first<Label>(card, "cardFacts")->font())) << "its sizes";
    EXPECT_EQ(shown("cardRule"), "Rule cargo-target (not verified yet)");
    EXPECT_EQ(first<Label>(card, "cardRule")->color(), ColorRef(ColorRole::secondary));
    EXPECT_EQ(shown("cardBlocked"), "Blocked: Cargo is running in it");
    EXPECT_EQ(first<Label>(card, "cardBlocked")->color(), ColorRef(ColorRole::statusAmber));
    auto* blockedMark = first<SymbolView>(card);
    ASSERT_TRUE(blockedMark && blockedMark->isVisibleTo(card));
    EXPECT_EQ(blockedMark->symbol(), "hand.raised");
    auto* capsule = first<SafetyCapsule>(card);
    ASSERT_TRUE(capsule && capsule->isVisibleTo(card));
    auto* badge = first<CategoryBadge>(card);
    ASSERT_TRUE(badge && badge->isVisibleTo(card));
    EXPECT_EQ(badge->size(), QSize(20, 20));
    // The badge, title and capsule on one line; the rest stacked 4 apart within a 10-point margin.
    const QRect inside = card->cardRect();
    EXPECT_EQ(inside.width(), 280);
    EXPECT_EQ(badge->geometry().left(), inside.left() + 10);
    EXPECT_EQ(badge->geometry().top(), inside.top() + 10);
    EXPECT_LE(capsule->geometry().right(), inside.right() - 10);
    int bottom = std::max({badge->geometry().bottom(), capsule->geometry().bottom(),
                           first<Label>(card, "cardTitle")->geometry().bottom()});
    for (const char* name : {"cardPath", "cardFacts", "cardRule", "cardBlocked"}) {
        const QRect r = first<Label>(card, name)->geometry();
        EXPECT_EQ(r.top(), bottom + 1 + 4) << name;
        bottom = r.bottom();
    }
    EXPECT_EQ(inside.bottom(), bottom + 10);

    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(&view, &leave);
    moveOnto(view, centre(view.tiles()[1]));
    ASSERT_EQ(view.hoveredID(), "notScanned:/home/dev/Pictures");
    ASSERT_TRUE(card->isVisible());
    EXPECT_TRUE(card->testAttribute(Qt::WA_TransparentForMouseEvents));
    EXPECT_EQ(shown("cardFacts"), "Not scanned: Personal media: never scanned");
    EXPECT_EQ(shown("cardRule"), "");
    EXPECT_FALSE(capsule->isVisibleTo(card)) << "a place has no safety";
    EXPECT_FALSE(blockedMark->isVisibleTo(card));
    EXPECT_EQ(inside.width(), card->cardRect().width());
    EXPECT_EQ(card->cardRect().bottom(), first<Label>(card, "cardFacts")->geometry().bottom() + 10);
    EXPECT_EQ(view.accessibleLabel(view.tiles()[1]), "notScanned:/home/dev/Pictures, not scanned");
}

// The card fades in when the pointer comes onto a tile and out when it
// leaves the view; from tile to tile it is only filled again. With
// animations off it comes and goes at once.
TEST(StorageViewsGui, TheHoverCardFadesInAndOutOrAtOnceWithAnimationsOff) {
    Theme::instance().setAnimationsEnabled(true);
    TreemapView view;
    view.resize(600, 300);
    view.setNode(node("root", 300, {node("a", 200), node("b", 100)}));
    view.show();
    TreemapHoverCard* card = view.card();
    auto* effect = qobject_cast<QGraphicsOpacityEffect*>(card->graphicsEffect());
    ASSERT_NE(effect, nullptr);
    QSignalSpy faded(effect, &QGraphicsOpacityEffect::opacityChanged);
    const auto seenBelowOne = [&] {
        return std::any_of(faded.begin(), faded.end(),
                           [](const QList<QVariant>& v) { return v[0].toReal() < 1; });
    };
    const auto atRest = [&] { return !effect->isEnabled(); };

    moveOnto(view, centre(view.tiles()[0]));
    ASSERT_TRUE(card->isVisible());
    ASSERT_TRUE(QTest::qWaitFor(atRest, scaledMillis(10'000)));
    EXPECT_TRUE(seenBelowOne()) << "it came in from transparent";
    EXPECT_EQ(card->opacity(), 1.0);
    faded.clear();
    moveOnto(view, centre(view.tiles()[1]));
    EXPECT_TRUE(atRest());
    EXPECT_TRUE(faded.isEmpty()) << "from tile to tile it stays";

    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(&view, &leave);
    EXPECT_TRUE(card->isVisible()) << "it fades before it goes";
    ASSERT_TRUE(QTest::qWaitFor([&] { return card->isHidden(); }, scaledMillis(10'000)));
    EXPECT_TRUE(seenBelowOne());

    Theme::instance().setAnimationsEnabled(false);
    faded.clear();
    moveOnto(view, centre(view.tiles()[0]));
    EXPECT_TRUE(card->isVisible());
    EXPECT_TRUE(atRest());
    QApplication::sendEvent(&view, &leave);
    EXPECT_TRUE(card->isHidden());
    EXPECT_TRUE(faded.isEmpty());
    Theme::instance().setAnimationsEnabled(true);
}

// A rescan that changes the level shown keeps the card of the tile still
// under the pointer, with the new figures; a level without that tile, or a
// pointer gone from the view, leaves no card.
TEST(StorageViewsGui, ARescanOfTheLevelKeepsTheCardOfTheTileUnderAStillPointer) {
    Theme::instance().setAnimationsEnabled(false);
    DiskScanResult result;
    DiskItem item;
    item.id = "a";
    item.label = "Build output";
    item.path = "/home/dev/app/target";
    item.bytes = item.uniqueBytes = 2'000'000;
    result.items = {item};
    DiskTreeNode a = node("a", 200);
    a.itemID = "a";
    TreemapView view;
    view.resize(600, 300);
    view.setResult(result, "/home/dev");
    view.setNode(node("root", 300, {a, node("b", 100)}));
    view.show();
    TreemapHoverCard* card = view.card();
    const auto facts = [&] { return first<Label>(card, "cardFacts")->text(); };
    moveOnto(view, centre(view.tiles()[0]));
    ASSERT_EQ(view.hoveredID(), "a");
    ASSERT_TRUE(card->isVisible());
    EXPECT_EQ(facts(), "About 2 MB to get back");

    result.items[0].bytes = result.items[0].uniqueBytes = 5'000'000;
    a.bytes = 500;
    view.setResult(result, "/home/dev");
    view.setNode(node("root", 600, {a, node("b", 100)}));
    EXPECT_EQ(view.hoveredID(), "a");
    EXPECT_TRUE(card->isVisible());
    EXPECT_FALSE(card->leaving());
    EXPECT_EQ(facts(), "About 5 MB to get back");
    view.resize(500, 300);
    EXPECT_EQ(view.hoveredID(), "a") << "a new size keeps it too";
    EXPECT_TRUE(card->isVisible());

    view.setNode(node("root", 100, {node("b", 100)}));
    EXPECT_EQ(view.hoveredID(), std::nullopt);
    EXPECT_TRUE(card->isHidden());

    view.setNode(node("root", 300, {a, node("b", 100)}));
    moveOnto(view, centre(view.tiles()[0]));
    ASSERT_TRUE(card->isVisible());
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(&view, &leave);
    view.setNode(node("root", 400, {a, node("b", 200)}));
    EXPECT_EQ(view.hoveredID(), std::nullopt) << "the pointer left before the rescan";
    EXPECT_TRUE(card->isHidden());
    Theme::instance().setAnimationsEnabled(true);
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
        moveOnto(view, centre(*t)); // the two views lie at one place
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
    DiskTreeNode a1 = node("a", 200, {node("a1", 200)});
    a1.name = "MyProject";
    view.setNode(node("root", 300, {a1, node("b", 100)}));
    view.show();
    QAccessibleInterface* container = QAccessible::queryAccessibleInterface(&view);
    ASSERT_NE(container, nullptr);
    EXPECT_EQ(container->text(QAccessible::Name), "Treemap of root");
    ASSERT_EQ(container->childCount(), 2);
    QAccessibleInterface* a = container->child(0);
    QAccessibleInterface* b = container->child(1);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->role(), QAccessible::Button);
    // The name as it is; only the category's title is lowercased.
    EXPECT_EQ(a->text(QAccessible::Name).toStdString(), "MyProject, 200 bytes, build output");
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
    for (auto* label : sheet.findChildren<QLabel*>("output"))
        if (label->isVisibleTo(&sheet)) shown << label->text();
    EXPECT_EQ(shown, QStringList({"line 44\nline 45\nline 46\nline 47\nline 48\nline 49"}));
    disk.setRunning(false);
}

namespace {

// A review long enough to scroll: a command step, then many folders for the Trash.
CleanupPlan longPlan(const SheetScene& s) {
    CleanupPlan plan = s.plan;
    for (int i = 0; i < 30; ++i) {
        CleanupStep step;
        step.item.ruleID = "node-modules-stale";
        step.item.label = "node_modules";
        step.item.path = s.home + "/code/app-" + std::to_string(i) + "/node_modules";
        step.item.id = step.item.ruleID + ":" + step.item.path;
        step.item.uniqueBytes = 1'000'000;
        step.action = CleanupStep::Action::trash;
        plan.steps.push_back(step);
    }
    return plan;
}

std::vector<QPushButton*> buttonsOf(QWidget& widget) {
    auto found = widget.findChildren<QPushButton*>();
    return {found.begin(), found.end()};
}

} // namespace

// The sheet copies the script of the plan it shows; the plan, its dry run
// and the button that leads back to the plan stay as they were, also with
// nothing ticked.
TEST(StorageViewsGui, CopyScriptInTheSheetKeepsThePlanAndItsDryRun) {
    SheetScene s;
    AppState& state = s.h.start();
    DiskState& disk = state.disk();
    ASSERT_TRUE(disk.ticked().empty());
    disk.showPlan(s.plan);
    disk.setDryRun(std::vector<CleanupDryRun::Line>{
        {s.plan.steps[0].item, CleanupDryRun::Line::Outcome::wouldRun("/bin/sh -c 'echo started'"), ""}});
    DiskConfirmSheet sheet(state, s.files);
    sheet.open();
    settleViews();
    ASSERT_EQ(sheet.model().dryRun.label, "Show Plan");
    sheetButtonClick(sheet, "Copy Script");
    ASSERT_TRUE(disk.plan());
    EXPECT_EQ(disk.plan()->id, "plan");
    EXPECT_TRUE(disk.dryRun()) << "the dry run stays";
    EXPECT_EQ(sheet.model().dryRun.label, "Show Plan");
    EXPECT_EQ(disk.sheetMessage(), AppState::scriptCopied);
    auto* message = first<Label>(&sheet, "message");
    ASSERT_TRUE(message && message->isVisibleTo(&sheet));
    EXPECT_EQ(message->text(), AppState::scriptCopied);
    ASSERT_FALSE(s.h.shell.calls.empty());
    const std::string& copied = s.h.shell.calls.back();
    ASSERT_TRUE(copied.starts_with("clipboard:#!"));
    EXPECT_NE(copied.find("echo started"), std::string::npos);
    // The dry run's line: its symbol, its outcome, and no third line for a tool that printed nothing.
    auto* line = sheet.findChild<QWidget*>("dryRunLine");
    ASSERT_TRUE(line && line->isVisibleTo(&sheet));
    EXPECT_EQ(first<SymbolView>(line)->symbol(), "terminal");
    EXPECT_EQ(first<SelectableText>(line, "outcome")->text(), "Would run: /bin/sh -c 'echo started'");
    EXPECT_FALSE(first<SelectableText>(line, "toolOutput"));
    EXPECT_EQ(QAccessible::queryAccessibleInterface(line)->text(QAccessible::Name).toStdString(),
              "pip cache, Would run: /bin/sh -c 'echo started'");
}

// Storage changes the sheet does not show (a scan's progress, reported up to
// four times a second) leave it alone: the list keeps its scroll position
// and a button pressed meanwhile is still the one released.
TEST(StorageViewsGui, TheSheetKeepsItsScrollAndButtonsThroughABurstOfProgressReports) {
    SheetScene s;
    AppState& state = s.h.start();
    DiskState& disk = state.disk();
    disk.showPlan(longPlan(s));
    DiskConfirmSheet sheet(state, s.files);
    sheet.open();
    settleViews();
    EXPECT_GE(sheet.body()->height(), DiskConfirmSheet::bodyMinimum);
    EXPECT_LE(sheet.body()->height(), DiskConfirmSheet::bodyMaximum);
    QScrollBar* bar = sheet.body()->verticalScrollBar();
    ASSERT_GT(bar->maximum(), 300) << "the review scrolls";
    bar->setValue(bar->maximum() / 2);
    const int scrolled = bar->value();
    const auto buttons = buttonsOf(sheet);
    QPushButton* copy = sheet.button("Copy Script");
    ASSERT_TRUE(copy && copy->isEnabled());
    QTest::mousePress(copy, Qt::LeftButton);
    disk.setScanning(true);
    for (int i = 1; i <= 12; ++i) {
        disk.setProgress(DiskScanProgress{"~/code", std::uint64_t(i) * 100'000'000, i});
        settleViews();
    }
    disk.setScanning(false);
    disk.setProgress(std::nullopt);
    settleViews();
    EXPECT_EQ(bar->value(), scrolled);
    EXPECT_EQ(buttonsOf(sheet), buttons) << "no button was made anew";
    ASSERT_TRUE(copy->isDown());
    QTest::mouseRelease(copy, Qt::LeftButton);
    settleViews();
    EXPECT_EQ(disk.sheetMessage(), AppState::scriptCopied);
    // The message line came; the list is where it was.
    EXPECT_EQ(bar->value(), scrolled);
}

// Each row of a card and each card's header is one element: its texts
// together, its symbol silent. The count is a badge; paths can be selected.
TEST(StorageViewsGui, CardRowsAndHeadersReadAsOneElementWithSelectablePaths) {
    SheetScene s;
    AppState& state = s.h.start();
    CleanupPlan plan = longPlan(s);
    plan.steps.resize(3);
    plan.holders = {{4312, 1, "vite", plan.steps[1].id()}};
    state.disk().showPlan(plan);
    DiskConfirmSheet sheet(state, s.files);
    sheet.open();
    settleViews();
    auto groups = all<ConfirmGroup>(&sheet);
    ASSERT_EQ(groups.size(), 3u);
    QAccessibleInterface* header = QAccessible::queryAccessibleInterface(groups[1]->header());
    EXPECT_EQ(header->text(QAccessible::Name).toStdString(), "Will move to Trash, 2, 2 MB");
    EXPECT_EQ(header->childCount(), 0);
    auto* count = first<Label>(groups[1]->header(), "count");
    ASSERT_TRUE(count);
    EXPECT_EQ(count->text(), "2");
    auto rows = all<ConfirmRow>(groups[1]->card());
    ASSERT_EQ(rows.size(), 2u);
    QAccessibleInterface* row = QAccessible::queryAccessibleInterface(rows[0]);
    EXPECT_EQ(row->text(QAccessible::Name).toStdString(), "node_modules, ~/code/app-0/node_modules, 1 MB");
    EXPECT_EQ(row->childCount(), 0);
    auto* detail = first<SelectableText>(rows[0], "detail");
    ASSERT_TRUE(detail);
    EXPECT_TRUE(detail->textInteractionFlags() & Qt::TextSelectableByMouse);
    detail->selectAll();
    EXPECT_EQ(detail->textCursor().selectedText(), "~/code/app-0/node_modules");
    // The size stands on the label's line.
    EXPECT_EQ(first<Label>(rows[0], "size")->y(), all<Label>(rows[0]).front()->y());
    // A holder is a plain sentence.
    auto holder = all<ConfirmRow>(groups[2]->card());
    ASSERT_EQ(holder.size(), 1u);
    EXPECT_EQ(QAccessible::queryAccessibleInterface(holder[0])->text(QAccessible::Name).toStdString(),
              "vite (PID 4312) runs from a target, so it's skipped. Stop it from the tray, then try again.");
    EXPECT_FALSE(first<SelectableText>(holder[0]));
    auto* summary = sheet.findChild<QWidget*>("summary");
    EXPECT_EQ(QAccessible::queryAccessibleInterface(summary)->text(QAccessible::Name).toStdString(),
              "Frees about 2 MB, Free space is measured before and after.");
    // Its figures keep their width as they change.
    for (const QWidget* figure :
         {static_cast<QWidget*>(count), static_cast<QWidget*>(first<Label>(groups[1]->header(), "size")),
          static_cast<QWidget*>(first<Label>(rows[0], "size")), sheet.findChild<QWidget*>("frees")})
        EXPECT_TRUE(test::digitsOfOneWidth(figure->font())) << figure->objectName().toStdString();
}
