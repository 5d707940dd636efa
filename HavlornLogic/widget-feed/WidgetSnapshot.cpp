/*
 * Converts a snapshot to a JSON object and back, and compares two snapshots with their times left
 * out. The writer and the reader each list the keys by hand, so a field added to one has to be
 * added to the other under the same key. Optional values take a separate path: the writer skips
 * them when empty, and the reader asks for the raw value first and converts it only when there is
 * one.
 */
#include "HavlornLogic/widget-feed/WidgetSnapshot.h"

#include <cmath>

namespace havlorn {
namespace {

Timestamp dateFromJson(const Json& value, std::string_view what) {
    const double seconds = json::as<double>(value, what);
    // Thrown as a DecodeError, so WidgetFeed::decode turns a bad date into nullopt like a missing
    // key or a wrong type.
    if (!std::isfinite(seconds)) throw DecodeError(std::string(what) + ": date is not a finite number");
    return Timestamp::fromSecondsSince1970(seconds);
}

Json toJson(const WidgetSnapshot::Plan& plan) {
    // JSON has no way to write NaN or infinity, so the figure is checked before the object is
    // begun.
    if (!std::isfinite(plan.used))
        throw HavlornError(ErrorCode::Encoding, "The plan figure is not a finite number.");
    Json out = Json::object();
    out["account"] = plan.account;
    out["used"] = plan.used;
    if (plan.resets) out["resets"] = plan.resets->secondsSince1970();
    if (plan.emptyAt) out["emptyAt"] = plan.emptyAt->secondsSince1970();
    out["onPace"] = plan.onPace;
    return out;
}

WidgetSnapshot::Plan planFromJson(const Json& value) {
    const json::ObjectReader reader(value);
    WidgetSnapshot::Plan plan;
    plan.account = reader.required<std::string>("account");
    plan.used = reader.required<double>("used");
    // raw gives a null pointer for a key that is missing or null, and the optional then stays
    // empty.
    if (const Json* resets = reader.raw("resets")) plan.resets = dateFromJson(*resets, "resets");
    if (const Json* emptyAt = reader.raw("emptyAt")) plan.emptyAt = dateFromJson(*emptyAt, "emptyAt");
    plan.onPace = reader.required<bool>("onPace");
    return plan;
}

} // namespace

// Levels takenAt on a copy and then uses the defaulted operator==, so a field added to the struct
// is compared without a change here. The price is a copy of the strings and vectors on each call.
bool WidgetSnapshot::sameContent(const WidgetSnapshot& other) const {
    WidgetSnapshot copy = other;
    copy.takenAt = takenAt;
    return *this == copy;
}

const WidgetSnapshot& WidgetSnapshot::example() {
    static const WidgetSnapshot sample = [] {
        WidgetSnapshot s;
        s.takenAt = Timestamp::now();
        s.ghosts = 3;
        s.ghostBytes = 1'200'000'000;
        s.ghostPorts = {3000, 5173};
        s.agents = 2;
        s.agentNames = {"Claude Code", "Codex"};
        s.working = 2;
        // With the total below this is 65.625 percent, 66 in whole percent.
        s.memoryUsed = 21'000'000'000;
        s.memoryTotal = 32'000'000'000;
        s.plan = Plan{"Claude work", 90.0, std::nullopt, std::nullopt, false};
        s.freedThisWeek = 14'200'000'000;
        s.freedProcesses = 208;
        return s;
    }();
    return sample;
}

Json toJson(const WidgetSnapshot& snapshot) {
    Json out = Json::object();
    out["takenAt"] = snapshot.takenAt.secondsSince1970();
    out["ghosts"] = snapshot.ghosts;
    out["ghostBytes"] = snapshot.ghostBytes;
    out["ghostPorts"] = snapshot.ghostPorts;
    out["agents"] = snapshot.agents;
    out["agentNames"] = snapshot.agentNames;
    out["working"] = snapshot.working;
    out["memoryUsed"] = snapshot.memoryUsed;
    out["memoryTotal"] = snapshot.memoryTotal;
    if (snapshot.plan) out["plan"] = toJson(*snapshot.plan);
    out["freedThisWeek"] = snapshot.freedThisWeek;
    out["freedProcesses"] = snapshot.freedProcesses;
    return out;
}

WidgetSnapshot widgetSnapshotFromJson(const Json& value) {
    const json::ObjectReader reader(value);
    WidgetSnapshot s;
    // Read through raw because a date needs the check in dateFromJson; the missing key therefore
    // has to be reported by hand.
    const Json* takenAt = reader.raw("takenAt");
    if (!takenAt) throw DecodeError("takenAt: required key is missing or null");
    s.takenAt = dateFromJson(*takenAt, "takenAt");
    s.ghosts = reader.required<std::int64_t>("ghosts");
    s.ghostBytes = reader.required<std::uint64_t>("ghostBytes");
    s.ghostPorts = reader.required<std::vector<std::uint16_t>>("ghostPorts");
    s.agents = reader.required<std::int64_t>("agents");
    s.agentNames = reader.required<std::vector<std::string>>("agentNames");
    s.working = reader.required<std::int64_t>("working");
    s.memoryUsed = reader.required<std::uint64_t>("memoryUsed");
    s.memoryTotal = reader.required<std::uint64_t>("memoryTotal");
    if (const Json* plan = reader.raw("plan")) s.plan = planFromJson(*plan);
    s.freedThisWeek = reader.required<std::uint64_t>("freedThisWeek");
    s.freedProcesses = reader.required<std::int64_t>("freedProcesses");
    return s;
}

} // namespace havlorn
