// Route names between the popover, URLs and the main window: the popover's
// tab names, the popover-only names that stand for a main-window tab, the
// main-window tabs a route may name, and the tab a havlorn:// URL asks for.
// Thread-safe: constant tables and pure functions.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace havlorn::PopoverRoutes {

inline constexpr std::array<std::string_view, 17> mainTabs = {
    "overview",  "cpu",        "memory",   "gpu",    "disk",    "network", "battery", "sensors", "sound",
    "bluetooth", "leftBehind", "projects", "agents", "storage", "apps",    "docker",  "history"};

inline constexpr std::string_view urlScheme = "havlorn";

// Exact match: "awake" and "plans" give "agents"; a main-window tab stays;
// anything else gives "overview".
std::string mainTab(std::string_view name);

// The main-window tab a URL opens, or nothing when the URL is not one the
// application knows: "havlorn://open", optionally with a query, compared
// exactly before any normalising ("HAVLORN:" is another scheme, "OPEN"
// another host; a path, port, user or fragment makes another URL). The first
// "tab" query item decides, and a missing or empty one, or a query that does
// not parse, means "overview".
std::optional<std::string> mainTabForURL(std::string_view url);

} // namespace havlorn::PopoverRoutes
