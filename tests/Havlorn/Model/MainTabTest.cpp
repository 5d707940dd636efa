/*
 * Checks the main window's tab vocabulary: stored names, the split into system and tool groups,
 * user ordering, the fallback tab and window texts. The stored names are the link between these,
 * since ordering and the current tab are both read back from saved strings. Tab lists are compared
 * as comma-joined names, the same form the order is stored in.
 */
#include "Havlorn/Model/MainTab.h"

#include <gtest/gtest.h>

#include <set>

using namespace havlorn;

namespace {

// Joins the stored names with commas, so a failed order comparison prints readable text rather
// than enum numbers.
std::string names(const std::vector<MainTab>& tabs) {
    std::string text;
    for (const auto tab : tabs) {
        if (!text.empty()) text += ",";
        text += toString(tab);
    }
    return text;
}

} // namespace

TEST(MainTab, rawValuesRoundTripExactlyAndGroupsCoverEveryTabOnce) {
    std::set<std::string_view> raws;
    for (const auto tab : allMainTabs) {
        EXPECT_EQ(mainTabFromString(toString(tab)), tab);
        EXPECT_FALSE(title(tab).empty());
        EXPECT_FALSE(symbol(tab).empty());
        raws.insert(toString(tab));
    }
    // The set drops repeats, so equal sizes prove that no two tabs share a stored name.
    EXPECT_EQ(raws.size(), allMainTabs.size());
    // Parsing is exact: case and surrounding spaces count, and an unknown name gives nullopt
    // rather than a default.
    for (const char* wrong : {"Overview", "", " cpu", "leftbehind", "plans"})
        EXPECT_EQ(mainTabFromString(wrong), std::nullopt) << wrong;
    EXPECT_EQ(toString(MainTab::leftBehind), "leftBehind");
    EXPECT_EQ(symbol(MainTab::gpu), "cpu.fill");
    EXPECT_EQ(symbol(MainTab::cpu), "cpu");

    // Together with the two loops below, this ties the group lists to isSystemTab: the sizes add
    // up to the full list and no tab can sit in both groups.
    EXPECT_EQ(MainTabs::systemTabs.size() + MainTabs::toolTabs.size(), allMainTabs.size());
    for (const auto tab : MainTabs::systemTabs)
        EXPECT_TRUE(isSystemTab(tab));
    for (const auto tab : MainTabs::toolTabs)
        EXPECT_FALSE(isSystemTab(tab));
    std::set<MainTab> inspector;
    for (const auto tab : allMainTabs)
        if (isInspectorTab(tab)) inspector.insert(tab);
    EXPECT_EQ(inspector, (std::set<MainTab>{MainTab::cpu, MainTab::memory, MainTab::disk, MainTab::network,
                                            MainTab::gpu, MainTab::apps}));
}

TEST(MainTab, orderedTabsFollowTheStoredOrderWithinEachGroup) {
    const std::string systemDefault =
        "overview,cpu,memory,gpu,neural,disk,network,battery,sensors,sound,bluetooth";
    const std::string toolDefault = "leftBehind,projects,agents,storage,apps,docker,history";
    const struct {
        const char* stored;
        std::string system;
        std::string tools;
    } cases[] = {
        {"", systemDefault, toolDefault},
        {"cpu,overview", "cpu,overview,memory,gpu,neural,disk,network,battery,sensors,sound,bluetooth",
         toolDefault},
        {"history,agents,cpu", "cpu,overview,memory,gpu,neural,disk,network,battery,sensors,sound,bluetooth",
         "history,agents,leftBehind,projects,storage,apps,docker"},
        {"CPU, memory,nothing", systemDefault, toolDefault},
        {",,docker,,", systemDefault, "docker,leftBehind,projects,agents,storage,apps,history"},
        // A hand-edited repeat: the first place counts and the tab shows once.
        {"docker,apps,docker", systemDefault, "docker,apps,leftBehind,projects,agents,storage,history"},
        {"apps,docker,apps", systemDefault, "apps,docker,leftBehind,projects,agents,storage,history"},
    };
    // One stored string serves both groups. Each call picks out its own group's names and appends
    // the missing tabs in default order: "history,agents,cpu" moves cpu first among system tabs
    // and history, agents first among tools. Unknown names, wrong case, leading spaces and empty
    // pieces are skipped.
    for (const auto& c : cases) {
        EXPECT_EQ(names(orderedTabs(MainTabs::systemTabs, c.stored)), c.system) << c.stored;
        EXPECT_EQ(names(orderedTabs(MainTabs::toolTabs, c.stored)), c.tools) << c.stored;
    }
}

TEST(MainTab, storedTabFallsBackToOverview) {
    EXPECT_EQ(currentMainTab(std::nullopt), MainTab::overview);
    EXPECT_EQ(currentMainTab("plans"), MainTab::overview);
    EXPECT_EQ(currentMainTab("docker"), MainTab::docker);
}

TEST(MainTab, placeholderAndTitle) {
    EXPECT_EQ(filterPlaceholder(MainTab::docker), "Filter containers");
    EXPECT_EQ(filterPlaceholder(MainTab::apps), "Filter apps");
    // The shift gives 16 * 2^30 bytes, so the title counts memory in binary units.
    EXPECT_EQ(mainWindowTitle("AMD Ryzen 7 7840U", 16, 16ull << 30),
              "Havlorn — AMD Ryzen 7 7840U · 16 cores · 16 GB");
}
