/*
 * Pictures each main tab at the window's default and minimum sizes, with and without a selected
 * app, and on request again after a change of theme while the window is open. Names are worked out
 * first and checked against `want`, so a run that needs none of them builds no state. Otherwise
 * one state over a temporary folder serves all the pictures, and the selected app is set anew for
 * each.
 */
#include "tools/shot/MainSizeShots.h"

#include "Havlorn/Fakes/FakeAppServices.h"
#include "Havlorn/Kit/Theme.h"
#include "Havlorn/Model/MainTab.h"
#include "Havlorn/State/AppState.h"
#include "Havlorn/Views/AppStatePopoverOps.h"
#include "Havlorn/Views/Main/MainWindow.h"
#include "tools/shot/ShotScenario.h"
#include "tools/shot/ShotSupport.h"
#include "tools/shot/VitalsShots.h"

#include <QTemporaryDir>

#include <stdexcept>

namespace havlorn {

std::vector<std::pair<std::string, QImage>>
mainSizeShots(const ShotScenario& scenario, const std::function<bool(const std::string&)>& want, bool live) {
    std::vector<std::pair<std::string, QImage>> shots;
    const auto sizeName = [](QSize size) {
        return std::to_string(size.width()) + "x" + std::to_string(size.height());
    };
    const std::vector<QSize> sizes = {MainWindow::defaultSize, MainWindow::designMinimum};
    // A tab called cpu at 800 by 600 with an app selected gives main-cpu-800x600-inspector. The
    // check below and the loop that grabs both use this, so the names cannot drift apart.
    const auto nameOf = [&](MainTab tab, QSize size, bool inspector) {
        return "main-" + std::string(toString(tab)) + "-" + sizeName(size) + (inspector ? "-inspector" : "");
    };
    bool wanted = false;
    for (const MainTab tab : allMainTabs)
        for (const QSize size : sizes)
            for (const bool inspector : {false, true})
                wanted = wanted || want(nameOf(tab, size, inspector)) ||
                         (live && want(nameOf(tab, size, inspector) + "-live"));
    if (!wanted) return shots;

    QTemporaryDir root;
    if (!root.isValid()) throw std::runtime_error("no temporary folder for the state");
    // The rules are put in the folder before the services and the state are made over it.
    shot::placeLeftoverRules(root.path().toStdString());
    FakeAppServices services(root.path().toStdString(), ShotScenario::clock());
    auto state = vitalsState(services, scenario, vitalsBlock(scenario));
    AppStatePopoverOps ops(*state);
    const auto& apps = state->monitor().usage().apps;

    for (const MainTab tab : allMainTabs) {
        for (const QSize size : sizes) {
            for (const bool inspector : {false, true}) {
                // Skips tabs that have no inspector, and also guards front() below against an
                // empty app list.
                if (inspector && (!isInspectorTab(tab) || apps.empty())) continue;
                const std::string name = nameOf(tab, size, inspector);
                // Set in both cases, so that a plain picture does not keep the app selected for
                // the one before it.
                state->setSelectedAppName(inspector ? std::optional(apps.front().name) : std::nullopt);
                if (want(name))
                    shots.emplace_back(name,
                                       shot::mainWindow(*state, ops, std::string(toString(tab)), {}, size));
                if (!live || !want(name + "-live")) continue;
                const Appearance theme = Theme::instance().appearance();
                // The window is made in the light theme and the callback then forces the earlier
                // one, so the picture shows a window that changed theme while open. The callback
                // also leaves the theme as it was for the next picture. If the theme was light
                // already, nothing changes.
                Theme::instance().force(Appearance::light);
                shot::settle();
                shots.emplace_back(name + "-live", shot::mainWindow(
                                                       *state, ops, std::string(toString(tab)),
                                                       [theme](MainWindow&) {
                                                           Theme::instance().force(theme);
                                                           shot::settle();
                                                       },
                                                       size));
            }
        }
    }
    state->setSelectedAppName(std::nullopt);
    state->shutdown();
    return shots;
}

} // namespace havlorn
