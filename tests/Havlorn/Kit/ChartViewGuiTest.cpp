// The live chart as painted: dense series keep their spikes and dips,
// short ones are drawn where their samples lie, every pixel stands on the
// card's ground, and the picture is drawn anew only when data, size, pixel
// ratio or theme change; the per-core bars repaint only the bars that move.
#include "Havlorn/Kit/CardGround.h"
#include "Havlorn/Kit/Charts/ChartCards.h"
#include "Havlorn/Kit/Charts/ChartView.h"
#include "Havlorn/Kit/Colors.h"
#include "Havlorn/Kit/support/PaintRecorder.h"

#include <QApplication>
#include <QImage>
#include <QPaintEvent>
#include <QPainter>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>

using namespace havlorn;

namespace {

const Rgba red{220, 20, 20};

LiveChart chart(int height, std::optional<double> yMax, LiveChart::Style style = LiveChart::Style::area,
                bool legend = false) {
    LiveChart c;
    c.height = height;
    c.yMax = yMax;
    c.style = style;
    c.legend = legend;
    return c;
}

QImage paintWidget(QWidget& widget, qreal ratio);
QImage paint(ChartView& view, qreal ratio = 1) { return paintWidget(view, ratio); }

QImage paintWidget(QWidget& widget, qreal ratio) {
    QImage image((QSizeF(widget.size()) * ratio).toSize(), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::white);
    widget.render(&image);
    return image;
}

bool reddish(QRgb px) { return qRed(px) > 150 && qGreen(px) < 110 && qBlue(px) < 110; }

// The topmost strongly red pixel of a device column, or -1.
int lineTop(const QImage& image, int x) {
    for (int y = 0; y < image.height(); ++y)
        if (reddish(image.pixel(x, y))) return y;
    return -1;
}
int lineBottom(const QImage& image, int x) {
    for (int y = image.height() - 1; y >= 0; --y)
        if (reddish(image.pixel(x, y))) return y;
    return -1;
}

} // namespace

TEST(ChartViewGuiTest, DenseSeriesKeepsOneSampleSpikeAndDip) {
    for (const qreal ratio : {1.0, 2.0}) {
        ChartView view(chart(140, 100.0));
        view.resize(344, 140);
        std::vector<double> values(20000, 50);
        values[5000] = 100; // a quarter of the way
        values[15000] = 0;  // three quarters
        view.setSeries({{"cpu", red, values}});
        const QImage image = paint(view, ratio);
        const QRect plot = view.plotRect();
        const int floor = int((plot.bottom() + 1) * ratio) - 1;
        const int top = int(plot.top() * ratio);
        const int mid = int((plot.top() + plot.height() / 2.0) * ratio);
        const int spikeX = int((plot.left() + plot.width() * 0.25) * ratio);
        const int dipX = int((plot.left() + plot.width() * 0.75) * ratio);
        int highest = image.height(), lowest = -1;
        for (int x = spikeX - 2; x <= spikeX + 2; ++x)
            highest = std::min(highest, std::max(0, lineTop(image, x)));
        for (int x = dipX - 2; x <= dipX + 2; ++x)
            lowest = std::max(lowest, lineBottom(image, x));
        EXPECT_LE(highest, top + 1) << "the spike reaches the top at ratio " << ratio;
        EXPECT_GE(lowest, floor - 1) << "the dip reaches the floor at ratio " << ratio;
        // Elsewhere the line stays at the middle.
        const int flatX = int((plot.left() + plot.width() * 0.5) * ratio) + 3;
        EXPECT_NEAR(lineTop(image, flatX), mid, 2 * ratio);
    }
}

TEST(ChartViewGuiTest, DenseAreaIsAFaintTintOfTheCardItStandsOn) {
    // A week of readings on a chart narrower than them: the area under the
    // line is the series' colour at 18 % over the card's ground (its fill
    // over the window), in light and on dark. The chart paints that ground
    // itself, every pixel, so its repaints leave the card alone.
    for (const Appearance appearance : {Appearance::light, Appearance::dark}) {
        ChartView view(chart(140, 100.0));
        view.setPalette(Kit::kitPalette(appearance));
        view.resize(344, 140);
        view.setSeries({{"cpu", red, std::vector<double>(2016, 50)}});
        EXPECT_TRUE(view.testAttribute(Qt::WA_OpaquePaintEvent));
        QImage image(view.size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::magenta);
        view.render(&image, {}, {}, QWidget::DrawChildren); // nothing of what lies behind shows
        const QColor ground = Kit::cardGround(&view);
        QImage card(1, 1, QImage::Format_ARGB32_Premultiplied);
        card.fill(Kit::color(ColorRole::windowBackground, &view));
        QPainter(&card).fillRect(card.rect(), Kit::color(ColorRole::cardFill, &view));
        EXPECT_EQ(ground, card.pixelColor(0, 0));
        EXPECT_EQ(image.pixelColor(view.width() - 2, 2), ground) << "the value axis' corner";
        const QRect plot = view.plotRect();
        const QColor under = image.pixelColor(plot.center().x(), plot.bottom() - 5);
        const auto expected = [&](int over, int back) { return 0.18 * over + 0.82 * back; };
        EXPECT_NEAR(under.red(), expected(220, ground.red()), 2) << int(appearance);
        EXPECT_NEAR(under.green(), expected(20, ground.green()), 2) << int(appearance);
        EXPECT_NEAR(under.blue(), expected(20, ground.blue()), 2) << int(appearance);
    }
}

