/*
 * Draws the settings panes from a table of scenes over one AppState. For each scene the set-up
 * acts on the shown window, the pane is grabbed, and the put-back clears what the set-up stored in
 * the state. Sample protection rules and alert history are different: they go in before the first
 * scene and the originals return after the last, so the whole table shares them. Table order is
 * picture order, and a scene that stores something must clear it, or it would show up in those
 * that follow.
 */
#include "tools/shot/SettingsShots.h"

#include "Havlorn/State/AppState.h"
#include "Havlorn/Views/Settings/LaunchAgentsPane.h"
#include "Havlorn/Views/Settings/SettingsWindow.h"

#include "HavlornCore/vitals/SystemAlerts.h"
#include "tools/shot/HistoryShots.h"
#include "tools/shot/ShotSupport.h"

#include <QApplication>

#include <functional>
#include <memory>

namespace havlorn {

namespace {

using shot::settle;

// Made-up entries, so the list doesn't depend on the machine that draws it. They cover the odd
// cases too: notes.service has no program, and backup.timer has a file name with a suffix that its
// shown name lacks.
std::vector<LaunchAgentItem> sampleAgents() {
    using Kind = LaunchAgentItem::Kind;
    const std::string units = "/home/dev/.config/systemd/user/";
    const std::string autostart = "/home/dev/.config/autostart/";
    return {
        {units + "tunnel.service", "tunnel.service", "/opt/tunnel/bin/tunneld", false, true, false, false,
         Kind::unit},
        {units + "vite-watch.service", "vite-watch.service", "/home/dev/shop/node_modules/.bin/vite", true,
         false, true, false, Kind::unit},
        {units + "syncthing.service", "syncthing.service", "/usr/bin/syncthing", true, false, false, false,
         Kind::unit},
        {units + "notes.service", "notes.service", std::nullopt, false, false, false, false, Kind::unit},
        {units + "backup.timer.disabled-by-havlorn", "backup.timer", "/usr/bin/restic", false, false, false,
         true, Kind::unit},
        {autostart + "app.havlorn.Havlorn.desktop", "app.havlorn.Havlorn.desktop", "/usr/bin/Havlorn", false,
         false, false, false, Kind::autostart},
        {autostart + "chat.desktop", "chat.desktop", "/usr/bin/chat --minimized", false, false, false, false,
         Kind::autostart},
    };
}

} // namespace

std::vector<std::pair<std::string, QImage>> settingsShots(AppState& state) {
    // Copied, as is the history below: both originals are overwritten before the first scene and
    // are needed again at the end.
    const auto rules = state.rules();
    auto& alerts = state.monitor().alerts();
    const auto history = alerts.history;
    const auto now = state.time().now();
    // Written straight into the live monitor's alerts, oldest first. The times count back from the
    // state's clock (30 hours, 5 hours, 10 minutes), so their ages come out the same on each run.
    alerts.history = {
        {now - 3600.0 * 30, SystemAlerts::Kind::disk, "Free space is under 20 GB: 14.2 GB left."},
        {now - 3600.0 * 5, SystemAlerts::Kind::leftBehind, "3 processes left behind, 1.2 GB."},
        {now - 600.0, SystemAlerts::Kind::memory, "Memory has stayed above 90% for 3 readings."},
    };
    // Starts from the rules in force, so whatever isn't replaced below stays as the scenario has
    // it. The user's own rules and the disabled defaults are replaced, not added to.
    auto withRules = rules;
    withRules.userRules = {{ProtectedUserRule::Kind::commandGlob, "*postgres -D *"},
                           {ProtectedUserRule::Kind::port, "5432"},
                           {ProtectedUserRule::Kind::repoPath, "/home/dev/infra"},
                           // A whole command line: cut in its middle, Remove still in view.
                           {ProtectedUserRule::Kind::commandGlob,
                            "/home/dev/.cache/ms-playwright/chromium-1148/chrome-linux/chrome --headless "
                            "--remote-debugging-port=9222 --user-data-dir=/tmp/playwright-profile-*"}};
    withRules.disabledDefaults = {"podman"};
    state.setRules(withRules);

    struct Scene {
        std::string name;
        SettingsPane pane;
        // Runs once the window is there, so it can reach a pane or change the window itself.
        std::function<void(SettingsWindow&)> setUp;
        // Runs after the grab. Scenes that touch only the window, such as the one without a tray,
        // have nothing to clear in the state.
        std::function<void()> putBack;
    };
    const auto nothing = [](SettingsWindow&) {};
    const auto none = [] {};
    const std::vector<Scene> scenes = {
        {"settings-general", SettingsPane::general, nothing, none},
        {"settings-general-otherCopy", SettingsPane::general,
         [&](SettingsWindow&) {
             state.setLaunchAtLoginOther(
                 LoginItem::note({"/home/dev/src/havlorn/build/release/bin/Havlorn", true}));
         },
         [&] { state.setLaunchAtLoginOther(std::nullopt); }},
        {"settings-general-loginError", SettingsPane::general,
         [&](SettingsWindow&) {
             state.setLaunchAtLoginError(
                 "Couldn't change launch at login: Permission denied (~/.config/autostart is read-only)");
         },
         [&] { state.setLaunchAtLoginError(std::nullopt); }},
        {"settings-general-saveBanner", SettingsPane::general,
         [&](SettingsWindow&) { state.setSettingsSaveError("Not a directory"); },
         [&] { state.setSettingsSaveError(std::nullopt); }},
        {"settings-general-unreadableBanner", SettingsPane::general,
         [&](SettingsWindow&) { state.setSettingsUnreadable("it is not valid JSON"); },
         [&] { state.setSettingsUnreadable(std::nullopt); }},
        {"settings-menuBar", SettingsPane::menuBar, nothing, none},
        {"settings-menuBar-noTray", SettingsPane::menuBar,
         [](SettingsWindow& w) { w.setTrayState(TrayState::noTray); }, none},
        {"settings-customize", SettingsPane::customize, nothing, none},
        {"settings-units", SettingsPane::units, nothing, none},
        {"settings-protected", SettingsPane::protectedList, nothing, none},
        {"settings-protected-toast", SettingsPane::protectedList,
         [&](SettingsWindow& w) {
             // A toast shows only in the window the user is in.
             w.hide();
             // The attribute counts when a window is shown, so it is changed between hide and
             // show. The toast comes last, when the window is already the active one.
             w.setAttribute(Qt::WA_DontShowOnScreen, false);
             w.show();
             shot::activate(w);
             state.setToast(Toast{"Protected. Havlorn won't kill this one.", false});
         },
         [&] { state.setToast(std::nullopt); }},
        {"settings-history", SettingsPane::history, nothing, none},
        {"settings-history-entries", SettingsPane::history,
         [&](SettingsWindow& w) {
             // Filled here and not before the table, so the plain history picture above is drawn
             // without these entries.
             state.killLog().append(generatedKills(now, 14, 7));
             // The table reads the log each time it comes on screen.
             w.hide();
             w.show();
         },
         [&] { state.killLog().clear(); }},
        {"settings-launchAgents", SettingsPane::launchAgents,
         [](SettingsWindow& w) {
             // Puts the samples in place of what the pane listed by itself. If the cast fails, the
             // pane is drawn as it stands.
             if (auto* pane = dynamic_cast<LaunchAgentsPane*>(w.pane(SettingsPane::launchAgents)))
                 pane->showItems(sampleAgents());
         },
         none},
        {"settings-about", SettingsPane::about, nothing, none},
    };
    std::vector<std::pair<std::string, QImage>> shots;
    for (const auto& scene : scenes) {
        shots.emplace_back(scene.name, shot::settingsPane(state, scene.pane, scene.setUp));
        // Must wait until the image is taken, since clearing earlier would remove the banner or
        // toast being drawn.
        scene.putBack();
        // Delivers the changes of the put-back now, before the next scene's window is built.
        settle();
    }
    // Put back once, after the loop, because each scene draws over the same samples.
    alerts.history = history;
    state.setRules(rules);
    return shots;
}

} // namespace havlorn
