// The vitals kit as a user meets it: the tile's density read at each paint
// and its hover outline, the donut card's legend and empty state, the look
// row's chevron, the slice palette built once.
#include "Havlorn/Kit/BarStrip.h"
#include "Havlorn/Kit/BigTile.h"
#include "Havlorn/Kit/Donut.h"
#include "Havlorn/Kit/LookRow.h"
#include "Havlorn/Kit/PillView.h"
#include "Havlorn/Kit/PlanRings.h"
#include "Havlorn/Model/ChartTheme.h"
#include "Havlorn/Model/StoredDefaults.h"

#include <QApplication>
#include <QEnterEvent>
#include <QLabel>
#include <QLayout>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <map>
#include <memory>

using namespace havlorn;

namespace {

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
    StoredValues stored;
    auto t = tile();
    (void)t->grab();
    EXPECT_EQ(t->metrics(), BigTileGeometry::metrics(false));
    EXPECT_EQ(t->strip()->height(), 44);
    EXPECT_EQ(t->minimumHeight(), 250);

    stored.values["customize.density"] = "compact";
    (void)t->grab();
    QApplication::processEvents();
    EXPECT_EQ(t->layout()->contentsMargins().left(), 12);
    EXPECT_EQ(t->layout()->spacing(), 6);
    EXPECT_EQ(t->minimumHeight(), 200);
    EXPECT_EQ(t->strip()->height(), 30);

    // A new stats list replaces the old lines.
    t->setStats({{"Load", "2.41"}});
    t->setStats({});
    EXPECT_TRUE(QTest::qWaitFor([&] { return t->findChildren<QLabel*>().size() == 1; }, 10'000))
        << "only the title is left";
}

TEST(KitVitals, hoveringATileOutlinesItInItsTint) {
    auto t = tile();
    const QPoint edge(t->width() / 2, 0);
    const QImage plain = t->grab().toImage();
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
    for (auto* label : empty.findChildren<QLabel*>())
        if (label->text() == "Nothing to show") found = label->minimumHeight() >= 140;
    EXPECT_TRUE(found);
}

TEST(KitVitals, slicePaletteIsBuiltOnceFromTheThemeOfItsFirstUse) {
    StoredValues stored;
    stored.values["customize.theme"] = "calm";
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
    QTest::mouseClick(&row, Qt::LeftButton, {}, QPoint(100, 30));
    EXPECT_EQ(runs, 0);
    QTest::mouseClick(row.chevron(), Qt::LeftButton);
    EXPECT_EQ(runs, 1);
}

TEST(KitVitals, aPillIsItsPaddedText) {
    PillView pill("Busy", ColorRole::warn);
    const QFontMetricsF metrics(pill.font());
    EXPECT_EQ(pill.sizeHint().width(), std::ceil(metrics.horizontalAdvance("Busy") + 16));
    EXPECT_EQ(pill.sizeHint().height(), std::ceil(metrics.height() + 6));
}
