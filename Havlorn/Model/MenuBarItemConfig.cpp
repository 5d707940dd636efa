/*
 * Turns the list of metric items into stored JSON and back, and completes it on the way in. load()
 * hands the stored bytes to merged(), which decodes them and appends the metrics they lack; save()
 * encodes the list as given. shown() then picks the records that become status items. The texts
 * and tab of a metric come from one table, which the conversion from text searches too.
 */
#include "Havlorn/Model/MenuBarItemConfig.h"

#include "HavlornCore/settings/PinStore.h"
#include "HavlornLogic/foundation/Json.h"

#include <algorithm>

namespace havlorn {

namespace {

struct MetricRow {
    MenuBarMetric metric;
    std::string_view raw;
    std::string_view title;
    std::string_view symbol;
    MainTab tab;
};

// Rows must follow the order of Metric's cases, since row() uses the enum value as the index. That
// order differs from MainTab's, so each row names its tab instead of casting.
constexpr std::array<MetricRow, 9> metricRows = {{
    {MenuBarMetric::cpu, "cpu", "CPU", "cpu", MainTab::cpu},
    {MenuBarMetric::memory, "memory", "Memory", "memorychip", MainTab::memory},
    {MenuBarMetric::network, "network", "Network", "network", MainTab::network},
    {MenuBarMetric::disk, "disk", "Disk", "internaldrive", MainTab::disk},
    {MenuBarMetric::gpu, "gpu", "GPU", "cpu.fill", MainTab::gpu},
    {MenuBarMetric::sensors, "sensors", "Sensors", "thermometer.medium", MainTab::sensors},
    {MenuBarMetric::battery, "battery", "Battery", "battery.75percent", MainTab::battery},
    {MenuBarMetric::leftBehind, "leftBehind", "Left behind", "exclamationmark.triangle", MainTab::leftBehind},
    {MenuBarMetric::agents, "agents", "Agents", "sparkles", MainTab::agents},
}};

const MetricRow& row(MenuBarMetric metric) { return metricRows[static_cast<std::size_t>(metric)]; }

} // namespace

std::string_view toString(MenuBarMetric metric) { return row(metric).raw; }
std::string_view title(MenuBarMetric metric) { return row(metric).title; }
std::string_view symbolName(MenuBarMetric metric) { return row(metric).symbol; }
MainTab tab(MenuBarMetric metric) { return row(metric).tab; }

std::optional<MenuBarMetric> metricFromString(std::string_view text) {
    for (const auto& r : metricRows)
        if (r.raw == text) return r.metric;
    return std::nullopt;
}

std::string_view toString(MenuBarStyle style) {
    switch (style) {
    case MenuBarStyle::number:
        return "number";
    case MenuBarStyle::graph:
        return "graph";
    case MenuBarStyle::both:
        return "both";
    }
    // Reached only by a value outside the three cases; number is also the default style of a
    // record.
    return "number";
}

std::string_view title(MenuBarStyle style) {
    switch (style) {
    case MenuBarStyle::number:
        return "Number";
    case MenuBarStyle::graph:
        return "Graph";
    case MenuBarStyle::both:
        return "Both";
    }
    return "Number";
}

std::optional<MenuBarStyle> styleFromString(std::string_view text) {
    // Compares against toString's own output, so reading accepts exactly the words that encode()
    // writes.
    for (const auto style : MenuBarItemConfig::allStyles)
        if (toString(style) == text) return style;
    return std::nullopt;
}

// With nothing stored, merged() starts from an empty list and appends all the metrics, so the
// defaults and the fill-in rule cannot drift apart.
std::vector<MenuBarItemConfig> MenuBarItemConfig::defaults() { return merged(std::nullopt); }

std::optional<std::vector<MenuBarItemConfig>> MenuBarItemConfig::decode(std::string_view bytes) {
    const auto document = json::parse(bytes);
    if (!document || !document->is_array()) return std::nullopt;
    std::vector<MenuBarItemConfig> list;
    // An exception while a record is read ends in nullopt, so the caller gets the whole list or
    // none of it, never the part read so far.
    try {
        for (const auto& element : *document) {
            const json::ObjectReader reader(element);
            const auto metric = metricFromString(reader.required<std::string>("metric"));
            const auto style = styleFromString(reader.required<std::string>("style"));
            const bool on = reader.required<bool>("on");
            // An unknown metric or style word does not throw but comes back empty, so it needs its
            // own check. One such record makes merged() fall back to the defaults.
            if (!metric || !style) return std::nullopt;
            list.push_back({*metric, *style, on});
        }
    } catch (const std::exception&) {
        return std::nullopt;
    }
    return list;
}

// Metrics and styles are stored as words, not enum numbers, so reordering the cases leaves stored
// lists readable. Renaming a word would make them unreadable.
std::string MenuBarItemConfig::encode(const std::vector<MenuBarItemConfig>& list) {
    Json array = Json::array();
    for (const auto& record : list) {
        Json object = Json::object();
        object["metric"] = std::string(toString(record.metric));
        object["style"] = std::string(toString(record.style));
        object["on"] = record.on;
        array.push_back(std::move(object));
    }
    return json::write(array, JsonStyle::CompactFieldOrder, false);
}

std::vector<MenuBarItemConfig> MenuBarItemConfig::merged(const std::optional<std::string>& stored) {
    std::vector<MenuBarItemConfig> list;
    if (stored) list = decode(*stored).value_or(std::vector<MenuBarItemConfig>{});
    // Stored records keep their place and repeats stay: a list with cpu twice gains the eight
    // other metrics and ends with ten records.
    for (const auto metric : allMetrics) {
        const bool named =
            std::any_of(list.begin(), list.end(), [&](const auto& r) { return r.metric == metric; });
        if (!named) list.push_back({metric, Style::number, false});
    }
    return list;
}

// Only reads: metrics appended by merged() reach the defaults when the caller next saves the list.
std::vector<MenuBarItemConfig> MenuBarItemConfig::load(const UserDefaults& defaults) {
    return merged(defaults.dataValue(storedKey));
}

void MenuBarItemConfig::save(UserDefaults& defaults, const std::vector<MenuBarItemConfig>& list) {
    defaults.setData(storedKey, encode(list));
}

std::vector<MenuBarItemConfig> MenuBarItemConfig::shown(const std::vector<MenuBarItemConfig>& list) {
    std::vector<MenuBarItemConfig> out;
    std::array<bool, allMetrics.size()> seen{};
    for (const auto& record : list) {
        auto& taken = seen[static_cast<std::size_t>(record.metric)];
        // Only a switched-on record claims its metric. For cpu off, cpu on as number, cpu on as
        // graph, the second is shown: the first claims nothing and the third comes too late.
        if (!record.on || taken) continue;
        taken = true;
        out.push_back(record);
    }
    return out;
}

} // namespace havlorn
