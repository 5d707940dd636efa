// What the keep-awake pane and the popover's Keep awake tab show for the
// state: the banner, the battery and thermal tiles, the sleep line, the
// helper buttons and the lid row, and what the lid switch does. Linux has
// no approval step for the helper, so needsApproval keeps only "Check again".
// Thread-safe: pure functions.
#pragma once

#include "HavlornLogic/foundation/Time.h"
#include "HavlornLogic/keep-awake/HelperInstallState.h"
#include "HavlornLogic/keep-awake/KeepAwakeRules.h"
#include "HavlornLogic/keep-awake/KeepAwakeStatus.h"
#include "HavlornLogic/keep-awake/LidClosedSupport.h"
#include "HavlornLogic/keep-awake/PowerState.h"
#include "HavlornLogic/keep-awake/RevertReason.h"
#include "HavlornLogic/keep-awake/ThermalLevel.h"

#include <optional>
#include <string>
#include <vector>

namespace havlorn::KeepAwakeTexts {

inline constexpr const char* waitingForPassword = "Waiting for the administrator password…";

struct Banner {
    std::string symbol;
    std::string title;
    std::string detail;
    std::optional<std::string> elapsed; // only while holding with a known start
    double fillOpacity = 0.09;
    bool operator==(const Banner&) const = default;
};
Banner banner(const KeepAwakeStatus& status, const KeepAwakeRules& rules, std::optional<Timestamp> since,
              Timestamp now);

enum class Tint { green, orange, red, gray };
struct Tile {
    std::string title;
    std::string value;
    std::string unit;
    std::string side;
    double fraction = 0;
    Tint tint = Tint::green;
    bool operator==(const Tile&) const = default;
};
Tile batteryTile(const PowerState& power, std::int64_t floor);
// With no level read: "Unknown", an empty bar, the secondary colour.
Tile thermalTile(std::optional<ThermalLevel> level, ThermalLevel limit);

struct SleepLine {
    std::string state; // "On" or "Off"
    std::string chip;
    bool chipOk = false;
    std::string accessible;
    std::optional<std::string> lastTurnedOn;
    bool operator==(const SleepLine&) const = default;
};
SleepLine sleepLine(bool sleepDisabled, HelperInstallState install, std::optional<RevertReason> revert);

enum class HelperButton { install, checkAgain, uninstall };
std::string title(HelperButton button);

struct HelperActions {
    std::vector<HelperButton> buttons;
    bool enabled = true;                // false while the administrator is asked
    std::optional<std::string> message; // the helper's message, or the wait
    bool operator==(const HelperActions&) const = default;
};
HelperActions helperActions(HelperInstallState install, const std::optional<std::string>& message,
                            bool frozen);

struct LidRow {
    bool on = false;
    bool switchEnabled = true;
    bool showsActions = false;
    std::string supportLine; // when no actions show
    bool operator==(const LidRow&) const = default;
};
LidRow lidRow(const KeepAwakeRules& rules, HelperInstallState install, bool frozen, LidClosedSupport support);

// What the lid switch runs after setLidClosedOnBattery.
enum class LidFollowUp { installHelper, updateKeepAwake };
LidFollowUp lidFollowUp(bool on, HelperInstallState install);

// "1 h" … "12 h": whole hours, the fraction dropped.
std::string hoursText(double seconds);
// "On battery, let go at 20%".
std::string floorLabel(std::int64_t floor);

} // namespace havlorn::KeepAwakeTexts
