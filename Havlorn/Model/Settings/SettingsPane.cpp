/*
 * Maps each settings pane to its raw name, title, symbol and subtitle through one constant table,
 * and resolves raw names back to panes. The accessors index the table by enum value, while the
 * reverse lookup walks allSettingsPanes and compares raw names. applyRequestedTab builds on that
 * lookup to turn a pending request into the selection.
 */
#include "Havlorn/Model/Settings/SettingsPane.h"

namespace havlorn {

namespace {

// The views point at string literals, so what the accessors return stays valid for the whole run.
struct Row {
    std::string_view raw, title, symbol, subtitle;
};

// Indexed by the enum; keep the order of allSettingsPanes.
constexpr std::array<Row, 13> rows = {{
    {"general", "General", "gearshape", "How Havlorn starts and how often it checks."},
    {"menuBar", "Panel", "menubar.rectangle", "Pick which readings sit in the panel, and how."},
    {"customize", "Customize", "paintbrush", "Colours, numbers, density and tab order."},
    {"units", "Units", "ruler", "How temperatures and speeds are shown."},
    {"reaper", "Reaper", "sparkles",
     "Clean up what any AI agent leaves behind, on its own. Protected processes are never touched."},
    {"alerts", "Alerts", "bell.badge",
     "Know when any AI agent is done or waiting on you, and when an app hogs your computer."},
    {"keepAwake", "Keep Awake", "moon.zzz",
     "Keep your computer awake while any AI agent works, with battery and heat limits."},
    {"protected", "Protected", "lock", "Havlorn never stops these."},
    {"disk", "Disk", "internaldrive", "What the disk scan looks at and what it keeps."},
    {"history", "History", "clock.arrow.circlepath", "Everything Havlorn stopped, and why."},
    {"integrations", "Integrations", "powerplug",
     "The havlorn command, the MCP server for your assistant and agent hooks."},
    {"launchAgents", "Startup Items", "power",
     "Your own systemd user units and autostart entries. Havlorn only changes them when you ask."},
    {"about", "About", "info.circle", "Version, privacy and acknowledgements."},
}};

// The index is unchecked, so a new pane needs its row at the matching position and a larger array
// size. One row too few would still compile and leave the last pane with empty texts.
const Row& row(SettingsPane pane) { return rows[static_cast<std::size_t>(pane)]; }

} // namespace

std::string_view toString(SettingsPane pane) { return row(pane).raw; }
std::string_view title(SettingsPane pane) { return row(pane).title; }
std::string_view subtitle(SettingsPane pane) { return row(pane).subtitle; }
std::string_view symbol(SettingsPane pane) { return row(pane).symbol; }

std::optional<SettingsPane> settingsPaneFromString(std::string_view raw) {
    // "protected" finds protectedList, but "protectedList" and "Protected" find nothing, since
    // only the raw column is compared.
    for (const auto pane : allSettingsPanes)
        if (row(pane).raw == raw) return pane;
    return std::nullopt;
}

bool applyRequestedTab(std::optional<std::string>& request, std::optional<SettingsPane>& selection) {
    if (!request) return false;
    const auto pane = settingsPaneFromString(*request);
    // Leaves before request is touched, which keeps an unknown name pending.
    if (!pane) return false;
    selection = *pane;
    request.reset();
    return true;
}

} // namespace havlorn
