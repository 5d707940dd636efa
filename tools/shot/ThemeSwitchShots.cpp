/*
 * Makes each wanted window under the forced light theme and lets the shared shot helpers call back
 * into toDark before the picture is taken. The theme is one global instance, so it is set to light
 * again before every window and left dark at the end. The stored main window tab is saved first
 * and put back last.
 */
#include "tools/shot/ThemeSwitchShots.h"

#include "Havlorn/Kit/Theme.h"
#include "Havlorn/State/AppState.h"
#include "Havlorn/State/Preferences.h"
#include "Havlorn/Views/AppStatePopoverOps.h"
#include "Havlorn/Views/Main/MainWindow.h"
#include "Havlorn/Views/Settings/SettingsWindow.h"
#include "tools/shot/ShotSupport.h"

namespace havlorn {

namespace {

void toDark() {
    Theme::instance().force(Appearance::dark);
    shot::settle();
}

} // namespace

std::vector<std::pair<std::string, QImage>>
themeSwitchShots(AppState& state, const std::function<bool(const std::string&)>& want) {
    AppStatePopoverOps ops(state);
    // Empty when no tab was stored, in which case the key is removed at the end rather than set.
    const auto storedTab = state.preferences().string("mainWindowTab");
    std::vector<std::pair<std::string, QImage>> shots;
    // Each window is made and shown in the light theme; its setUp switches.
    const auto made = [&](const std::string& name, const std::function<QImage()>& grab) {
        // Checked before the theme is touched, so an unwanted picture costs no switch and no
        // window.
        if (!want(name)) return;
        // The previous picture left the theme dark.
        Theme::instance().force(Appearance::light);
        shot::settle();
        shots.emplace_back(name, grab());
    };
    for (const auto& [name, pane] : {std::pair{"live-settings-units", SettingsPane::units},
                                     std::pair{"live-settings-customize", SettingsPane::customize}})
        made(name,
             [&, pane = pane] { return shot::settingsPane(state, pane, [](SettingsWindow&) { toDark(); }); });
    for (const auto& [name, tab] :
         {std::pair{"live-main-apps", "apps"}, std::pair{"live-main-history", "history"}})
        made(name,
             [&, tab = tab] { return shot::mainWindow(state, ops, tab, [](MainWindow&) { toDark(); }); });
    made("live-popover-overview",
         [&] { return shot::popover(state, ops, PopoverTab::overview, [](QWidget&) { toDark(); }); });
    Theme::instance().force(Appearance::dark);
    if (storedTab)
        state.preferences().setString("mainWindowTab", *storedTab);
    else
        state.preferences().remove("mainWindowTab");
    return shots;
}

} // namespace havlorn
