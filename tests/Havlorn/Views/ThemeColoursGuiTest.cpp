// Colours as the widgets draw them, in both themes and across a live switch:
// the ink of a selected tab, sidebar row or popover tab reads on its fill
// (WCAG contrast of at least 4.5:1), and a segmented control's labels take
// the new theme's text colour without a restart.
#include "Havlorn/Kit/Theme.h"
#include "Havlorn/Model/ChartTheme.h"
#include "Havlorn/Model/StoredDefaults.h"
#include "Havlorn/State/support/StateHarness.h"
#include "Havlorn/Views/Main/MainTabStrip.h"
#include "Havlorn/Views/PopoverTabBar.h"
#include "Havlorn/Views/PopoverView.h"
#include "Havlorn/Views/Settings/SettingsWindow.h"
#include "Havlorn/Views/Vitals/Segments.h"
#include "Havlorn/Views/support/PopoverHarness.h"

#include <QAbstractButton>
#include <QApplication>
#include <QListWidget>

#include <gtest/gtest.h>

#include <cmath>

using namespace havlorn;
using namespace havlorn::test;

namespace {

const char* nameOf(Appearance a) { return a == Appearance::dark ? "dark" : "light"; }

// WCAG 2 relative luminance and contrast ratio.
double relativeLuminance(const QColor& c) {
    const auto linear = [](int channel) {
        const double v = channel / 255.0;
        return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * linear(c.red()) + 0.7152 * linear(c.green()) + 0.0722 * linear(c.blue());
}

double contrast(const QColor& a, const QColor& b) {
    const double la = relativeLuminance(a), lb = relativeLuminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The widget painted at twice its size (so a symbol's strokes cover whole
// pixels) over its window's colour.
QImage drawn(QWidget& widget) {
    QImage image(widget.size() * 2, QImage::Format_ARGB32);
    image.setDevicePixelRatio(2);
    image.fill(widget.palette().color(QPalette::Window));
    widget.render(&image, {}, {}, QWidget::DrawChildren);
    return image;
}

// The ink drawn on `fill` within `area` (image pixels): the pixel that stands
// out most from the fill, as the inside of a symbol is the ink itself.
QColor inkOver(const QImage& image, const QColor& fill, const QRect& area) {
    QColor ink = fill;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (contrast(c, fill) > contrast(ink, fill)) ink = c;
        }
    return ink;
}

// The opaque colour of a symbol's pixmap.
QColor symbolColour(const QPixmap& pixmap) {
    const QImage image = pixmap.toImage().convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qAlpha(image.pixel(x, y)) == 255) return image.pixelColor(x, y);
    return {};
}

struct ChartSet {
    explicit ChartSet(std::string set) : set_(std::move(set)) {
        storedDefaults::setReader([this](std::string_view key) -> std::optional<std::string> {
            if (key == ChartTheme::storedKey) return set_;
            return std::nullopt;
        });
    }
    ~ChartSet() { storedDefaults::setReader({}); }
    std::string set_;
};

} // namespace

// Selected states drawn in the light theme, then after a live switch to the
// dark one: the main window's tab, the settings sidebar's row (its text and
// its symbol) and the popover's tab icon on each tab's tint in every chart set.
TEST(ThemeColours, selectedInkReadsOnItsFillInBothThemes) {
    Theme theme;
    theme.force(Appearance::light);
    StateHarness harness;
    auto& state = harness.start();

    MainTabStrip strip([](MainTab) {});
    strip.setCurrent(MainTab::cpu);
    strip.show();
    SettingsWindow settings(state, {});
    settings.show();
    PopoverTabBar bar;
    bar.resize(PopoverView::width, bar.sizeHint().height());
    bar.show();
    settleViews();

    for (const auto appearance : {Appearance::light, Appearance::dark}) {
        theme.force(appearance);
        settleViews();
        SCOPED_TRACE(nameOf(appearance));

        // The tab strip: the fill left of the symbol, the ink anywhere in the button.
        MainTabButton* tab = strip.button(MainTab::cpu);
        const QImage tabImage = drawn(*tab);
        const QColor tabFill = tabImage.pixelColor(6, tabImage.height() / 2);
        EXPECT_GE(contrast(inkOver(tabImage, tabFill, tabImage.rect().adjusted(4, 4, -4, -4)), tabFill), 4.5)
            << "tab strip";

        // The sidebar's selected row is drawn with the list's highlight roles and the item's selected symbol.
        QListWidget* sidebar = settings.sidebar();
        ASSERT_NE(sidebar->currentItem(), nullptr);
        const QPalette colours = sidebar->palette();
        const QColor rowFill = colours.color(QPalette::Highlight);
        EXPECT_GE(contrast(colours.color(QPalette::HighlightedText), rowFill), 4.5) << "sidebar text";
        const QColor rowSymbol = symbolColour(sidebar->currentItem()->icon().pixmap(QSize(16, 16), QIcon::Selected));
        EXPECT_GE(contrast(rowSymbol, rowFill), 4.5) << "sidebar symbol";

        for (const auto set : ChartTheme::allSets) {
            const ChartSet stored{std::string(ChartTheme::toString(set))};
            for (const auto popoverTab : allPopoverTabs) {
                bar.setTab(popoverTab);
                QWidget* item = bar.item(popoverTab);
                const QImage image = drawn(*item);
                // The fill beside the icon, clear of the rounded corners.
                const QColor fill = image.pixelColor(8, image.height() / 2);
                const QRect icon = QRect(0, 0, 28, 28).translated(image.rect().center() - QPoint(14, 14));
                EXPECT_GE(contrast(inkOver(image, fill, icon), fill), 4.5)
                    << "popover " << toString(popoverTab) << " in " << ChartTheme::toString(set);
            }
        }
    }
    theme.force(Appearance::light);
}

// A segmented control made in the light theme: after a live switch its
// unchosen label is drawn in the dark theme's light text, and back again.
TEST(ThemeColours, aSegmentedControlFollowsALiveThemeSwitch) {
    Theme theme;
    theme.force(Appearance::light);
    QWidget window;
    auto* picker = new SegmentedPicker({QStringLiteral("Running"), QStringLiteral("Installed")}, &window);
    picker->setCurrent(0);
    window.resize(240, 40);
    picker->resize(200, 28);
    window.show();
    settleViews();
    for (const auto appearance : {Appearance::dark, Appearance::light}) {
        theme.force(appearance);
        settleViews();
        SCOPED_TRACE(nameOf(appearance));
        const QColor ground = Theme::palette(appearance).color(QPalette::Window);
        QAbstractButton* unchosen = picker->button(1);
        const QImage image = drawn(window);
        const QRect label(unchosen->mapTo(&window, QPoint(0, 0)) * 2, unchosen->size() * 2);
        const QColor text = inkOver(image, ground, label.adjusted(4, 4, -4, -4));
        EXPECT_GE(contrast(text, ground), 4.5);
        // The label stands out by its own theme's direction: light on dark, dark on light.
        EXPECT_EQ(relativeLuminance(text) > relativeLuminance(ground), appearance == Appearance::dark);
    }
}
