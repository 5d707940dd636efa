/*
 * Keeps a map from alert key to the time of the alert and uses it to let each key through once
 * until its entry expires. The map is the only state: shouldAlert prunes and extends it, and the
 * JSON functions save and restore it. Title wording is separate and does not affect whether an
 * alert is due.
 */
#include "HavlornLogic/plan-usage/PlanAlertTracker.h"

#include "HavlornLogic/foundation/Text.h"

#include <algorithm>
#include <cmath>

namespace havlorn {

// Reset times within the same minute give the same key, so a few seconds of drift inside it cause
// no second alert. A reset 1,700,000,000 seconds after 1970 gives minute 28333333. Without a reset
// time, alerts of one account and kind share minute 0.
std::string PlanAlertTracker::key(std::string_view account, PlanWindowKind kind,
                                  std::optional<Timestamp> resets) {
    // Integer division truncates toward zero, as the key wants.
    const std::int64_t minute = resets ? resets->microsSince1970() / 60'000'000 : 0;
    std::string out(account);
    out += "|";
    out += toString(kind);
    out += "|";
    out += text::formatInt(minute);
    return out;
}

bool PlanAlertTracker::shouldAlert(std::string_view account, PlanWindowKind kind, double used,
                                   std::optional<Timestamp> resets, Timestamp now) {
    std::erase_if(sent, [&](const auto& entry) { return now - entry.second >= forgetAfter; });
    // Written as a negated comparison so that NaN also gives no alert.
    if (!(used >= threshold)) return false;
    // emplace leaves an existing entry and its time untouched and reports false, so repeated polls
    // do not extend how long a key is remembered.
    return sent.emplace(key(account, kind, resets), now).second;
}

std::string PlanAlertTracker::title(std::string_view account, double used, PlanWindowKind kind) {
    // Usage comes clamped to 0...100; guard the cast all the same.
    const double floored = std::isfinite(used) ? std::clamp(std::floor(used), -1e15, 1e15) : 0;
    std::string out(account);
    out += " at " + text::formatInt(static_cast<std::int64_t>(floored)) + "%";
    if (kind == PlanWindowKind::week) out += " this week";
    return out;
}

Json toJson(const PlanAlertTracker& tracker) {
    Json sent = Json::object();
    for (const auto& [key, time] : tracker.sent)
        sent[key] = time.secondsSince2001();
    Json out = Json::object();
    out["sent"] = std::move(sent);
    return out;
}

PlanAlertTracker planAlertTrackerFromJson(const Json& value) {
    const json::ObjectReader reader(value);
    const Json* sent = reader.raw("sent");
    if (!sent) throw DecodeError("sent: required key is missing or null");
    if (!sent->is_object()) throw DecodeError("sent: expected an object");
    PlanAlertTracker out;
    // A single time that is not a number throws, which rejects the whole tracker.
    for (const auto& [key, time] : sent->items())
        out.sent[key] = Timestamp::fromSecondsSince2001(json::as<double>(time, "sent"));
    return out;
}

std::string encodePlanAlertTracker(const PlanAlertTracker& tracker) {
    return json::write(toJson(tracker), JsonStyle::CompactFieldOrder, false);
}

std::optional<PlanAlertTracker> decodePlanAlertTracker(std::string_view stored) {
    const auto value = json::parse(stored);
    if (!value) return std::nullopt;
    try {
        return planAlertTrackerFromJson(*value);
    } catch (const DecodeError&) {
        return std::nullopt;
    }
}

} // namespace havlorn
