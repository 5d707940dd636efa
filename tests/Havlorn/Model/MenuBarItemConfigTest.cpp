/*
 * Checks how the menu-bar item list is stored as JSON, read back and reduced to the items to show.
 * Loading either accepts the whole stored array and appends the metrics it lacks, switched off, or
 * falls back to the default list. Saving writes just the records it is given, and the filtering to
 * shown items is a separate step on the loaded list. An in-memory settings store stands between
 * save and load.
 */
#include "Havlorn/Model/MenuBarItemConfig.h"
#include "HavlornCore/vitals/FakeDefaults.h"

#include <gtest/gtest.h>

using namespace havlorn;
using M = MenuBarMetric;
using S = MenuBarStyle;
using List = std::vector<MenuBarItemConfig>;

namespace {

// Builds the expected list: the given records first, untouched and in order, then an off record in
// number style for each metric not named, in allMetrics order. The parameter is a copy, so it can
// grow in place; the inner loop has finished before push_back may move the elements.
List allOffExcept(List front) {
    for (const auto metric : MenuBarItemConfig::allMetrics) {
        bool named = false;
        for (const auto& r : front)
            named = named || r.metric == metric;
        if (!named) front.push_back({metric, S::number, false});
    }
    return front;
}

} // namespace

TEST(MenuBarItemConfig, storedValuesLoadAsTheSpecifiedLists) {
    const List defaults = allOffExcept({});
    ASSERT_EQ(defaults.size(), 9u);
    EXPECT_EQ(defaults.front(), (MenuBarItemConfig{M::cpu, S::number, false}));
    EXPECT_EQ(defaults.back(), (MenuBarItemConfig{M::agents, S::number, false}));

    struct Case {
        const char* name;
        std::optional<std::string> stored;
        List expected;
    };
    // The cases show that decoding is all or nothing. One bad record, such as the unknown "fans",
    // also discards the valid cpu record before it, and types are strict: 1 and "true" are not
    // accepted for on. Extra keys do no harm, and repeated metrics survive loading because
    // duplicates are dealt with by shown.
    const std::vector<Case> cases = {
        {"nothing stored", std::nullopt, defaults},
        {"an empty array", "[]", defaults},
        {"not JSON", "menubar", defaults},
        {"an object, not an array", R"({"metric":"cpu","style":"number","on":true})", defaults},
        {"one record, the rest appended in order", R"([{"metric":"gpu","style":"graph","on":true}])",
         allOffExcept({{M::gpu, S::graph, true}})},
        {"stored order and styles kept",
         R"([{"metric":"memory","style":"both","on":true},{"metric":"cpu","style":"graph","on":false}])",
         allOffExcept({{M::memory, S::both, true}, {M::cpu, S::graph, false}})},
        {"other keys ignored", R"([{"metric":"disk","style":"number","on":true,"colour":"red"}])",
         allOffExcept({{M::disk, S::number, true}})},
        {"an unknown metric spoils the whole list",
         R"([{"metric":"cpu","style":"graph","on":true},{"metric":"fans","style":"number","on":true}])",
         defaults},
        {"a missing on spoils the whole list",
         R"([{"metric":"cpu","style":"graph","on":true},{"metric":"memory","style":"number"}])", defaults},
        {"a title is not a raw value", R"([{"metric":"CPU","style":"number","on":true}])", defaults},
        {"an unknown style", R"([{"metric":"cpu","style":"Graph","on":true}])", defaults},
        {"on as a string", R"([{"metric":"cpu","style":"number","on":"true"}])", defaults},
        {"on as a number", R"([{"metric":"cpu","style":"number","on":1}])", defaults},
        {"a metric twice stays twice",
         R"([{"metric":"cpu","style":"number","on":true},{"metric":"cpu","style":"graph","on":true}])",
         allOffExcept({{M::cpu, S::number, true}, {M::cpu, S::graph, true}})},
    };
    for (const auto& c : cases) {
        // Inside the loop this name hides the outer default list; the expected lists were already
        // built from that one. A fresh store per case keeps stored values from leaking into the
        // next.
        test::FakeDefaults defaults;
        if (c.stored) defaults.setData(MenuBarItemConfig::storedKey, *c.stored);
        EXPECT_EQ(MenuBarItemConfig::load(defaults), c.expected) << c.name;
        // Loading writes nothing back.
        EXPECT_EQ(defaults.values.size(), c.stored ? 1u : 0u) << c.name;
    }
}

TEST(MenuBarItemConfig, saveWritesTheStoredFormAndLoadsBackEqual) {
    test::FakeDefaults defaults;
    MenuBarItemConfig::save(defaults, {{M::leftBehind, S::both, true}, {M::cpu, S::number, false}});
    // Compares the literal key and text, including key order within a record, because existing
    // settings depend on this form. The seven metrics not passed are not written.
    EXPECT_EQ(
        defaults.dataValue("menubar.items"),
        R"([{"metric":"leftBehind","style":"both","on":true},{"metric":"cpu","style":"number","on":false}])");

    // The round trip needs a list naming every metric; a shorter one would come back longer, with
    // the rest appended.
    const List list = MenuBarItemConfig::defaults();
    MenuBarItemConfig::save(defaults, list);
    EXPECT_EQ(MenuBarItemConfig::load(defaults), list);
}

TEST(MenuBarItemConfig, rawValuesAreExactAndPropertiesFollowTheTable) {
    EXPECT_EQ(metricFromString("leftBehind"), M::leftBehind);
    EXPECT_EQ(metricFromString("Left behind"), std::nullopt);
    EXPECT_EQ(metricFromString("CPU"), std::nullopt);
    EXPECT_EQ(styleFromString("both"), S::both);
    EXPECT_EQ(styleFromString("Both"), std::nullopt);
    for (const auto metric : MenuBarItemConfig::allMetrics) {
        // Metric names must therefore also be valid tab names; renaming one side alone breaks
        // this.
        EXPECT_EQ(metricFromString(toString(metric)), metric);
        // Each metric opens the main-window tab of its own name.
        EXPECT_EQ(toString(tab(metric)), toString(metric));
    }
    EXPECT_EQ(title(M::leftBehind), "Left behind");
    EXPECT_EQ(symbolName(M::gpu), "cpu.fill");
    EXPECT_EQ(title(S::graph), "Graph");
}

TEST(MenuBarItemConfig, shownKeepsSwitchedOnRecordsAndOneItemPerMetric) {
    const List list = {{M::memory, S::graph, true},
                       {M::cpu, S::number, false},
                       {M::memory, S::both, true},
                       {M::cpu, S::both, true},
                       {M::disk, S::number, false}};
    // Off records are dropped before duplicates are resolved, so the off cpu record does not block
    // the later one that is on. Among records that are on, the first wins: memory keeps graph, not
    // both.
    EXPECT_EQ(MenuBarItemConfig::shown(list), (List{{M::memory, S::graph, true}, {M::cpu, S::both, true}}));
    EXPECT_TRUE(MenuBarItemConfig::shown(MenuBarItemConfig::defaults()).empty());
}
