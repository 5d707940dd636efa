// Route names between the popover, URLs and the main window: the popover's
// tab names, the popover-only names that stand for a main-window tab, and
// the main-window tabs a route may name.
// Thread-safe: constant tables.
#pragma once

#include <array>
#include <string>
#include <string_view>

namespace havlorn::PopoverRoutes {

inline constexpr std::array<std::string_view, 17> mainTabs = {
    "overview",  "cpu",        "memory",   "gpu",    "disk",    "network", "battery", "sensors", "sound",
    "bluetooth", "leftBehind", "projects", "agents", "storage", "apps",    "docker",  "history"};

// Exact match: "awake" and "plans" give "agents"; a main-window tab stays;
// anything else gives "overview".
std::string mainTab(std::string_view name);

} // namespace havlorn::PopoverRoutes
