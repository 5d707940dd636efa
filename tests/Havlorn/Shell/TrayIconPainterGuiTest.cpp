// The tray icon's pixels and words: the badge's text for counts and disk
// figures, that the glyph reads on black and on white, that the badge and
// the cup land in their corners, and the tooltip.
#include "Havlorn/Kit/Fonts.h"
#include "Havlorn/Kit/support/ImageChecks.h"
#include "Havlorn/Shell/TrayIconPainter.h"

#include <QPainter>

#include <gtest/gtest.h>

using namespace havlorn;

namespace {

TrayLabel in(long long ghosts, std::optional<std::string> figure = std::nullopt, bool awake = false) {
    return TrayLabel::make(ghosts, figure, awake);
}

// The share of pixels in `rect` that differ between two images.
double changedShare(const QImage& a, const QImage& b, const QRect& rect) {
    int changed = 0;
    for (int y = rect.top(); y <= rect.bottom(); ++y)
        for (int x = rect.left(); x <= rect.right(); ++x)
            if (a.pixel(x, y) != b.pixel(x, y)) ++changed;
    return double(changed) / double(rect.width() * rect.height());
}

// The image composed over a solid colour.
QImage over(const QImage& icon, QColor background) {
    QImage out(icon.size(), QImage::Format_ARGB32);
    out.fill(background);
    QPainter p(&out);
    p.drawImage(0, 0, icon);
    return out;
}

} // namespace

TEST(TrayIconPainter, badgeText) {
    struct Case {
        TrayLabel inputs;
        QString badge;
    } cases[] = {
        {in(0), ""},
        {in(1), "1"},
        {in(3), "3"},
        {in(99), "99"},
        {in(100), "99+"},
        {in(120), "99+"},
        {in(0, "12 GB"), "12G"},
        {in(0, "1.5 TB"), "1.5T"},
        {in(0, "  7   GB "), "7G"},
        {in(0, ""), ""},
        // Ghosts win over a figure.
        {in(2, "12 GB"), "2"},
        // Keeping awake adds the cup, not a badge.
        {in(0, std::nullopt, true), ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TrayIconPainter::badgeText(c.inputs), c.badge) << c.inputs.title;
}

TEST(TrayIconPainter, theGlyphReadsOnAnyPanelAndTheMarksSitInTheirCorners) {
    Fonts::customFontsAvailable();
    for (const int side : TrayIconPainter::sizes) {
        const QImage plain = TrayIconPainter::paint(in(0), side);
        ASSERT_EQ(plain.size(), QSize(side, side));
        EXPECT_GT(test::drawnShare(plain), 0.25) << side;
        EXPECT_LT(test::drawnShare(plain), 0.9) << side;
        // On black the light fill shows, on white the dark rim: neither vanishes.
        for (const QColor panel : {QColor(Qt::black), QColor(Qt::white)})
            EXPECT_GT(test::differingShare(over(plain, panel)), 0.1)
                << side << " on " << panel.name().toStdString();

        const int half = side / 2;
        const QRect bottomRight(half, half, half, half), topLeft(0, 0, half - 1, half - 1);
        const QImage badged = TrayIconPainter::paint(in(3), side);
        EXPECT_GT(changedShare(plain, badged, bottomRight), 0.2) << side;
        EXPECT_EQ(changedShare(plain, badged, topLeft), 0) << side;
        const QImage awake = TrayIconPainter::paint(in(0, std::nullopt, true), side);
        EXPECT_GT(changedShare(plain, awake, topLeft), 0.2) << side;
        EXPECT_EQ(changedShare(plain, awake, bottomRight), 0) << side;
        // A figure draws a badge as a count does.
        EXPECT_GT(changedShare(plain, TrayIconPainter::paint(in(0, "12 GB"), side), bottomRight), 0.2)
            << side;
    }
    const QIcon icon = TrayIconPainter::icon(in(5));
    EXPECT_EQ(icon.availableSizes(), (QList<QSize>{QSize(22, 22), QSize(44, 44)}));
}

TEST(TrayIconPainter, toolTipIsTheTitleThenTheValue) {
    struct Case {
        TrayLabel inputs;
        std::string label, value, tooltip;
    } cases[] = {
        {in(0), "Havlorn", "", "Havlorn"},
        {in(1), "Havlorn, 1 ghost", "", "Havlorn, 1 ghost"},
        {in(2), "Havlorn, 2 ghosts", "", "Havlorn, 2 ghosts"},
        {in(0, "12 GB"), "Havlorn, 12 GB of disk leftovers safe to clear", "",
         "Havlorn, 12 GB of disk leftovers safe to clear"},
        // With ghosts the figure is neither shown nor spoken.
        {in(3, "12 GB"), "Havlorn, 3 ghosts", "", "Havlorn, 3 ghosts"},
        {in(1, std::nullopt, true), "Havlorn, 1 ghost", "Keeping your computer awake",
         "Havlorn, 1 ghost\nKeeping your computer awake"},
        {in(0, std::nullopt, true), "Havlorn", "Keeping your computer awake",
         "Havlorn\nKeeping your computer awake"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.inputs.title, c.label);
        EXPECT_EQ(c.inputs.value, c.value);
        EXPECT_EQ(TrayIconPainter::toolTip(c.inputs).toStdString(), c.tooltip);
    }
}
