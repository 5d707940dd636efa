/*
 * Turns keep-awake state into plain structs of text, symbols, tints and flags for display. Each
 * function builds its result from its arguments alone, so no state is shared and calls can come in
 * any order. Longer wording is taken from KeepAwakeCopy, AgentNotifyCopy and the label functions;
 * the rest is spelled out here. HelperInstallState feeds the sleep line, the helper buttons, the
 * lid row and the lid follow-up, so a change to its states has to be carried through all four.
 */
#include "Havlorn/Model/Settings/KeepAwakeTexts.h"

#include "HavlornLogic/agent-events/AgentNotifyCopy.h"
#include "HavlornLogic/keep-awake/KeepAwakeCopy.h"

#include <algorithm>
#include <cmath>

namespace havlorn::KeepAwakeTexts {

namespace {
// The limit test and the bar length in thermalTile both rest on the enumerators' numeric order, so
// reordering ThermalLevel changes what the tile shows.
int order(ThermalLevel level) { return static_cast<int>(level); }
} // namespace

Banner banner(const KeepAwakeStatus& status, const KeepAwakeRules& rules, std::optional<Timestamp> since,
              Timestamp now) {
    using Kind = KeepAwakeStatus::Kind;
    Banner out;
    switch (status.kind) {
    case Kind::holding:
        out.symbol = "cup.and.saucer.fill";
        break;
    case Kind::releasedBattery:
        out.symbol = "battery.25percent";
        break;
    case Kind::releasedThermal:
        out.symbol = "thermometer.high";
        break;
    case Kind::off:
    case Kind::waiting:
        out.symbol = "moon.zzz";
        break;
    case Kind::failed:
        out.symbol = "exclamationmark.triangle.fill";
        break;
    }
    out.title = KeepAwakeCopy::title(status);
    out.detail = KeepAwakeCopy::detail(status, rules);
    // A start time left over from an earlier hold is ignored once the status is no longer holding.
    if (status.isHolding() && since) out.elapsed = AgentNotifyCopy::duration(now - *since);
    out.fillOpacity = status.isHolding() ? 0.16 : 0.09;
    return out;
}

Tile batteryTile(const PowerState& power, std::int64_t floor) {
    // A missing percentage is read as a machine without a battery, whatever onBattery says.
    // Returning here also keeps the dereference below valid.
    if (!power.batteryPercent) return {"Power", "Mains", "", "no battery", 1.0, Tint::green};
    const int p = *power.batteryPercent;
    // The floor itself counts as red: with a floor of 20, 20% is red and 21% green, on mains power
    // too. Only the bar is clamped; the text keeps the number as read.
    return {power.onBattery ? "Battery" : "Battery, on power",
            std::to_string(p),
            "%",
            "floor " + std::to_string(floor) + "%",
            std::clamp(p / 100.0, 0.0, 1.0),
            p <= floor ? Tint::red : Tint::green};
}

Tile thermalTile(std::optional<ThermalLevel> read, ThermalLevel limit) {
    if (!read) return {"Thermal", "Unknown", "", "limit " + thermal::label(limit), 0, Tint::gray};
    const ThermalLevel level = *read;
    // The limit is tested before nominal, so a nominal reading turns red if the limit is nominal
    // as well.
    const Tint tint = order(level) >= order(limit)     ? Tint::red
                      : level == ThermalLevel::nominal ? Tint::green
                                                       : Tint::orange;
    // The added 1 keeps the lowest level visible: order 0 fills 0.25 of the bar, order 3 all of
    // it. Dividing by 4.0 avoids integer division.
    return {"Thermal", thermal::label(level), "", "limit " + thermal::label(limit), (order(level) + 1) / 4.0,
            tint};
}

SleepLine sleepLine(bool sleepDisabled, HelperInstallState install, std::optional<RevertReason> revert) {
    SleepLine out;
    out.state = sleepDisabled ? "On" : "Off";
    switch (install) {
    case HelperInstallState::notInstalled:
        out.chip = "No helper";
        break;
    case HelperInstallState::needsApproval:
        out.chip = "Not running";
        break;
    case HelperInstallState::ready:
        out.chip = "Helper approved";
        out.chipOk = true;
        break;
    case HelperInstallState::unavailable:
        out.chip = "No helper in build";
        break;
    }
    // Reads out.state, so it has to follow the assignment above.
    out.accessible = "Sleep disabled, lid closed: " + out.state + ". " + helperInstallState::label(install);
    // While sleep is still disabled, a line saying it was turned back on would contradict the
    // state, so the reason is held back.
    if (revert && !sleepDisabled) out.lastTurnedOn = "Last turned back on: " + revertReason::label(*revert);
    return out;
}

std::string title(HelperButton button) {
    switch (button) {
    case HelperButton::install:
        return "Install helper…";
    case HelperButton::checkAgain:
        return "Check again";
    case HelperButton::uninstall:
        return "Uninstall helper";
    }
    return {};
}

HelperActions helperActions(HelperInstallState install, const std::optional<std::string>& message,
                            bool frozen) {
    HelperActions out;
    switch (install) {
    case HelperInstallState::notInstalled:
        out.buttons = {HelperButton::install};
        break;
    case HelperInstallState::needsApproval:
        // No approval step on Linux: only the re-read stays.
        out.buttons = {HelperButton::checkAgain};
        break;
    case HelperInstallState::ready:
        out.buttons = {HelperButton::uninstall};
        break;
    // The button list stays empty, since there is no helper to act on.
    case HelperInstallState::unavailable:
        break;
    }
    out.enabled = !frozen;
    // The password wait outranks the helper's own message. With the helper ready and nothing
    // frozen, a message passed in is dropped.
    if (frozen)
        out.message = waitingForPassword;
    else if (message && install != HelperInstallState::ready)
        out.message = message;
    return out;
}

LidRow lidRow(const KeepAwakeRules& rules, HelperInstallState install, bool frozen,
              LidClosedSupport support) {
    LidRow out;
    out.on = rules.lidClosedOnBattery;
    out.switchEnabled = install != HelperInstallState::unavailable && !frozen;
    // The support line takes the place of the actions only when the rule is off, no helper is
    // installed and nothing is pending.
    out.showsActions = rules.lidClosedOnBattery || install != HelperInstallState::notInstalled || frozen;
    if (!out.showsActions)
        out.supportLine = support == LidClosedSupport::noLid
                              ? lidClosedSupport::label(support)
                              : "Without it: " + lidClosedSupport::label(support);
    return out;
}

LidFollowUp lidFollowUp(bool on, HelperInstallState install) {
    // Switching off leads to updateKeepAwake in every install state; only switching on without a
    // ready helper asks for an install.
    return on && install != HelperInstallState::ready ? LidFollowUp::installHelper
                                                      : LidFollowUp::updateKeepAwake;
}

std::string hoursText(double seconds) {
    // 5400 seconds is 1.5 hours and shows as "1 h". NaN and infinity pass through trunc unchanged
    // and are replaced by 0, because casting them to an integer is undefined.
    const double hours = std::trunc(seconds / 3600.0);
    return std::to_string(std::isfinite(hours) ? static_cast<long long>(hours) : 0) + " h";
}

std::string floorLabel(std::int64_t floor) { return "On battery, let go at " + std::to_string(floor) + "%"; }

} // namespace havlorn::KeepAwakeTexts
