/*
 * Keeps one table row per revert reason and answers names, labels and JSON from it, so both
 * directions of the conversion agree.
 */
#include "HavlornLogic/keep-awake/RevertReason.h"

namespace havlorn {

namespace {
struct Entry {
    RevertReason reason;
    const char* raw;
    const char* label;
};
// The middle column is what toJson() writes and fromRawValue() matches, so changing it makes
// values written earlier undecodable. The label can be reworded freely.
constexpr Entry kEntries[] = {
    {RevertReason::agentsFinished, "agentsFinished", "Agents finished"},
    {RevertReason::batteryFloor, "batteryFloor", "Battery floor"},
    {RevertReason::thermal, "thermal", "Thermal limit"},
    {RevertReason::turnedOff, "turnedOff", "Turned off"},
    {RevertReason::maxDuration, "maxDuration", "Max duration reached"},
    {RevertReason::appQuit, "appQuit", "Havlorn quit"},
    {RevertReason::connectionLost, "connectionLost", "Havlorn disconnected"},
    {RevertReason::heartbeatLost, "heartbeatLost", "No heartbeat from Havlorn"},
    {RevertReason::helperStart, "helperStart", "Helper started"},
    {RevertReason::uninstall, "uninstall", "Helper uninstalled"},
};
// Returns a reference into the static table, valid for the whole run. A reason without a row would
// pass for agentsFinished, so a new enumerator needs a row here.
const Entry& entry(RevertReason reason) {
    for (const auto& e : kEntries)
        if (e.reason == reason) return e;
    return kEntries[0];
}
} // namespace

std::string revertReason::rawValue(RevertReason reason) { return entry(reason).raw; }
std::string revertReason::label(RevertReason reason) { return entry(reason).label; }

std::optional<RevertReason> revertReason::fromRawValue(std::string_view text) {
    for (const auto& e : kEntries)
        if (text == e.raw) return e.reason;
    return std::nullopt;
}

Json toJson(RevertReason reason) { return revertReason::rawValue(reason); }

RevertReason revertReasonFromJson(const Json& value) {
    const auto text = json::as<std::string>(value, "revert reason");
    auto reason = revertReason::fromRawValue(text);
    // An unmatched name, the empty string included, throws instead of falling back to a row as
    // entry() does.
    if (!reason) throw DecodeError("unknown revert reason: " + text);
    return *reason;
}

} // namespace havlorn