TEST(ChartViewGuiTest, SparseSeriesDrawsEachSampleWhereItLies) {
    ChartView view(chart(140, 100.0));
    view.resize(344, 140);
    // Three samples: 0 at the left edge, 100 in the middle, 50 at the right.
    view.setSeries({{"cpu", red, {0, 100, 50}}});
    const QImage image = paint(view);
    const QRect plot = view.plotRect();
    EXPECT_NEAR(lineTop(image, plot.left() + plot.width() / 2), plot.top(), 2);
    EXPECT_NEAR(lineTop(image, plot.right() - 2), plot.top() + plot.height() / 2, 3);
    EXPECT_NEAR(lineTop(image, plot.left() + 1), plot.bottom(), 3);
    // Nothing red right of the plot (the value axis) or above the line.
    EXPECT_EQ(lineTop(image, plot.right() + 8), -1);
}

// The area under a short series is tinted from the line down, fading toward
// the floor, clear above the line and across a gap of missing samples.
TEST(ChartViewGuiTest, SparseAreaFillsUnderTheLineOnly) {
    for (const qreal ratio : {1.0, 2.0}) {
        ChartView view(chart(140, 100.0));
        view.resize(344, 140);
        const double nan = std::nan("");
        // 50 flat, a gap in the middle third, 50 again.
        std::vector<double> values(30, 50);
        for (int i = 10; i < 20; ++i)
            values[std::size_t(i)] = nan;
        view.setSeries({{"cpu", red, values}});
        const QImage image = paint(view, ratio);
        const QRect plot = view.plotRect();
        const auto at = [&](double fx, double fy) {
            return image.pixel(int((plot.left() + fx * plot.width()) * ratio),
                               int((plot.top() + fy * plot.height()) * ratio));
        };
        const auto tinted = [](QRgb px) { return qGreen(px) < 250 && qRed(px) > qGreen(px) + 3; };
        for (const double fx : {0.1, 0.85}) {
            EXPECT_FALSE(tinted(at(fx, 0.25))) << "above the line, x " << fx << " @" << ratio;
            EXPECT_TRUE(tinted(at(fx, 0.6))) << "under the line, x " << fx << " @" << ratio;
            EXPECT_GT(qGreen(at(fx, 0.97)), qGreen(at(fx, 0.6))) << "fades toward the floor @" << ratio;
        }
        EXPECT_FALSE(tinted(at(0.5, 0.75))) << "nothing under the gap @" << ratio;
    }
}

TEST(ChartViewGuiTest, BarsAndStackedFillUpToTheirValues) {
    ChartView view(chart(140, 100.0, LiveChart::Style::bars));
    view.resize(344, 140);
    std::vector<double> values(2000, 25);
    values[1000] = 100;
    view.setSeries({{"cpu", red, values}});
    QImage image = paint(view);
    const QRect plot = view.plotRect();
    const int x = plot.left() + plot.width() / 2;
    int highest = image.height();
    for (int dx = -2; dx <= 2; ++dx)
        highest = std::min(highest, std::max(0, lineTop(image, x + dx)));
    EXPECT_LE(highest, plot.top() + 1);
    EXPECT_GE(lineBottom(image, plot.left() + 10), plot.bottom() - 1) << "bars stand on the floor";

    // Stacked: 30 under 40 reaches 70 and the top follows the sum.
    const Rgba blue{20, 20, 220};
    ChartView stacked(chart(140, std::nullopt, LiveChart::Style::stacked));
    stacked.resize(344, 140);
    stacked.setSeries({{"a", blue, std::vector<double>(10, 30)}, {"b", red, std::vector<double>(10, 40)}});
    EXPECT_DOUBLE_EQ(stacked.top(), 100);
    image = paint(stacked);
    const QRect p2 = stacked.plotRect();
    EXPECT_NEAR(lineTop(image, p2.left() + p2.width() / 2), p2.bottom() + 1 - 0.7 * p2.height(), 2);
}

