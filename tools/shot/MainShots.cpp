/*
 * Pictures the main window in a list of scenes that all run over one shared state. For each scene
 * the tab is stored, the state is set up, a new window is made and grabbed, and the change is
 * undone once that window is gone. The order matters because a change left behind would show in
 * the scenes that follow. The tab preference found at the start is restored at the end.
 */
#include "tools/shot/MainShots.h"

#include "Havlorn/Kit/FileChooser.h"
#include "Havlorn/State/AppState.h"
#include "Havlorn/State/Preferences.h"
#include "Havlorn/Views/AppStatePopoverOps.h"
#include "Havlorn/Views/Main/MainWindow.h"
#include "tools/shot/ShotScenario.h"
#include "tools/shot/ShotSupport.h"

#include <functional>

namespace havlorn {

namespace {

using shot::settle;

// One picture: the tab to store, how the window is shown, and a pair of steps where putBack undoes
// what setUp did. Both are called without a check, so neither may be empty.
struct Scene {
    std::string name;
    std::string tab;
    bool noTray = false;
    bool active = false;
    std::function<void()> setUp;
    std::function<void()> putBack;
};

QImage grabWindow(AppState& state, PopoverOps& ops, FileChooser& files, const Scene& scene) {
    MainWindow window(state, ops, files);
    window.setNoTray(scene.noTray);
    window.resize(MainWindow::defaultSize);
    window.show();
    if (scene.active) shot::activate(window);
    settle();
    window.resize(MainWindow::defaultSize);
    settle();
    QImage image = window.grab().toImage();
    window.hide();
    return image;
}

} // namespace

std::vector<std::pair<std::string, QImage>> mainShots(AppState& state, const ShotScenario& scenario) {
    AppStatePopoverOps ops(state);
    GivenFileChooser files(std::nullopt);
    auto& prefs = state.preferences();
    const auto storedTab = prefs.string("mainWindowTab");
    const auto& ghosts = scenario.ghosts;
    // Stands in for a step with nothing to do, since calling an empty std::function throws.
    const auto nothing = [] {};

    std::vector<Scene> scenes = {
        {"main-leftBehind", "leftBehind", false, false, nothing, nothing},
        {"main-leftBehind-toast", "leftBehind", false, true,
         [&] {
             state.setToast(shot::stopToast(ghosts, false));
         },
         [&] { state.setToast(std::nullopt); }},
        {"main-leftBehind-rulesBanner", "leftBehind", false, false, [&] { state.setRulesUnreadable(true); },
         [&] { state.setRulesUnreadable(false); }},
        {"main-leftBehind-settingsBanner", "leftBehind", false, false,
         [&] { state.setSettingsUnreadable("it is not valid JSON"); },
         [&] { state.setSettingsUnreadable(std::nullopt); }},
        {"main-leftBehind-filesBanner", "leftBehind", false, false,
         [&] { state.setFilesUnwritable(shot::filesUnwritable); },
         [&] { state.setFilesUnwritable(std::nullopt); }},
        {"main-notray", "overview", true, false,
         [&] {
             state.updateSettings([](HavlornSettings& s) { s.onboardingDone = false; });
             // Without ghosts there is no plan to ask about, so this scene then shows no prompt.
             if (!ghosts.empty()) state.setKillAllPlan(KillAllPlan{ghosts, {}});
         },
         [&] {
             state.setKillAllPlan(std::nullopt);
             // Returns to the scenario's own value rather than to true, as a scenario may not be
             // onboarded.
             state.updateSettings([&](HavlornSettings& s) { s.onboardingDone = scenario.onboarded; });
         }},
        {"main-empty-page", "cpu", false, false, nothing, nothing},
        // The last tab selected: the strip scrolled to its end, the back arrow shown.
        {"main-strip-end", "history", false, false, nothing, nothing},
    };
    // Goes in at index 1, right after the plain page, which makes nine scenes instead of eight. A
    // plan needs ghosts, so the scene is missing without them.
    if (!ghosts.empty())
        scenes.insert(scenes.begin() + 1, {"main-leftBehind-killAll", "leftBehind", false, false,
                                           [&] {
                                               state.setKillAllPlan(KillAllPlan{ghosts, {}});
                                           },
                                           [&] { state.setKillAllPlan(std::nullopt); }});

    std::vector<std::pair<std::string, QImage>> shots;
    for (const auto& scene : scenes) {
        prefs.setString("mainWindowTab", scene.tab);
        scene.setUp();
        settle();
        shots.emplace_back(scene.name, grabWindow(state, ops, files, scene));
        scene.putBack();
        settle();
    }
    // A preference that was unset is removed again, so that it does not end up holding the last
    // scene's tab.
    if (storedTab)
        prefs.setString("mainWindowTab", *storedTab);
    else
        prefs.remove("mainWindowTab");
    return shots;
}

} // namespace havlorn
