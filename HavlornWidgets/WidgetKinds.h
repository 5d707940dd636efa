// What the desktop-widgets program can show: the five figure kinds of the
// small tiles (WidgetKind) and the six widgets built on them (DesktopWidget:
// the five small ones and the overview), each with its name, description,
// size and the application tab its click opens. The tab is not the kind's name: the plan
// widget opens "plans", the freed one "history".
// Thread-safe: constant tables.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace havlorn {

enum class WidgetKind { leftBehind, agents, memory, plan, freed };

inline constexpr std::array<WidgetKind, 5> allWidgetKinds = {
    WidgetKind::leftBehind, WidgetKind::agents, WidgetKind::memory, WidgetKind::plan, WidgetKind::freed};

std::string_view rawValue(WidgetKind kind);
// nullopt for anything but the five raw values ("plans" is a tab, not a kind).
std::optional<WidgetKind> widgetKindFromRaw(std::string_view raw);

enum class DesktopWidget { leftBehind, agents, memory, plan, freed, overview };

struct DesktopWidgetInfo {
    DesktopWidget widget;
    std::string_view name;        // "plan": the kind's last component, used by --kind and the settings
    std::string_view displayName; // the right-click menu's text
    std::string_view description; // what it shows: the menu item's tip and --help
    std::string_view tab;         // what deepLink carries
    int width;
    int height;
    std::optional<WidgetKind> tile; // the figure a small widget shows; none for the overview

    std::string kind() const { return "app.havlorn.widget." + std::string(name); }
};

inline constexpr std::array<DesktopWidget, 6> allDesktopWidgets = {
    DesktopWidget::leftBehind, DesktopWidget::agents, DesktopWidget::memory,
    DesktopWidget::plan,       DesktopWidget::freed,  DesktopWidget::overview};

const DesktopWidgetInfo& info(DesktopWidget widget);
// By name ("memory") or full kind ("app.havlorn.widget.memory"); nullopt otherwise.
std::optional<DesktopWidget> desktopWidgetNamed(std::string_view name);

// "havlorn://open?tab=" followed by the tab, unchanged (tab names are plain ASCII words).
std::string deepLink(std::string_view tab);

} // namespace havlorn
