/*
 * Pins down the popover's tab enumeration: its raw strings, symbols, titles, tints and badge dots,
 * and the route from a raw string to a main tab. The round-trip and route tests loop over
 * allPopoverTabs, so a tab added to that list is covered by both at once, while the expected size
 * has to be raised by hand. The raw string links the two halves: toString produces what
 * popoverTabFromString and PopoverRoutes::mainTab take in.
 */
#include "Havlorn/Model/PopoverTab.h"
#include "Havlorn/Model/ChartTheme.h"
#include "Havlorn/Model/PopoverRoutes.h"

#include <gtest/gtest.h>

using namespace havlorn;

TEST(PopoverTab, rawValuesRoundTripExactly) {
    EXPECT_EQ(allPopoverTabs.size(), 14u);
    for (auto tab : allPopoverTabs)
        EXPECT_EQ(popoverTabFromString(toString(tab)), tab) << toString(tab);
    // Lookup is exact: a capital letter, an empty string or the spaced title form yields nullopt,
    // not a nearby tab.
    for (const char* bad : {"Overview", "", "left behind", "neural"})
        EXPECT_EQ(popoverTabFromString(bad), std::nullopt) << bad;
    EXPECT_EQ(symbol(PopoverTab::gpu), "cpu.fill");
    EXPECT_EQ(symbol(PopoverTab::cpu), "cpu");
    EXPECT_EQ(title(PopoverTab::leftBehind), "Left behind");
    EXPECT_EQ(title(PopoverTab::plans), "AI plans");
}

TEST(PopoverTab, tintsFollowTheChartThemeWhereSpecified) {
    EXPECT_EQ(tint(PopoverTab::bluetooth), tint(PopoverTab::cpu));
    EXPECT_EQ(tint(PopoverTab::sound), tint(PopoverTab::overview));
    EXPECT_EQ(tint(PopoverTab::awake), ColorRef(ColorRole::brand));
    EXPECT_EQ(tint(PopoverTab::memory), ColorRef(ChartTheme::color(ChartTheme::Role::memory)));
    EXPECT_EQ(tint(PopoverTab::leftBehind), ColorRef(ColorRole::leftBehind));
    EXPECT_EQ(tint(PopoverTab::plans), ColorRef(ColorRole::agent));
    EXPECT_EQ(tint(PopoverTab::projects), ColorRef(Rgba{232, 96, 61}));
    EXPECT_EQ(tint(PopoverTab::docker), ColorRef(Rgba{31, 163, 91}));
}

TEST(PopoverTab, badgeDots) {
    const Rgba orange{232, 116, 61}, green{47, 168, 58};
    // The dot depends on the tab as well as the count. Left behind lights for 1 and 25 alike,
    // plans lights at 1 but not at 2, and projects stays dark even at 4. A missing entry behaves
    // like a zero count.
    const struct {
        PopoverTab tab;
        TabCounts counts;
        std::optional<Rgba> dot;
    } cases[] = {
        {PopoverTab::leftBehind, {}, std::nullopt},
        {PopoverTab::leftBehind, {{PopoverTab::leftBehind, 0}}, std::nullopt},
        {PopoverTab::leftBehind, {{PopoverTab::leftBehind, 1}}, orange},
        {PopoverTab::leftBehind, {{PopoverTab::leftBehind, 25}}, orange},
        {PopoverTab::plans, {{PopoverTab::plans, 1}}, orange},
        {PopoverTab::plans, {{PopoverTab::plans, 2}}, std::nullopt},
        {PopoverTab::awake, {{PopoverTab::awake, 1}}, green},
        {PopoverTab::awake, {{PopoverTab::awake, 0}}, std::nullopt},
        {PopoverTab::projects, {{PopoverTab::projects, 4}}, std::nullopt},
        {PopoverTab::agents, {{PopoverTab::agents, 1}}, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(badgeDot(c.tab, c.counts), c.dot) << toString(c.tab);
}

TEST(PopoverRoutes, mainTabOfEveryPopoverTab) {
    for (auto tab : allPopoverTabs) {
        const auto raw = std::string(toString(tab));
        // Awake and plans have no main tab of their own and land on agents; the other tabs keep
        // their raw string.
        const auto expected = (raw == "awake" || raw == "plans") ? "agents" : raw;
        EXPECT_EQ(PopoverRoutes::mainTab(raw), expected);
    }
    EXPECT_EQ(PopoverRoutes::mainTab("history"), "history");
    EXPECT_EQ(PopoverRoutes::mainTab("neural"), "overview") << "not routable";
    // Matching is case-sensitive, so "Docker" falls back to overview although "docker" routes to
    // itself.
    EXPECT_EQ(PopoverRoutes::mainTab("Docker"), "overview");
    EXPECT_EQ(PopoverRoutes::mainTab(""), "overview");
}
