/*
 * Holds the table of desktop widgets and the lookups into it: by position for an enum value, by
 * search for a name. The figure kinds have their own texts in a switch, and widgetKindFromRaw
 * searches through that same switch, so a text is written down once for both directions.
 */
#include "HavlornWidgets/WidgetKinds.h"

namespace havlorn {

namespace {

// Has to match the text DesktopWidgetInfo::kind() puts in front of the name, or a full kind would
// no longer be found.
constexpr std::string_view kindPrefix = "app.havlorn.widget.";

// The rows stand in the order of the DesktopWidget enum, because info uses the enum value as the
// index. A row out of place would give one widget the name, size and tab of another.
constexpr std::array<DesktopWidgetInfo, 6> table = {{
    {DesktopWidget::leftBehind, "leftBehind", "Left behind",
     "Processes every AI agent left behind, and the memory they hold.", "leftBehind", 170, 170,
     WidgetKind::leftBehind},
    {DesktopWidget::agents, "agents", "Agents", "AI agent sessions running now.", "agents", 170, 170,
     WidgetKind::agents},
    {DesktopWidget::memory, "memory", "Memory", "How much of your computer's memory is in use.", "memory",
     170, 170, WidgetKind::memory},
    {DesktopWidget::plan, "plan", "AI plan", "How much of your Claude plan's 5 hour window is used.", "plans",
     170, 170, WidgetKind::plan},
    {DesktopWidget::freed, "freed", "Freed this week", "Memory Havlorn freed in the last 7 days.", "history",
     170, 170, WidgetKind::freed},
    {DesktopWidget::overview, "overview", "Havlorn",
     "Left behind, agents, memory and your AI plan at a glance.", "overview", 364, 170, std::nullopt},
}};

} // namespace

std::string_view rawValue(WidgetKind kind) {
    switch (kind) {
    case WidgetKind::leftBehind:
        return "leftBehind";
    case WidgetKind::agents:
        return "agents";
    case WidgetKind::memory:
        return "memory";
    case WidgetKind::plan:
        return "plan";
    case WidgetKind::freed:
        return "freed";
    }
    // Reached only with a value outside the five kinds.
    return {};
}

std::optional<WidgetKind> widgetKindFromRaw(std::string_view raw) {
    for (const auto kind : allWidgetKinds)
        if (rawValue(kind) == raw) return kind;
    return std::nullopt;
}

const DesktopWidgetInfo& info(DesktopWidget widget) { return table[static_cast<std::size_t>(widget)]; }

std::optional<DesktopWidget> desktopWidgetNamed(std::string_view name) {
    if (name.starts_with(kindPrefix)) name.remove_prefix(kindPrefix.size());
    for (const auto& entry : table)
        if (entry.name == name) return entry.widget;
    return std::nullopt;
}

std::string deepLink(std::string_view tab) { return "havlorn://open?tab=" + std::string(tab); }

} // namespace havlorn
