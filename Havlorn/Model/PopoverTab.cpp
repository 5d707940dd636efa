/*
 * Describes the tabs through one constant table, indexed by the enum's numeric value, for raw
 * names, titles and symbols, and through switches for tints and badge dots. Parsing a raw name
 * compares it with toString of each tab, so both directions read the same table and cannot
 * disagree. No state changes after compile time.
 */
#include "Havlorn/Model/PopoverTab.h"

#include "Havlorn/Model/ChartTheme.h"

namespace havlorn {

namespace {

// The views point at string literals, so those handed out by the lookups stay valid for the whole
// run.
struct TabInfo {
    std::string_view raw;
    std::string_view title;
    std::string_view symbol;
};

// Rows must stand in the enum's order: plans has value 11 and so reads row 11, "AI plans".
// Swapping two rows still compiles but mislabels both tabs, and a missing row leaves empty texts
// at the end.
constexpr std::array<TabInfo, 14> tabInfo = {{
    {"overview", "Overview", "square.grid.2x2.fill"},
    {"cpu", "CPU", "cpu"},
    {"memory", "Memory", "memorychip"},
    {"disk", "Disk", "internaldrive"},
    {"network", "Network", "network"},
    {"gpu", "GPU", "cpu.fill"},
    {"sound", "Sound", "speaker.wave.2"},
    {"bluetooth", "Bluetooth", "dot.radiowaves.left.and.right"},
    {"leftBehind", "Left behind", "exclamationmark.triangle"},
    {"projects", "Projects", "folder"},
    {"agents", "Agents", "sparkles"},
    {"plans", "AI plans", "gauge.with.needle"},
    {"docker", "Docker", "shippingbox"},
    {"awake", "Keep awake", "moon.fill"},
}};

constexpr Rgba badgeOrange{232, 116, 61};
constexpr Rgba badgeGreen{47, 168, 58};

} // namespace

// The index is not checked, so the tab must be a real enumerator, not a number cast from outside.
std::string_view toString(PopoverTab tab) { return tabInfo[static_cast<std::size_t>(tab)].raw; }

std::optional<PopoverTab> popoverTabFromString(std::string_view raw) {
    for (auto tab : allPopoverTabs)
        if (toString(tab) == raw) return tab;
    return std::nullopt;
}

std::string_view title(PopoverTab tab) { return tabInfo[static_cast<std::size_t>(tab)].title; }
std::string_view symbol(PopoverTab tab) { return tabInfo[static_cast<std::size_t>(tab)].symbol; }

ColorRef tint(PopoverTab tab) {
    using ChartTheme::Role;
    switch (tab) {
    case PopoverTab::overview:
    case PopoverTab::sound:
    case PopoverTab::awake:
        return ColorRole::brand;
    case PopoverTab::cpu:
    case PopoverTab::bluetooth:
        return ChartTheme::color(Role::cpu);
    case PopoverTab::memory:
        return ChartTheme::color(Role::memory);
    case PopoverTab::disk:
        return ChartTheme::color(Role::disk);
    case PopoverTab::network:
        return ChartTheme::color(Role::network);
    case PopoverTab::gpu:
        return ChartTheme::color(Role::gpu);
    case PopoverTab::leftBehind:
        return ColorRole::leftBehind;
    case PopoverTab::projects:
        return Rgba{232, 96, 61};
    case PopoverTab::agents:
    case PopoverTab::plans:
        return ColorRole::agent;
    case PopoverTab::docker:
        return Rgba{31, 163, 91};
    }
    // Reached only by a value outside the enum. Without a default label in the switch, compilers
    // can warn when a new tab has no case.
    return ColorRole::brand;
}

std::optional<Rgba> badgeDot(PopoverTab tab, const TabCounts& counts) {
    const auto it = counts.find(tab);
    // A tab absent from the map is treated like one with nothing to report.
    if (it == counts.end()) return std::nullopt;
    switch (tab) {
    case PopoverTab::leftBehind:
        if (it->second > 0) return badgeOrange;
        break;
    case PopoverTab::plans:
        // Here the count acts as a flag: 1 shows the dot, while 0 or 2 shows none.
        if (it->second == 1) return badgeOrange;
        break;
    case PopoverTab::awake:
        if (it->second == 1) return badgeGreen;
        break;
    default:
        break;
    }
    return std::nullopt;
}

} // namespace havlorn
