// The vitals kit as a user meets it: the tile's density read at each paint
// and its hover outline, the donut card's legend and empty state, the look
// row's chevron, the slice palette built once.
#include "Havlorn/Kit/BarStrip.h"
#include "Havlorn/Kit/BigTile.h"
#include "Havlorn/Kit/Charts/ChartCards.h"
#include "Havlorn/Kit/Donut.h"
#include "Havlorn/Kit/HeroCard.h"
#include "Havlorn/Kit/LookRow.h"
#include "Havlorn/Kit/PillView.h"
#include "Havlorn/Kit/PlanRings.h"
#include "Havlorn/Kit/support/PaintRecorder.h"
#include "Havlorn/Model/ChartTheme.h"
#include "Havlorn/Model/StoredDefaults.h"

#include <QApplication>
#include <QEnterEvent>
#include <QLabel>
#include <QLayout>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <memory>

using namespace havlorn;

namespace {

// Stands in for the stored settings while it lives. The reader captures this object, so it must
// stay where it is until the destructor puts an empty reader back. A test may change values at any
// time, and the next read sees it; a missing key reads as nullopt, that is, as not set. The
// transparent less<> lets a string_view be looked up without making a string.
struct StoredValues {
    std::map<std::string, std::string, std::less<>> values;
    StoredValues() {
        storedDefaults::setReader([this](std::string_view key) -> std::optional<std::string> {
            const auto it = values.find(key);
            if (it == values.end()) return std::nullopt;
            return it->second;
        });
    }
    ~StoredValues() { storedDefaults::setReader({}); }
};

// The 260 pixels of height lie above the 250 that the regular density asks for, so the minimum
// does not stretch the tile. WA_DontShowOnScreen lets show() lay it out and mark it visible
// without a window appearing.
std::unique_ptr<BigTile> tile() {
    auto t = std::make_unique<BigTile>("cpu", ColorRole::brand, "CPU", "37",
                                       new BarStrip({1, 2, 3}, ColorRole::brand, 100.0));
    t->setUnit("%");
    t->setStats({{"User", "24%"}, {"System", "13%"}});
    t->resize(320, 260);
    t->setAttribute(Qt::WA_DontShowOnScreen);
    t->show();
    return t;
}

} // namespace

