// The user's list of metric status items ("menubar.items"): which metrics
// stand in the panel, in which order and in which style. Stored as the UTF-8
// JSON of one array of {"metric", "style", "on"} objects; any unreadable
// record makes the whole stored list unreadable. load() appends every metric
// the list lacks (off, number) and keeps a metric named twice as stored.
// Thread-safe: pure functions; load and save only touch the given defaults.
#pragma once

#include "Havlorn/Model/MainTab.h"

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace havlorn {

class UserDefaults;

struct MenuBarItemConfig {
    enum class Metric { cpu, memory, network, disk, gpu, sensors, battery, leftBehind, agents };
    enum class Style { number, graph, both };

    static constexpr std::array<Metric, 9> allMetrics = {Metric::cpu,     Metric::memory,     Metric::network,
                                                         Metric::disk,    Metric::gpu,        Metric::sensors,
                                                         Metric::battery, Metric::leftBehind, Metric::agents};
    static constexpr std::array<Style, 3> allStyles = {Style::number, Style::graph, Style::both};
    static constexpr std::string_view storedKey = "menubar.items";

    Metric metric = Metric::cpu;
    Style style = Style::number;
    bool on = false;

    bool operator==(const MenuBarItemConfig&) const = default;

    // The nine metrics in declaration order, number, off.
    static std::vector<MenuBarItemConfig> defaults();
    // The stored array; nullopt when anything in it is unreadable.
    static std::optional<std::vector<MenuBarItemConfig>> decode(std::string_view bytes);
    static std::string encode(const std::vector<MenuBarItemConfig>& list);
    // The stored bytes (none, or unreadable: an empty list) with every missing
    // metric appended in declaration order.
    static std::vector<MenuBarItemConfig> merged(const std::optional<std::string>& stored);
    static std::vector<MenuBarItemConfig> load(const UserDefaults& defaults);
    static void save(UserDefaults& defaults, const std::vector<MenuBarItemConfig>& list);
    // The records that get a status item: switched on, and of a metric
    // switched on twice only the record nearer the top (one item per metric).
    static std::vector<MenuBarItemConfig> shown(const std::vector<MenuBarItemConfig>& list);
};

using MenuBarMetric = MenuBarItemConfig::Metric;
using MenuBarStyle = MenuBarItemConfig::Style;

// Raw values: the case names. Building from text is exact and case-sensitive.
std::string_view toString(MenuBarMetric metric);
std::string_view toString(MenuBarStyle style);
std::optional<MenuBarMetric> metricFromString(std::string_view text);
std::optional<MenuBarStyle> styleFromString(std::string_view text);

// "CPU", "Memory", …, "Left behind", "Agents".
std::string_view title(MenuBarMetric metric);
// The symbol of the settings row and of the number style.
std::string_view symbolName(MenuBarMetric metric);
// The main-window tab a click opens: the tab of the metric's name.
MainTab tab(MenuBarMetric metric);
// "Number", "Graph", "Both".
std::string_view title(MenuBarStyle style);

} // namespace havlorn