TEST(ChartViewGuiTest, PictureIsCachedUntilSomethingChanges) {
    ChartView view(chart(120, std::nullopt));
    view.resize(300, 120);
    view.setSeries({{"cpu", red, {1, 2, 3}}});
    paint(view);
    paint(view);
    EXPECT_EQ(view.renders(), 1);
    view.setSeries({{"cpu", red, {1, 2, 3}}});
    paint(view);
    EXPECT_EQ(view.renders(), 1) << "equal data keeps the picture";
    view.setSeries({{"cpu", red, {1, 2, 4}}});
    paint(view);
    EXPECT_EQ(view.renders(), 2);
    view.resize(320, 120);
    paint(view);
    EXPECT_EQ(view.renders(), 3);
    view.setPalette(Kit::kitPalette(Appearance::dark));
    paint(view);
    EXPECT_EQ(view.renders(), 4);
}

// What stays between pictures (legend, grid, value labels) is kept, and a
// picture drawn over it matches one drawn afresh.
TEST(ChartViewGuiTest, ARepaintAfterAChangeMatchesAFreshChart) {
    const Rgba blue{20, 60, 220};
    const std::vector<TimeSeries> before{{"cpu", red, {10, 30, 20, 25}}, {"gpu", blue, {5, 8, 4, 6}}};
    const std::vector<TimeSeries> sameTop{{"cpu", red, {30, 20, 25, 28}}, {"gpu", blue, {8, 4, 6, 9}}};
    const std::vector<TimeSeries> newTop{{"cpu", red, {30, 20, 25, 80}}, {"gpu", blue, {8, 4, 6, 9}}};
    const auto percent = [](double v, int) { return QString::number(v) + "%"; };
    const QDateTime at = QDateTime::fromMSecsSinceEpoch(1'781'000'000'000);
    struct Case {
        const char* what;
        bool legend;
        qreal ratio;
        std::vector<TimeSeries> after;
        bool dark, format;
    };
    const std::vector<Case> cases{
        {"new samples under the same top", false, 1, sameTop, false, false},
        {"new samples with a legend, at 2x", true, 2, sameTop, false, false},
        {"a new top", true, 1, newTop, false, false},
        {"a new theme", true, 1, sameTop, true, false},
        {"a new label format", false, 2, sameTop, false, true},
    };
    for (const auto& c : cases) {
        const auto make = [&](ChartView& view) {
            view.resize(360, 150);
            view.setClock([at] { return at; });
        };
        ChartView changed(chart(130, std::nullopt, LiveChart::Style::area, c.legend));
        make(changed);
        changed.setSeries(before);
        paint(changed, c.ratio);
        changed.setSeries(c.after);
        if (c.dark) changed.setPalette(Kit::kitPalette(Appearance::dark));
        if (c.format) changed.setFormat(percent);
        const QImage got = paint(changed, c.ratio);

        ChartView fresh(chart(130, std::nullopt, LiveChart::Style::area, c.legend));
        make(fresh);
        if (c.dark) fresh.setPalette(Kit::kitPalette(Appearance::dark));
        if (c.format) fresh.setFormat(percent);
        fresh.setSeries(c.after);
        EXPECT_EQ(got, paint(fresh, c.ratio)) << c.what;
        EXPECT_EQ(changed.renders(), 2) << c.what;
    }
}

TEST(ChartViewGuiTest, CoreBarsRepaintOnlyTheBarsThatMove) {
    // Eight cores 288 px across: bars 31.625 px wide, 5 apart.
    CoreBarsView bars(ColorRole::brand);
    bars.resize(288, 142);
    const CoreBars before{{10, 20, 30, 40, 50, 60, 70, 80}, {}, "8 cores"};
    bars.set(before);
    bars.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&bars));
    EXPECT_TRUE(bars.testAttribute(Qt::WA_OpaquePaintEvent)) << "it paints the card's ground itself";
    struct Case {
        const char* what;
        std::vector<double> percents;
        std::string line;
        QRect allowed;
    };
    const double step = 31.625 + 5;
    const std::vector<Case> cases{
        {"core 3 moves", {10, 20, 30, 55, 50, 60, 70, 80}, "8 cores", QRect(int(3 * step) - 2, 0, 36, 120)},
        {"core 5 moves less than half a pixel", {10, 20, 30, 40, 50, 60.3, 70, 80}, "8 cores", QRect()},
        {"the line changes", {10, 20, 30, 40, 50, 60, 70, 80}, "8 busy cores", bars.rect()},
    };
    for (const auto& c : cases) {
        bars.set(before);
        QApplication::processEvents();
        test::PaintRecorder recorder;
        bars.installEventFilter(&recorder);
        bars.set({c.percents, {}, c.line});
        // A repaint, if any, is asked for at once; processing the posted events delivers it.
        QApplication::processEvents();
        QApplication::processEvents();
        bars.removeEventFilter(&recorder);
        EXPECT_TRUE(c.allowed.contains(recorder.painted.boundingRect()) || recorder.painted.isEmpty())
            << c.what << ": painted x " << recorder.painted.boundingRect().left() << "-"
            << recorder.painted.boundingRect().right();
        EXPECT_EQ(recorder.painted.isEmpty(), c.allowed.isEmpty()) << c.what;
    }
}

