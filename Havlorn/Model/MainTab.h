// The main window's eighteen pages: raw values (the names every route and
// "mainWindowTab" use), titles, symbols, the two groups of the tab strip,
// the pages the app inspector may stand beside, and the user's tab order
// from "customize.tabOrder". Also the window's title line.
// Thread-safe: constant tables and pure functions (orderedTabs without a
// string reads storedDefaults).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace havlorn {

enum class MainTab {
    overview,
    cpu,
    memory,
    gpu,
    neural,
    disk,
    network,
    battery,
    sensors,
    sound,
    bluetooth,
    leftBehind,
    projects,
    agents,
    storage,
    apps,
    docker,
    history
};

inline constexpr std::array<MainTab, 18> allMainTabs = {
    MainTab::overview,  MainTab::cpu,        MainTab::memory,   MainTab::gpu,     MainTab::neural,
    MainTab::disk,      MainTab::network,    MainTab::battery,  MainTab::sensors, MainTab::sound,
    MainTab::bluetooth, MainTab::leftBehind, MainTab::projects, MainTab::agents,  MainTab::storage,
    MainTab::apps,      MainTab::docker,     MainTab::history};

namespace MainTabs {
inline const std::vector<MainTab> systemTabs = {
    MainTab::overview, MainTab::cpu,     MainTab::memory,  MainTab::gpu,   MainTab::neural,   MainTab::disk,
    MainTab::network,  MainTab::battery, MainTab::sensors, MainTab::sound, MainTab::bluetooth};
inline const std::vector<MainTab> toolTabs = {MainTab::leftBehind, MainTab::projects, MainTab::agents,
                                              MainTab::storage,    MainTab::apps,     MainTab::docker,
                                              MainTab::history};
} // namespace MainTabs

std::string_view toString(MainTab tab);
// Exact raw values only: "Overview", " cpu" and "" give nothing.
std::optional<MainTab> mainTabFromString(std::string_view raw);
std::string_view title(MainTab tab);
std::string_view symbol(MainTab tab);
bool isSystemTab(MainTab tab);
// CPU, memory, disk, network, GPU and apps: the app inspector may show beside them.
bool isInspectorTab(MainTab tab);

// Storage and Apps lay out and scroll by themselves; every other page sits in
// the window's vertical scroll area.
bool pageScrolls(MainTab tab);

// The stored "mainWindowTab", overview when missing or naming no tab.
MainTab currentMainTab(const std::optional<std::string>& stored);

// `tabs` (one group) in the order of `storedOrder` ("cpu,overview"): the named
// members first in stored order, each once even when named again, then the
// rest in their given order. Unknown or other-group names are passed over.
std::vector<MainTab> orderedTabs(const std::vector<MainTab>& tabs, std::string_view storedOrder);

// "Filter containers" on the Docker page, "Filter apps" elsewhere.
std::string_view filterPlaceholder(MainTab tab);

// "Havlorn — <brand> · <n> cores · <memory>", memory in the memory style ("16 GB").
std::string mainWindowTitle(std::string_view cpuBrand, int logicalCores, std::uint64_t memoryBytes);

} // namespace havlorn
