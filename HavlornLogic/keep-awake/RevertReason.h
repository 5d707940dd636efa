// Why lid-closed sleep was turned back on. The application keeps the reasons
// of its own decisions (LidSleepPolicy) and the helper keeps its own
// (HelperRevertPolicy, its log); reasons never cross the helper's socket.
// Thread-safe: plain value.
#pragma once

#include "HavlornLogic/foundation/Json.h"

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace havlorn {

enum class RevertReason {
    agentsFinished,
    batteryFloor,
    thermal,
    turnedOff,
    maxDuration,
    appQuit,
    connectionLost,
    heartbeatLost,
    helperStart,
    uninstall,
};

namespace revertReason {
inline constexpr std::array<RevertReason, 10> allCases{
    RevertReason::agentsFinished, RevertReason::batteryFloor,  RevertReason::thermal,
    RevertReason::turnedOff,      RevertReason::maxDuration,   RevertReason::appQuit,
    RevertReason::connectionLost, RevertReason::heartbeatLost, RevertReason::helperStart,
    RevertReason::uninstall};
// The case name, e.g. "helperStart".
std::string rawValue(RevertReason reason);
std::optional<RevertReason> fromRawValue(std::string_view text);
std::string label(RevertReason reason);
} // namespace revertReason

Json toJson(RevertReason reason);
RevertReason revertReasonFromJson(const Json& value); // throws DecodeError

} // namespace havlorn
