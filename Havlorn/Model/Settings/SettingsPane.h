// The settings window's thirteen panes in sidebar order, their raw values
// (the names the rest of the application asks for a pane by), texts and
// symbols, and how a pending request turns into the selection.
// Thread-safe: constant tables and pure functions.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace havlorn {

enum class SettingsPane {
    general,
    menuBar,
    customize,
    units,
    reaper,
    alerts,
    keepAwake,
    protectedList,
    disk,
    history,
    integrations,
    launchAgents,
    about
};

inline constexpr std::array<SettingsPane, 13> allSettingsPanes = {
    SettingsPane::general, SettingsPane::menuBar, SettingsPane::customize,    SettingsPane::units,
    SettingsPane::reaper,  SettingsPane::alerts,  SettingsPane::keepAwake,    SettingsPane::protectedList,
    SettingsPane::disk,    SettingsPane::history, SettingsPane::integrations, SettingsPane::launchAgents,
    SettingsPane::about};

std::string_view toString(SettingsPane pane);
// Exact, case-sensitive raw values only.
std::optional<SettingsPane> settingsPaneFromString(std::string_view raw);
std::string_view title(SettingsPane pane);
std::string_view subtitle(SettingsPane pane);
std::string_view symbol(SettingsPane pane);

// A valid pending request becomes the selection and is cleared (true); a
// missing or unknown one changes neither (false), so it waits for a later one.
bool applyRequestedTab(std::optional<std::string>& request, std::optional<SettingsPane>& selection);

} // namespace havlorn
