/*
 * Checks where the popover opens, as plain arithmetic on rectangles. First an anchor point is
 * chosen from the tray icon, the pointer or a fallback corner, then the popover's top left corner
 * is placed from that anchor and kept inside the usable part of its screen. A separate check
 * decides whether a click comes so soon after closing that it belongs to the same click.
 */
#include "Havlorn/Model/PopoverPlacement.h"

#include <gtest/gtest.h>

using namespace havlorn::PopoverPlacement;

namespace {
// 1280×800 with a 28-px top bar, and a second screen to its right with a bottom panel.
const std::vector<Screen> kScreens{{{0, 0, 1280, 800}, {0, 28, 1280, 772}},
                                   {{1280, 0, 1920, 1080}, {1280, 0, 1920, 1040}}};
} // namespace

TEST(PopoverPlacement, anchorOrder) {
    // QRect::right() is the last pixel inside, so an icon at 1200 with width 24 gives x 1223. The
    // fallback lies 8 px in from the top right corner of the first screen's usable area: 1279 - 8
    // and 28 + 8.
    const struct {
        const char* what;
        std::optional<QRect> tray;
        std::optional<QPoint> pointer;
        QPoint anchor;
    } cases[] = {
        {"a tray icon in the top bar: below it, its right edge", QRect(1200, 2, 24, 24), QPoint(10, 400),
         QPoint(1223, 26)},
        {"a tray icon in a bottom panel: above it", QRect(3000, 1050, 24, 24), std::nullopt,
         QPoint(3023, 1050)},
        {"an empty tray geometry is ignored", QRect(), QPoint(1200, 4), QPoint(1200, 4)},
        {"the pointer near the top edge", std::nullopt, QPoint(1200, 4), QPoint(1200, 4)},
        {"the pointer near a bottom edge", std::nullopt, QPoint(2000, 1060), QPoint(2000, 1060)},
        {"the pointer mid-screen: the fallback", std::nullopt, QPoint(600, 400), QPoint(1271, 36)},
        {"no pointer: the fallback", std::nullopt, std::nullopt, QPoint(1271, 36)},
    };
    for (const auto& c : cases)
        EXPECT_EQ(anchor(c.tray, c.pointer, kScreens, 0), c.anchor) << c.what;
    // With no screen at all there is no corner to fall back to, so the origin is returned.
    EXPECT_EQ(anchor(std::nullopt, std::nullopt, {}, 0), QPoint(0, 0));
}

TEST(PopoverPlacement, opensTowardTheScreenAndStaysInside) {
    const QSize size(440, 500);
    // The popover's last pixel column sits on the anchor: 1271 - 440 + 1 = 832. In the lower half
    // its height is taken off instead, 1040 - 500 = 540.
    const struct {
        const char* what;
        QPoint anchor;
        QPoint topLeft;
    } cases[] = {
        {"below an anchor in the upper half, right edges aligned", QPoint(1271, 36), QPoint(832, 36)},
        {"above an anchor in the lower half", QPoint(2000, 1040), QPoint(1561, 540)},
        {"clamped to the left edge", QPoint(100, 30), QPoint(0, 30)},
        {"clamped under the top bar", QPoint(1200, 4), QPoint(761, 28)},
        {"kept off the next screen", QPoint(1279, 36), QPoint(840, 36)},
    };
    for (const auto& c : cases)
        EXPECT_EQ(topLeft(c.anchor, size, kScreens, 0), c.topLeft) << c.what;
    // When both edges can't fit, the top limit of 28 wins over the bottom one.
    EXPECT_EQ(topLeft(QPoint(1200, 30), QSize(440, 2000), kScreens, 0), QPoint(761, 28))
        << "taller than the screen: the top stays visible";
}

TEST(PopoverPlacement, closingClickDebounce) {
    // The range is half open: 0 to 299 count, 300 doesn't. Without an earlier closing, or with a
    // negative time such as a clock set back gives, the click opens the popover.
    EXPECT_FALSE(isClosingClick(std::nullopt));
    EXPECT_TRUE(isClosingClick(0));
    EXPECT_TRUE(isClosingClick(299));
    EXPECT_FALSE(isClosingClick(300));
    EXPECT_FALSE(isClosingClick(-1));
}
