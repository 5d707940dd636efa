// The popover's fourteen tabs in tab-bar order, with their raw values (also
// route names), titles, symbols and accent colours, and the badge rule of
// the tab bar.
// Thread-safe: constant tables.
#pragma once

#include "Havlorn/Model/ColorRole.h"

#include <array>
#include <map>
#include <optional>
#include <string_view>

namespace havlorn {

enum class PopoverTab {
    overview,
    cpu,
    memory,
    disk,
    network,
    gpu,
    sound,
    bluetooth,
    leftBehind,
    projects,
    agents,
    plans,
    docker,
    awake
};

inline constexpr std::array<PopoverTab, 14> allPopoverTabs = {
    PopoverTab::overview,   PopoverTab::cpu,      PopoverTab::memory, PopoverTab::disk,
    PopoverTab::network,    PopoverTab::gpu,      PopoverTab::sound,  PopoverTab::bluetooth,
    PopoverTab::leftBehind, PopoverTab::projects, PopoverTab::agents, PopoverTab::plans,
    PopoverTab::docker,     PopoverTab::awake};

std::string_view toString(PopoverTab tab);
// Exact raw values only ("Overview" or "" yield nothing).
std::optional<PopoverTab> popoverTabFromString(std::string_view raw);
std::string_view title(PopoverTab tab);
std::string_view symbol(PopoverTab tab);
// The selected tab's fill in the tab bar and its section's accent.
ColorRef tint(PopoverTab tab);

using TabCounts = std::map<PopoverTab, int>;

// The dot a tab shows: left behind for any count above 0, plans and awake
// for exactly 1; none elsewhere.
std::optional<Rgba> badgeDot(PopoverTab tab, const TabCounts& counts);

} // namespace havlorn