TEST(KitVitals, aTileReadsTheDensityAtEachPaint) {
    // Made before the tile, with no density stored, so the first paint has to fall back on the
    // regular metrics.
    StoredValues stored;
    auto t = tile();
    (void)t->grab();
    EXPECT_EQ(t->metrics(), BigTileGeometry::metrics(false));
    EXPECT_EQ(t->strip()->height(), 44);
    EXPECT_EQ(t->minimumHeight(), 250);

    // Nothing tells the tile of this change. The grab that follows makes it paint, and that paint
    // has to pick up the new value.
    stored.values["customize.density"] = "compact";
    (void)t->grab();
    // Changed margins and heights reach the children through posted layout events, so these must
    // run before the strip's height is read.
    QApplication::processEvents();
    EXPECT_EQ(t->layout()->contentsMargins().left(), 12);
    EXPECT_EQ(t->layout()->spacing(), 6);
    EXPECT_EQ(t->minimumHeight(), 200);
    EXPECT_EQ(t->strip()->height(), 30);

    // A new stats list replaces the old lines.
    t->setStats({{"Load", "2.41"}});
    t->setStats({});
    // Waits with the event loop running, because labels that are deleted later still show up in
    // findChildren until then.
    EXPECT_TRUE(QTest::qWaitFor([&] { return t->findChildren<QLabel*>().size() == 1; }, 10'000))
        << "only the title is left";
}

TEST(KitVitals, hoveringATileOutlinesItInItsTint) {
    auto t = tile();
    // The middle of the top row, at (160, 0), lies on the outline and clear of the corners.
    const QPoint edge(t->width() / 2, 0);
    const QImage plain = t->grab().toImage();
    // The event is sent by hand, so the result does not hang on where the real pointer is.
    QEnterEvent enter(QPointF(10, 10), QPointF(10, 10), QPointF(10, 10));
    QApplication::sendEvent(t.get(), &enter);
    EXPECT_TRUE(t->hovered());
    const QImage hovered = t->grab().toImage();
    EXPECT_NE(plain.pixel(edge), hovered.pixel(edge));
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(t.get(), &leave);
    EXPECT_FALSE(t->hovered());
    EXPECT_EQ(t->grab().toImage().pixel(edge), plain.pixel(edge));
}

TEST(KitVitals, donutCardsListSixSlicesAtMostAndSayWhenThereAreNone) {
    std::vector<DonutSlice> eight;
    // Eight slices go past the legend's limit of six, and they need at least eight colours in the
    // palette, which is read here without a bounds check.
    for (int i = 0; i < 8; ++i)
        eight.push_back({QString("app %1").arg(i), 1, slicePalette()[i], "1 GB", {}});
    DonutCard full("CPU by app", eight, "8", "apps", "");
    EXPECT_EQ(full.legendLines(), 6);
    ASSERT_NE(full.donut(), nullptr);
    EXPECT_EQ(full.donut()->size(), QSize(128, 128));

    DonutCard empty("Memory by app", {}, "", "", "Nothing to show");
    EXPECT_EQ(empty.donut(), nullptr);
    EXPECT_EQ(empty.legendLines(), 0);
    bool found = false;
    // found turns true only if the label exists and is also at least 140 high, a little more than
    // the 128 of the donut it stands in for.
    for (auto* label : empty.findChildren<QLabel*>())
        if (label->text() == "Nothing to show") found = label->minimumHeight() >= 140;
    EXPECT_TRUE(found);
}

namespace {

// Slice i gets the same name and colour at every call, so two results of equal length differ in
// their values alone.
std::vector<DonutSlice> shares(std::vector<double> values) {
    std::vector<DonutSlice> out;
    for (std::size_t i = 0; i < values.size(); ++i)
        out.push_back({QString("app %1").arg(i), values[i], slicePalette()[i], "", {}});
    return out;
}

} // namespace

// A live sample sets new values at every tick: the donut paints again only
// when its arcs, colours or texts change, and the same look is drawn from
// the ring it kept.
TEST(KitVitals, donutRepaintsOnlyWhenWhatItDrawsChanges) {
    Donut donut(shares({1, 1}), "50%", "CPU");
    donut.resize(128, 128);
    donut.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&donut));
    test::PaintRecorder paints;
    donut.installEventFilter(&paints);
    const QImage first = donut.grab().toImage();
    const int rings = donut.ringsDrawn();
    // The showing and the grab above have painted already, so the count starts again from zero for
    // the steps.
    paints.count = 0;

    // paints is the number of paint events the step may cause, and newRing tells whether the kept
    // ring must be drawn anew. The two differ when the centre text alone changes.
    struct Step {
        const char* what;
        std::vector<double> values;
        QString center;
        int paints;
        bool newRing;
    };
    // Each step is measured against the one before. {2, 2} gives halves just as {1, 1} did; {3, 1}
    // moves the border from 180 to 270 degrees; 1.0000001 in place of 1 shifts it by about
    // 0.000007 degrees, too little to show; {3, 1, 1} gives 60, 20 and 20 percent.
    const std::vector<Step> steps = {
        {"the same shares in other units", {2, 2}, "50%", 0, false},
        {"a new centre figure", {2, 2}, "51%", 1, false},
        {"a new share", {3, 1}, "51%", 1, true},
        {"a share that moves less than the arc can show", {3, 1.0000001}, "51%", 0, false},
        {"a slice more", {3, 1, 1}, "51%", 1, true},
    };
    int drawn = rings;
    for (const auto& step : steps) {
        SCOPED_TRACE(step.what);
        donut.setSlices(shares(step.values));
        donut.setCenter(step.center, "CPU");
        // Both setters have run by now, and Qt merges their pending updates, so a step that
        // changed both would still count one paint.
        QApplication::processEvents();
        EXPECT_EQ(paints.count, step.paints);
        if (step.newRing) ++drawn;
        EXPECT_EQ(donut.ringsDrawn(), drawn);
        paints.count = 0;
    }
    // Back to the first look: drawn anew, pixel for pixel as before.
    donut.setSlices(shares({1, 1}));
    donut.setCenter("50%", "CPU");
    EXPECT_EQ(donut.grab().toImage(), first);
    // The look is unchanged from here on, so the second grab must give the same picture without
    // drawing another ring.
    const int before = donut.ringsDrawn();
    EXPECT_EQ(donut.grab().toImage(), first);
    EXPECT_EQ(donut.ringsDrawn(), before);
}

