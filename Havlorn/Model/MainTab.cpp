/*
 * Looks up each page's fixed texts in one table and answers grouping questions from the enum value
 * alone. Outside text enters through mainTabFromString, which currentMainTab and orderedTabs both
 * use: an unknown name becomes overview in the first and is passed over in the second. Nothing
 * here keeps state between calls.
 */
#include "Havlorn/Model/MainTab.h"

#include "HavlornLogic/widget-feed/ByteCountFormatter.h"

#include <algorithm>

namespace havlorn {

namespace {

struct Entry {
    std::string_view raw;
    std::string_view title;
    std::string_view symbol;
};

// Rows stand in the order of MainTab's cases, because entry() indexes by enum value. Two swapped
// rows would still compile and give each page the other's name and symbol.
constexpr std::array<Entry, 18> kEntries = {{
    {"overview", "Overview", "square.grid.2x2"},
    {"cpu", "CPU", "cpu"},
    {"memory", "Memory", "memorychip"},
    {"gpu", "GPU", "cpu.fill"},
    {"neural", "Neural", "brain"},
    {"disk", "Disk", "internaldrive"},
    {"network", "Network", "network"},
    {"battery", "Battery", "battery.75percent"},
    {"sensors", "Sensors", "thermometer.medium"},
    {"sound", "Sound", "speaker.wave.2"},
    {"bluetooth", "Bluetooth", "dot.radiowaves.left.and.right"},
    {"leftBehind", "Left behind", "exclamationmark.triangle"},
    {"projects", "Projects", "folder"},
    {"agents", "Agents", "sparkles"},
    {"storage", "Storage", "chart.pie"},
    {"apps", "Apps", "square.grid.3x3"},
    {"docker", "Docker", "shippingbox"},
    {"history", "History", "clock.arrow.circlepath"},
}};

const Entry& entry(MainTab tab) { return kEntries[static_cast<std::size_t>(tab)]; }

} // namespace

std::string_view toString(MainTab tab) { return entry(tab).raw; }
std::string_view title(MainTab tab) { return entry(tab).title; }
std::string_view symbol(MainTab tab) { return entry(tab).symbol; }

std::optional<MainTab> mainTabFromString(std::string_view raw) {
    for (const auto tab : allMainTabs)
        if (entry(tab).raw == raw) return tab;
    return std::nullopt;
}

// Rests on declaration order: system pages are declared before leftBehind, so a new one must go
// above it as well as into MainTabs::systemTabs.
bool isSystemTab(MainTab tab) { return tab < MainTab::leftBehind; }

bool isInspectorTab(MainTab tab) {
    switch (tab) {
    case MainTab::cpu:
    case MainTab::memory:
    case MainTab::disk:
    case MainTab::network:
    case MainTab::gpu:
    case MainTab::apps:
        return true;
    default:
        return false;
    }
}

bool pageScrolls(MainTab tab) { return tab != MainTab::storage && tab != MainTab::apps; }

MainTab currentMainTab(const std::optional<std::string>& stored) {
    return stored ? mainTabFromString(*stored).value_or(MainTab::overview) : MainTab::overview;
}

std::vector<MainTab> orderedTabs(const std::vector<MainTab>& tabs, std::string_view storedOrder) {
    std::vector<MainTab> front;
    std::size_t start = 0;
    // For "cpu,overview" the first pass takes "cpu" and sets start to 4; the second finds no
    // comma, takes the rest up to 12 and sets start to 13, which ends the loop. An empty string or
    // a trailing comma yields one empty piece, which names no tab.
    while (start <= storedOrder.size()) {
        const auto comma = storedOrder.find(',', start);
        const auto end = comma == std::string_view::npos ? storedOrder.size() : comma;
        const auto tab = mainTabFromString(storedOrder.substr(start, end - start));
        // A hand-edited string may repeat a name: its first place counts,
        // since the strip shows every tab once.
        if (tab && std::ranges::find(tabs, *tab) != tabs.end() &&
            std::ranges::find(front, *tab) == front.end())
            front.push_back(*tab);
        start = end + 1;
    }
    std::vector<MainTab> result = front;
    // Tabs the string did not name follow in their given order, so a page added after the order
    // was stored still appears.
    for (const auto tab : tabs)
        if (std::ranges::find(front, tab) == front.end()) result.push_back(tab);
    return result;
}

std::string_view filterPlaceholder(MainTab tab) {
    return tab == MainTab::docker ? "Filter containers" : "Filter apps";
}

std::string mainWindowTitle(std::string_view cpuBrand, int logicalCores, std::uint64_t memoryBytes) {
    std::string text = "Havlorn — ";
    text += cpuBrand;
    text += " · ";
    text += std::to_string(logicalCores);
    text += " cores · ";
    text += ByteCountFormatter::memoryString(memoryBytes);
    return text;
}

} // namespace havlorn
