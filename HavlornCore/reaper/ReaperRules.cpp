/*
 * Decides whether a ghost may be reaped on a given occasion and whether the reap is a dry run, and
 * puts the rules into words and JSON. The decision yields a reason for leaving the ghost, or
 * nullopt to take it; the wording of that reason needs the same time and age override to report
 * matching figures. The three rule switches count only under the master switch, and the setter
 * keeps both levels consistent. The captions share the interval, age and origin helpers.
 */
#include "HavlornCore/reaper/ReaperRules.h"

#include "HavlornLogic/foundation/Text.h"

#include <algorithm>
#include <cmath>

namespace havlorn {

namespace {

// A whole number as text; values no integer can hold (only from a
// hand-edited file) fall back to the shortest form rather than failing.
std::string wholeText(double v) {
    // The bound lies just under 2^63, about 9.223e18, because casting a double outside the
    // integer's range is undefined. The cast cuts off any fraction, so callers round first.
    if (std::isfinite(v) && std::fabs(v) < 9.2e18) return text::formatInt(static_cast<std::int64_t>(v));
    return text::formatShortest(v);
}

} // namespace

std::string_view ReaperRules::toString(Rule rule) {
    switch (rule) {
    case Rule::atLogin:
        return "atLogin";
    case Rule::schedule:
        return "schedule";
    case Rule::sessionEnd:
        return "sessionEnd";
    }
    return "atLogin";
}

// Compares with toString's own spellings, so both directions agree; the match is case-sensitive,
// and unknown text gives nullopt.
std::optional<ReaperRules::Rule> ReaperRules::ruleFromString(std::string_view text) {
    for (Rule r : allRules)
        if (toString(r) == text) return r;
    return std::nullopt;
}

bool ReaperRules::isOn(Rule rule) const {
    if (!enabled) return false;
    switch (rule) {
    case Rule::atLogin:
        return atLogin;
    case Rule::schedule:
        return onSchedule;
    case Rule::sessionEnd:
        return onSessionEnd;
    }
    return false;
}

// Switching a rule on while the master switch is off first clears all three flags, so stale ones
// do not come back with it: with onSchedule stored as true, turning on sessionEnd leaves only
// sessionEnd on.
void ReaperRules::set(Rule rule, bool on) {
    if (on && !enabled) {
        enabled = true;
        atLogin = onSchedule = onSessionEnd = false;
    }
    switch (rule) {
    case Rule::atLogin:
        atLogin = on;
        break;
    case Rule::schedule:
        onSchedule = on;
        break;
    case Rule::sessionEnd:
        onSessionEnd = on;
        break;
    }
    // Turning off the last rule also turns off the master switch, so `enabled` does not stay true
    // with nothing to run.
    if (!atLogin && !onSchedule && !onSessionEnd) enabled = false;
}

// Returns nullopt when the ghost may be taken, otherwise the first reason found. It does not look
// at the rule switches, so whether the occasion is due at all must be settled by the caller.
std::optional<ReaperRules::LeftReason> ReaperRules::whyLeft(const Ghost& ghost, const ReapTrigger& trigger,
                                                            Timestamp now,
                                                            std::optional<double> minimumAgeOverride) const {
    // Exact origins pass and unknown agents are left whatever the flags say; the flags open only
    // the two kinds in between.
    const auto originLeft = [&](bool allowLikely, bool allowDevServers) -> std::optional<LeftReason> {
        switch (ghost.origin.kind()) {
        case Origin::Kind::exact:
            return std::nullopt;
        case Origin::Kind::likely:
            return allowLikely ? std::nullopt : std::optional(LeftReason::likelyOrigin);
        case Origin::Kind::orphanedDevServer:
            return allowDevServers ? std::nullopt : std::optional(LeftReason::orphanedDevServer);
        case Origin::Kind::unknownAgent:
            return LeftReason::unknownAgent;
        }
        return LeftReason::unknownAgent;
    };
    // The root is compared separately, so a match does not depend on its being listed among the
    // members.
    const auto holds = [&](const ProcessIdentity& id) {
        if (ghost.root.identity == id) return true;
        for (const auto& m : ghost.members)
            if (m == id) return true;
        return false;
    };
    switch (trigger.kind) {
    case ReapTrigger::Kind::sessionEnd:
        // Only an exact origin with this very session root qualifies. Neither the minimum age nor
        // the origin settings apply here, so a ghost seconds old can be taken.
        if (ghost.origin.isExact() && ghost.origin.session() == trigger.identity) return std::nullopt;
        return LeftReason::otherSession;
    case ReapTrigger::Kind::runaway:
        if (!holds(trigger.identity)) return LeftReason::otherProcess;
        // `exactOnly` overrides the settings: likely origins and dev servers are then left even if
        // the rules allow them. Age is not tested for a runaway.
        return trigger.exactOnly ? originLeft(false, false)
                                 : originLeft(allowLikelyOrigins, includeOrphanedDevServers);
    case ReapTrigger::Kind::login:
    case ReapTrigger::Kind::schedule:
    case ReapTrigger::Kind::cli: {
        // Origin is judged before age, so a young ghost with an unknown agent is reported as
        // unknownAgent, not tooYoung.
        if (auto left = originLeft(allowLikelyOrigins, includeOrphanedDevServers)) return left;
        const double limit = minimumAgeOverride.value_or(minimumAge);
        // startTime counts microseconds since 1970 and the clock gives seconds:
        // 1,700,000,000,000,000 becomes 1,700,000,000.
        const double start = static_cast<double>(ghost.root.identity.startTime) / 1'000'000.0;
        const double age = now.secondsSince1970() - start;
        if (age >= limit) return std::nullopt; // a NaN on either side leaves it
        return LeftReason::tooYoung;
    }
    }
    return LeftReason::otherSession;
}

std::string ReaperRules::leftText(LeftReason reason, const Ghost& ghost, Timestamp now,
                                  std::optional<double> minimumAgeOverride) const {
    switch (reason) {
    case LeftReason::otherSession:
        return "not left by the session that ended";
    case LeftReason::otherProcess:
        return "not the runaway process's tree";
    case LeftReason::likelyOrigin:
        return "origin only likely (the reaper takes likely origins only when its settings allow them)";
    case LeftReason::orphanedDevServer:
        return "orphaned dev server (the reaper settings leave these out)";
    case LeftReason::unknownAgent:
        return "no agent can be named for it";
    case LeftReason::tooYoung: {
        const double start = static_cast<double>(ghost.root.identity.startTime) / 1'000'000.0;
        // A start time later than `now` would give a negative age, so the text shows 0 s instead.
        const double age = std::max(0.0, now.secondsSince1970() - start);
        // Seconds are floored so that 59.9 reads "59 s" and not "60 s"; from 60 on, intervalText
        // takes over with "1 min".
        const std::string ageWords = age < 60 ? wholeText(std::floor(age)) + " s" : intervalText(age);
        return "too young (" + ageWords + " old; the reaper takes ghosts " +
               ageText(minimumAgeOverride.value_or(minimumAge)) + ")";
    }
    }
    return {};
}

// An explicit override decides first; without one, rules that were not yet activated only
// rehearse. The negated >= keeps the dry run on when the elapsed time is negative, as after the
// clock was set back.
bool ReaperRules::isDryRun(std::optional<Timestamp> activatedAt, Timestamp now) const {
    if (dryRunOverride) return *dryRunOverride;
    if (!activatedAt) return true;
    return !((now - *activatedAt) >= initialDryRunPeriod);
}

ReaperRules ReaperRules::withAutomaticKillAll() const {
    ReaperRules out = *this;
    // Flags stored under a switched-off master were not in effect, so they are cleared before the
    // master goes on; otherwise asking for the schedule would also start the other two rules.
    if (!enabled) out.atLogin = out.onSessionEnd = false;
    out.enabled = true;
    out.onSchedule = true;
    out.minimumAge = automaticKillAllMinimumAge;
    return out;
}

// A lower minimum age also covers it, since it takes at least the same ghosts by age. Interval and
// origin settings are not compared.
bool ReaperRules::coversAutomaticKillAll() const {
    return enabled && onSchedule && minimumAge <= automaticKillAllMinimumAge;
}

// Hours appear only when they come out whole: 7200 gives "2 h", but 5400 gives "90 min". Minutes
// are rounded, so 90 seconds reads "2 min" and 20 seconds "0 min".
std::string ReaperRules::intervalText(double seconds) {
    const double hours = seconds / 3600;
    if (seconds >= 3600 && std::isfinite(hours) && hours == std::floor(hours)) return wholeText(hours) + " h";
    return wholeText(std::round(seconds / 60)) + " min";
}

// Zero or a negative limit sets no lower bound worth naming, hence the separate wording.
std::string ReaperRules::ageText(double seconds) {
    if (seconds <= 0) return "of any age";
    return "older than " + intervalText(seconds);
}

std::string ReaperRules::originsText() const {
    if (allowLikelyOrigins)
        return includeOrphanedDevServers ? "exact and likely origins, and orphaned dev servers"
                                         : "exact and likely origins";
    return includeOrphanedDevServers ? "exact origins and orphaned dev servers" : "exact origins only";
}

std::string ReaperRules::scheduleCaption() const {
    return "Ghosts " + ageText(minimumAge) + ", " + originsText();
}

std::string ReaperRules::sessionEndCaption() const {
    return "Quit what that session started and left behind, after " + wholeText(std::trunc(sessionGrace)) +
           " s";
}

std::string ReaperRules::loginCaption() const {
    return "2 minutes after login, ghosts " + ageText(minimumAge);
}

Json toJson(const ReaperRules& r) {
    Json out = Json::object();
    out["enabled"] = r.enabled;
    out["atLogin"] = r.atLogin;
    out["onSchedule"] = r.onSchedule;
    out["onSessionEnd"] = r.onSessionEnd;
    out["interval"] = r.interval;
    out["minimumAge"] = r.minimumAge;
    out["sessionGrace"] = r.sessionGrace;
    out["includeOrphanedDevServers"] = r.includeOrphanedDevServers;
    out["allowLikelyOrigins"] = r.allowLikelyOrigins;
    // Written only when set, so a missing key reads back as "no override", which differs from a
    // stored false.
    if (r.dryRunOverride) out["dryRunOverride"] = *r.dryRunOverride;
    out["runawayCPU"] = r.runawayCPU;
    out["runawayCPUPercent"] = r.runawayCPUPercent;
    return out;
}

// A missing key keeps the default of a fresh ReaperRules, so a partial object still loads.
// dryRunOverride has no fallback, because its absence carries meaning.
ReaperRules reaperRulesFromJson(const Json& value) {
    const json::ObjectReader j(value);
    ReaperRules r;
    r.enabled = j.optional<bool>("enabled").value_or(r.enabled);
    r.atLogin = j.optional<bool>("atLogin").value_or(r.atLogin);
    r.onSchedule = j.optional<bool>("onSchedule").value_or(r.onSchedule);
    r.onSessionEnd = j.optional<bool>("onSessionEnd").value_or(r.onSessionEnd);
    r.interval = j.optional<double>("interval").value_or(r.interval);
    r.minimumAge = j.optional<double>("minimumAge").value_or(r.minimumAge);
    r.sessionGrace = j.optional<double>("sessionGrace").value_or(r.sessionGrace);
    r.includeOrphanedDevServers =
        j.optional<bool>("includeOrphanedDevServers").value_or(r.includeOrphanedDevServers);
    r.allowLikelyOrigins = j.optional<bool>("allowLikelyOrigins").value_or(r.allowLikelyOrigins);
    r.dryRunOverride = j.optional<bool>("dryRunOverride");
    r.runawayCPU = j.optional<bool>("runawayCPU").value_or(r.runawayCPU);
    r.runawayCPUPercent = j.optional<double>("runawayCPUPercent").value_or(r.runawayCPUPercent);
    return r;
}

} // namespace havlorn