// The centre's figure and caption stay inside the hole, wide figures
// shrunk to fit: no pixel of text lies on the ring.
TEST(KitVitals, donutCentreTextsStayInsideTheHole) {
    for (const QString& figure : {QStringLiteral("15.61 GB"), QStringLiteral("547.1 MB"),
                                  QStringLiteral("1234567.89 GB"), QStringLiteral("8")}) {
        SCOPED_TRACE(figure.toStdString());
        // Without slices there is just the pale track, so any dark pixel must belong to the text.
        Donut donut({}, figure, QStringLiteral("in use"));
        donut.resize(128, 128);
        QImage image(donut.size(), QImage::Format_ARGB32);
        image.fill(Qt::white);
        // Leaving out DrawWindowBackground keeps the white fill as the ground, whatever the
        // palette's window colour is.
        donut.render(&image, {}, {}, QWidget::DrawChildren);
        const QPointF centre(64, 64);
        const double inner = 64 - 16; // the ring's inner edge
        int outside = 0, inside = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                if (qGray(image.pixel(x, y)) >= 160) continue; // the track is a light grey
                // Distances are taken from the middle of a pixel, hence the 0.5. In row 64, the
                // pixel at x = 111 lies about 47.5 from the centre and counts as inside; x = 112
                // lies about 48.5 away and is outside the 48.
                const double distance = std::hypot(x + 0.5 - centre.x(), y + 0.5 - centre.y());
                (distance > inner ? outside : inside) += 1;
            }
        // Without this check a donut that drew no text at all would pass the one below.
        EXPECT_GT(inside, 10) << "the figure is drawn";
        EXPECT_EQ(outside, 0);
    }
}

// A card takes a new sample in its own widgets, its legend as long as the
// slices (six at most), its empty text while there are none.
TEST(KitVitals, donutCardTakesNewContentInPlace) {
    DonutCard card("CPU by app", shares({1, 1, 1, 1, 1, 1, 1, 1}), "8", "apps", "Nothing to show");
    card.resize(400, 220);
    card.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&card));
    // Kept for the whole test: after new content, and again after a spell without slices, the card
    // must return this same widget.
    Donut* donut = card.donut();
    ASSERT_NE(donut, nullptr);
    // Labels the card has hidden or blanked are left out, so spare legend lines do not count.
    // Sorting makes the comparison independent of child order; capitals sort before small letters,
    // so "Memory by app" comes ahead of "app 0".
    const auto shownTexts = [&card] {
        QStringList texts;
        for (auto* label : card.findChildren<QLabel*>())
            if (label->isVisibleTo(&card) && !label->text().isEmpty()) texts << label->text();
        texts.sort();
        return texts;
    };

    card.setContent("Memory by app", shares({5, 2}), "2", "apps", "Nothing to show");
    EXPECT_EQ(card.legendLines(), 2);
    EXPECT_EQ(card.donut(), donut);
    EXPECT_EQ(shownTexts(), (QStringList{"Memory by app", "app 0", "app 1"}));

    card.setContent("Memory by app", {}, "", "", "Nothing to show");
    EXPECT_EQ(card.donut(), nullptr);
    EXPECT_EQ(card.legendLines(), 0);
    EXPECT_EQ(shownTexts(), (QStringList{"Memory by app", "Nothing to show"}));

    // Goes from no slices straight to seven, so the legend has to grow back from nothing and still
    // stop at six.
    card.setContent("CPU by app", shares({1, 1, 1, 1, 1, 1, 1}), "7", "apps", "Nothing to show");
    EXPECT_EQ(card.legendLines(), 6);
    EXPECT_EQ(card.donut(), donut);
    EXPECT_FALSE(shownTexts().contains("Nothing to show"));
}

TEST(KitVitals, slicePaletteIsBuiltOnceFromTheThemeOfItsFirstUse) {
    StoredValues stored;
    stored.values["customize.theme"] = "calm";
    // Another test in the same process may have built the palette already, so "calm" need not be
    // the theme it came from. The checks therefore hold for either case.
    const auto& palette = slicePalette();
    stored.values["customize.theme"] = "colourBlind";
    EXPECT_EQ(&slicePalette(), &palette);
    // Whatever set was in use at first use, a later choice does not rebuild it.
    const auto cpu = std::get<Rgba>(palette[1].base);
    EXPECT_NE(cpu, ChartTheme::color(ChartTheme::Role::cpu, ChartTheme::Set::colourBlind));
    EXPECT_EQ(palette[0], ColorRef(ColorRole::brand));
}