TEST(ChartViewGuiTest, CoreBarsLookAsEachBarDrawnWhole) {
    // Eight cores 288 px across: bars 31.625 px wide, 5 apart, 120 px tall;
    // full, empty, tops inside the track's rounded ends and in the middle.
    const std::vector<double> percents{0, 1.5, 12, 50, 61.7, 97, 99.5, 100};
    for (const qreal ratio : {1.0, 2.0}) {
        CoreBarsView bars(ColorRole::brand);
        bars.resize(288, 142);
        bars.set({{50, 50, 50, 50, 50, 50, 50, 50}, {}, ""});
        paintWidget(bars, ratio); // the pieces are made for the first picture and kept
        bars.set({percents, {}, ""});
        const QImage got = paintWidget(bars, ratio);

        QImage want = got;
        want.fill(Kit::cardGround(&bars));
        {
            QPainter p(&want);
            for (std::size_t i = 0; i < percents.size(); ++i) {
                const double x = double(i) * (31.625 + 5);
                // Heights are whole pixels of the widget's own screen.
                const double own = bars.devicePixelRatioF();
                const double h = std::max(2.0, std::round(120 * percents[i] / 100 * own) / own);
                Kit::paintRounded(p, QRectF(x, 0, 31.625, 120), 3, Kit::color(ColorRole::track, &bars));
                Kit::paintRounded(p, QRectF(x, 120 - h, 31.625, h), 3, Kit::color(ColorRole::brand, &bars));
            }
        }
        int worst = 0;
        QPoint at;
        for (int y = 0; y < int(120 * ratio); ++y)
            for (int x = 0; x < got.width(); ++x) {
                const QRgb a = got.pixel(x, y), b = want.pixel(x, y);
                const int d = std::max({std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                                        std::abs(qBlue(a) - qBlue(b))});
                if (d > worst) worst = d, at = {x, y};
            }
        EXPECT_LE(worst, 2) << "at ratio " << ratio << ", device pixel " << at.x() << "," << at.y();
    }
}

TEST(ChartViewGuiTest, EmptyAndNaNSeriesPaintWithoutMarks) {
    ChartView view(chart(120, std::nullopt, LiveChart::Style::area, true));
    view.resize(300, 142);
    view.setSeries({{"read", red, {}}, {"write", red, {NAN, NAN}}});
    EXPECT_DOUBLE_EQ(view.top(), 1) << "a NaN first sample stays the largest";
    const QImage image = paint(view);
    const QRect plot = view.plotRect();
    int marks = 0;
    for (int y = plot.top(); y <= plot.bottom(); ++y)
        for (int x = plot.left(); x <= plot.right(); ++x)
            marks += reddish(image.pixel(x, y));
    EXPECT_EQ(marks, 0);
    EXPECT_GT(lineTop(image, 4), -1) << "the legend still shows its swatches";
    EXPECT_EQ(view.sizeHint().height(), 120 + 22);
}

// A year of readings labelled by clock time read "20:13 … 04:10": past two
// days the axis names the day instead.
TEST(ChartViewGuiTest, TimeAxisNamesTheDayOnceTheSpanPassesTwoDays) {
    const QDateTime at(QDate(2026, 9, 28), QTime(22, 59));
    struct Case {
        const char* locale;
        double span;
        const char* label;
    };
    const Case cases[] = {
        {"en_US", 3'600, "10:59\u202fPM"}, {"en_US", 2 * 86'400, "10:59\u202fPM"},
        {"en_US", 2 * 86'400 + 1, "9/28"}, {"en_US", 365 * 86'400, "9/28"},
        {"de_DE", 365 * 86'400, "28.09"},  {"sv_SE", 365 * 86'400, "09-28"},
    };
    for (const auto& c : cases) {
        const QString label = ChartView::timeAxisLabel(at, c.span, QLocale(QString::fromLatin1(c.locale)));
        // Qt's CLDR data decides the space before AM/PM; compare without it.
        auto plain = [](QString s) { return s.replace(QChar(0x202f), u' '); };
        EXPECT_EQ(plain(label), plain(QString::fromUtf8(c.label))) << c.locale << " " << c.span;
    }
}
