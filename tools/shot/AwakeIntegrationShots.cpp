/*
 * Poses the Keep awake and Integrations panes and the popover's Keep awake tab, and grabs each as
 * an image. Every picture gets a fresh window or popover, which is shown and left to settle before
 * the wanted state is written over whatever it read for itself. The power reading, the keep-awake
 * status and the rules are saved at the start and put back after the popover pictures. The
 * integration pictures then add one thing at a time: the tool, its folder on PATH, the MCP switch,
 * a pending request and logged calls.
 */
#include "tools/shot/AwakeIntegrationShots.h"

#include "Havlorn/State/AppState.h"
#include "Havlorn/Views/AppStatePopoverOps.h"
#include "Havlorn/Views/Settings/IntegrationsPane.h"
#include "Havlorn/Views/Settings/SettingsWindow.h"
#include "HavlornLogic/mcp/MCPRequestLog.h"
#include "tools/shot/ShotSupport.h"

#include <QApplication>
#include <QPushButton>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>

namespace havlorn {

namespace {

using shot::settle;

// Shows one pane in a window of its own and lets `setUp` change the state or press a button before
// the grab. It settles twice: once so that what the pane does on being shown is over, and once so
// that the changes made by `setUp` are drawn.
QImage settingsImage(AppState& state, SettingsPane pane, const std::function<void(SettingsWindow&)>& setUp) {
    auto window = std::make_unique<SettingsWindow>(state, SettingsContext{});
    // The unique_ptr owns the window, so Qt must not delete it as well when it closes.
    window->setAttribute(Qt::WA_DeleteOnClose, false);
    window->setAttribute(Qt::WA_DontShowOnScreen);
    // Tall enough that the lid-closed rows, where the states differ, are in the picture.
    window->resize(SettingsWindow::defaultWidth,
                   pane == SettingsPane::keepAwake ? 1240 : SettingsWindow::defaultHeight + 160);
    window->select(pane);
    window->show();
    settle();
    setUp(*window);
    settle();
    QImage image = window->grab().toImage();
    window->hide();
    return image;
}

// Here `setUp` changes only the shared state and has no use for the widget it is handed, so the
// argument is dropped.
QImage popoverImage(AppState& state, const std::function<void()>& setUp) {
    AppStatePopoverOps ops(state);
    return shot::popover(state, ops, PopoverTab::awake, [&](QWidget&) { setUp(); });
}

} // namespace

std::vector<std::pair<std::string, QImage>> awakeIntegrationShots(AppState& state) {
    std::vector<std::pair<std::string, QImage>> shots;
    const auto now = state.time().now();
    // These are copies, as `auto` drops a reference, so the changes below cannot reach the saved
    // values.
    const auto status = state.keepAwakeStatus();
    const auto power = state.power();
    const auto rules = state.settings().keepAwake;
    // Set again after each pane's first refresh, which works keep-awake out anew.
    const auto holding = [&state, now] {
        // The start time is 1500 seconds back, so the pane shows keep-awake as holding for 25
        // minutes.
        state.setPower(PowerState{true, 64, false});
        state.setKeepAwakeStatus(KeepAwakeStatus::holding({"Claude Code", "Codex"}));
        state.setKeepAwakeSince(now - 1500);
    };
    // Switched on for the pictures only; the saved rules put the user's choice back later.
    state.updateKeepAwakeRules([](KeepAwakeRules& r) { r.enabled = true; });

    // The pane re-reads the helper when shown: each state is set after that.
    const auto helper = [&](HelperInstallState install, bool frozen, bool sleepDisabled, bool lidOn) {
        // Returns the step that poses one helper state. The four values are captured by copy,
        // since they are parameters and are gone by the time the window calls it. `holding` comes
        // last, because changing the rule and the helper fields can make the state work out its
        // status again.
        return [&state, &holding, install, frozen, sleepDisabled, lidOn](SettingsWindow&) {
            state.updateKeepAwakeRules([lidOn](KeepAwakeRules& r) { r.lidClosedOnBattery = lidOn; });
            // The reads the rule change starts land first, so they cannot undo the states below.
            settle(&state);
            state.setHelperInstall(install);
            state.setLidFrozen(frozen);
            state.setSleepDisabled(sleepDisabled);
            settle();
            holding();
        };
    };
    shots.emplace_back("settings-keepAwake",
                       settingsImage(state, SettingsPane::keepAwake,
                                     helper(HelperInstallState::notInstalled, false, false, false)));
    // The rule is on and the helper is not installed, with the lid state frozen: this is the wait
    // for the password.
    shots.emplace_back("settings-keepAwake-waiting",
                       settingsImage(state, SettingsPane::keepAwake,
                                     helper(HelperInstallState::notInstalled, true, false, true)));
    shots.emplace_back(
        "settings-keepAwake-ready",
        settingsImage(state, SettingsPane::keepAwake, helper(HelperInstallState::ready, false, true, true)));
    shots.emplace_back("settings-keepAwake-unavailable",
                       settingsImage(state, SettingsPane::keepAwake,
                                     helper(HelperInstallState::unavailable, false, false, false)));
    // Ends the helper states, so the lid rule and the frozen flag do not carry over into the
    // popover pictures.
    state.setLidFrozen(false);
    state.setSleepDisabled(false);
    state.setHelperInstall(HelperInstallState::notInstalled);
    state.updateKeepAwakeRules([](KeepAwakeRules& r) { r.lidClosedOnBattery = false; });

    // The reading and the status are set separately, and neither is worked out from the other
    // here, so the caller has to pass a pair that fits together.
    const auto popover = [&](PowerState reading, KeepAwakeStatus shown) {
        return popoverImage(state, [&state, now, reading, shown] {
            state.setHelperInstall(HelperInstallState::notInstalled);
            state.setPower(reading);
            state.setKeepAwakeStatus(shown);
            state.setKeepAwakeSince(now - 1500);
        });
    };
    shots.emplace_back("popover-awake", popover(PowerState{true, 64, false},
                                                KeepAwakeStatus::holding({"Claude Code", "Codex"})));
    // The charge of 18 stands in both the reading and the status and has to be the same in each.
    // The floor comes from the saved rules, so the sentence shows the one really in force.
    shots.emplace_back(
        "popover-awake-batteryFloor",
        popover(PowerState{true, 18, false}, KeepAwakeStatus::releasedBattery(18, rules.batteryFloor)));
    shots.emplace_back("popover-awake-noBattery", popover(PowerState::desktop(), KeepAwakeStatus::waiting()));
    shots.emplace_back(
        "popover-awake-failed",
        popover(PowerState::desktop(),
                KeepAwakeStatus::failed({"Claude Code"}, "Inhibit: The name org.freedesktop.login1 "
                                                         "was not provided by any .service files")));
    state.setKeepAwakeStatus(status);
    state.setPower(power);
    state.updateKeepAwakeRules([&rules](KeepAwakeRules& r) { r = rules; });

    // Integrations: first with no tool beside the program.
    const auto nothing = [](SettingsWindow&) {};
    shots.emplace_back("settings-integrations", settingsImage(state, SettingsPane::integrations, nothing));
    // Lives until the function returns, so the tool is there for all the pictures that follow;
    // `tool` refers to a path this object holds.
    const shot::ToolBeside beside(state);
    const std::filesystem::path& tool = beside.path();
    const char* oldPath = std::getenv("PATH");
    // Copied before PATH is changed, because the pointer from getenv may not stay valid after
    // setenv.
    const std::string saved = oldPath ? oldPath : "";
    ::setenv("PATH", (tool.parent_path().string() + ":" + saved).c_str(), 1);
    shots.emplace_back("settings-integrations-onPath",
                       settingsImage(state, SettingsPane::integrations, [](SettingsWindow& w) {
                           w.pane(SettingsPane::integrations)->appear();
                       }));
    ::setenv("PATH", saved.c_str(), 1);
    // The switch stays on for the remaining pictures and is put back just before the return.
    const bool mcpWas = state.settings().mcp.enabled;
    state.setMCPEnabled(true);
    shots.emplace_back("settings-integrations-copied",
                       settingsImage(state, SettingsPane::integrations, [](SettingsWindow& w) {
                           // Presses the real button, so the pane gets into this state by its own
                           // code. If the pane is of another type, the cast gives null and nothing
                           // is pressed.
                           if (auto* pane =
                                   dynamic_cast<IntegrationsPane*>(w.pane(SettingsPane::integrations)))
                               pane->mcp()->clientButton(MCPClient::cursor)->click();
                       }));
    // The same pid is used in the logged calls below, so the pictures tell one story.
    MCPPrompt prompt;
    prompt.request.kind = "pid";
    prompt.request.pid = 48213;
    prompt.title = "node (pid 48213)";
    state.setMcpPrompt(prompt);
    shots.emplace_back("settings-integrations-request",
                       settingsImage(state, SettingsPane::integrations, nothing));
    // Taken away again, so the picture of the calls shows no request.
    state.setMcpPrompt(std::nullopt);
    // Calls in the log: the block reads them, and gets them once more
    // directly so the picture never waits on the read.
    const Timestamp at = state.time().now();
    // Five minutes, two minutes and 30 seconds before `at`, oldest first, as a log grows. The
    // block is given the same `at`, so the ages it shows do not depend on how long the drawing
    // took.
    const std::vector<MCPLogEntry> calls = {
        {at - 300, "status", "overview", "3 left behind"},
        {at - 120, "ports", "port 5173", "vite (pid 48213)"},
        {at - 30, "request_quit", "pid 48213", "confirmed in the app"},
    };
    const MCPRequestLog log(state.paths().appSupport);
    for (const auto& call : calls)
        log.append(call);
    shots.emplace_back("settings-integrations-calls",
                       settingsImage(state, SettingsPane::integrations, [&calls, at](SettingsWindow& w) {
                           if (auto* pane =
                                   dynamic_cast<IntegrationsPane*>(w.pane(SettingsPane::integrations)))
                               pane->mcp()->apply(IntegrationsModel::toolsBlock(calls, at));
                       }));
    std::error_code ignored;
    // Deletes the whole log file and not just these three calls, so the state's support folder
    // must be one that belongs to the pictures. The error code keeps a missing file from throwing.
    std::filesystem::remove(log.url(), ignored);
    state.setMCPEnabled(mcpWas);
    return shots;
}

} // namespace havlorn
