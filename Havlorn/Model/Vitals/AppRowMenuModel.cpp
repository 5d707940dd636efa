/*
 * Builds the whole menu by value from the flags in the input: the alert submenu first, then the
 * top level, which takes it over by move. An entry carries an action and perhaps a limit, and
 * nothing is run here.
 */
#include "Havlorn/Model/Vitals/AppRowMenuModel.h"
#include "HavlornLogic/foundation/Text.h"

namespace havlorn::AppRowMenuModel {

std::vector<AppRowMenuItem> items(const AppRowMenuInput& in) {
    using A = AppRowMenuItem::Action;
    // A default item has no label and no action, so one constant serves as every divider.
    const AppRowMenuItem divider{};
    std::vector<AppRowMenuItem> alerts;
    for (const int cpu : {50, 80})
        alerts.push_back({"CPU above " + std::to_string(cpu) + "%", A::cpuLimit, true, double(cpu), {}});
    alerts.push_back(divider);
    for (const int gb : {1, 2, 4})
        alerts.push_back(
            {"Memory above " + std::to_string(gb) + " GB", A::memoryLimit, true, double(gb), {}});
    // Without a rule the submenu has six items, dividers included; with one it has eight.
    if (in.hasRule) {
        alerts.push_back(divider);
        alerts.push_back({"Stop alerting", A::stopAlerting, true, 0, {}});
    }
    const std::string name = text::terminalSafe(in.name);
    const std::string mute = in.muted ? "Alert about " + name + " again" : "Never alert about " + name;
    return {
        {"Quit " + name, A::quit, in.canQuit, 0, {}},
        {"Force Quit\u2026", A::forceQuit, in.canQuit, 0, {}},
        divider,
        {in.pinned ? "Unpin" : "Pin", A::togglePin, true, 0, {}},
        {"Show in File Manager", A::reveal, in.canReveal, 0, {}},
        {"Copy Name", A::copyName, true, 0, {}},
        divider,
        {"Alert When\u2026", A::none, true, 0, std::move(alerts)},
        {"Don't Alert About " + name, A::none, true, 0, {{mute, A::toggleMute, true, 0, {}}}},
    };
}

} // namespace havlorn::AppRowMenuModel