TEST(KitVitals, onlyALookRowsChevronRunsItsAction) {
    LookRow row("cpu", ColorRole::danger, "Code is busy", "A detail");
    EXPECT_EQ(row.chevron(), nullptr);
    int runs = 0;
    row.setAction([&] { ++runs; });
    row.resize(500, 60);
    row.setAttribute(Qt::WA_DontShowOnScreen);
    row.show();
    ASSERT_NE(row.chevron(), nullptr);
    // This click lands at half the row's height but well to the left, so a row that took clicks
    // anywhere would raise the count.
    QTest::mouseClick(&row, Qt::LeftButton, {}, QPoint(100, 30));
    EXPECT_EQ(runs, 0);
    // Without a position, mouseClick aims at the middle of the widget.
    QTest::mouseClick(row.chevron(), Qt::LeftButton);
    EXPECT_EQ(runs, 1);
}

TEST(KitVitals, aPillIsItsPaddedText) {
    PillView pill("Busy", ColorRole::warn);
    // Measured with the pill's own font, so the test holds on any system. The padding is 16 across
    // and 6 down in all, and the sum is rounded up so that no text is cut: 27.3 + 16 = 43.3
    // becomes 44.
    const QFontMetricsF metrics(pill.font());
    EXPECT_EQ(pill.sizeHint().width(), std::ceil(metrics.horizontalAdvance("Busy") + 16));
    EXPECT_EQ(pill.sizeHint().height(), std::ceil(metrics.height() + 6));
}

namespace {
// The box around what is drawn in `area` that differs from its top-left pixel.
QRect inkIn(const QImage& image, const QRect& area) {
    // The top-left pixel is taken as the ground, so the area must begin on a spot without ink.
    const QColor ground = image.pixelColor(area.topLeft());
    QRect box;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            // A step of 40 in lightness, on a scale of 0 to 255, passes over the faintest edge
            // pixels. If nothing exceeds it, the box stays empty, which the caller has to check.
            if (std::abs(c.lightness() - ground.lightness()) > 40) box |= QRect(x, y, 1, 1);
        }
    return box;
}
} // namespace

// A hero's figure and unit as a big card and a headline card draw them: the
// unit right after the figure, even a one-digit one, and both on one baseline.
TEST(KitVitals, aFiguresUnitStandsBesideItOnItsBaseline) {
    // The one-digit figure shows up a label wider than its text, which would push the unit away;
    // the longer one covers the usual case.
    for (const QString& value : {QString("1"), QString("13.9")}) {
        VitalsHero hero{"cpu", ColorRole::brand, "Neural Engine", value.toStdString(), "%", "Light use", {}, 100,
                        "%.0f%%"};
        HeroChartCard chartCard(hero);
        HeroCard card("cpu", ColorRole::brand, "Freed by Havlorn this week");
        card.set(value, "GB", {}, {});
        for (QWidget* w : {static_cast<QWidget*>(&chartCard), static_cast<QWidget*>(&card)}) {
            w->resize(620, 240);
            w->setAttribute(Qt::WA_DontShowOnScreen);
            w->show();
            QApplication::processEvents();
            const QImage image = w->grab().toImage();
            QLabel *figure = nullptr, *unit = nullptr;
            for (auto* l : w->findChildren<QLabel*>()) {
                if (l->text() == value) figure = l;
                if (l->text() == "%" || l->text() == "GB") unit = l;
            }
            ASSERT_TRUE(figure && unit);
            // The labels may be nested, so their corners are mapped to the coordinates of the
            // grabbed widget, where inkIn reads its pixels.
            const auto area = [w](QLabel* l) { return QRect(l->mapTo(w, QPoint(0, 0)), l->size()); };
            const QRect figureInk = inkIn(image, area(figure)), unitInk = inkIn(image, area(unit));
            // An empty QRect has left 0 and right -1, so two empty boxes would give a gap of 1 and
            // equal bottoms, and pass both checks below.
            ASSERT_FALSE(figureInk.isEmpty() || unitInk.isEmpty()) << value.toStdString();
            // The gap runs from ink to ink, not between label edges: a figure ending at 80 allows
            // a unit starting at 92, but not at 93.
            EXPECT_LE(unitInk.left() - figureInk.right(), 12) << value.toStdString() << ": the unit stands apart";
            // Digits, "%" and "GB" have no descenders, so the bottom of their ink marks the
            // baseline. One pixel is allowed for rounding and for round shapes that dip slightly
            // below it.
            EXPECT_NEAR(unitInk.bottom(), figureInk.bottom(), 1) << value.toStdString() << ": off the baseline";
        }
    }
}
