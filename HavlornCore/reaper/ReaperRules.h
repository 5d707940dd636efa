// The user's reaper settings (the "reaper" group of settings.json) with the
// pure decisions the reaper and its scheduler take from them: which ghost an
// occasion may take, whether a reap only logs, how a rule is switched, and
// the texts of the reaper settings pane. Touches no process or file.
// Thread-safe: plain value.
#pragma once

#include "HavlornCore/ghosts/Ghost.h"
#include "HavlornCore/reaper/ReapTrigger.h"
#include "HavlornLogic/foundation/Json.h"
#include "HavlornLogic/foundation/Time.h"

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace havlorn {

struct ReaperRules {
    // The three switchable rules.
    enum class Rule { atLogin, schedule, sessionEnd };
    static constexpr std::array<Rule, 3> allRules = {Rule::atLogin, Rule::schedule, Rule::sessionEnd};
    static std::string_view toString(Rule rule);
    static std::optional<Rule> ruleFromString(std::string_view text);

    bool enabled = false;
    bool atLogin = true;
    bool onSchedule = true;
    bool onSessionEnd = true;
    double interval = 1800;    // seconds
    double minimumAge = 21600; // seconds; 0 or less: any age
    double sessionGrace = 60;  // seconds
    bool includeOrphanedDevServers = false;
    bool allowLikelyOrigins = false;
    std::optional<bool> dryRunOverride;
    bool runawayCPU = false;
    double runawayCPUPercent = 150;

    static constexpr double intervalMin = 300, intervalMax = 86400;
    static constexpr double loginDelay = 120;
    static constexpr double initialDryRunPeriod = 604800;
    static constexpr double runawayCPUMin = 50, runawayCPUMax = 800;
    static constexpr double automaticKillAllMinimumAge = 86400;

    bool isOn(Rule rule) const;
    // Switching one rule on while the reaper is off starts it with that rule
    // alone; switching the last one off stops the reaper.
    void set(Rule rule, bool on);

    // Why an occasion leaves a ghost alone.
    enum class LeftReason {
        otherSession,      // session end: the ended session did not leave it
        otherProcess,      // runaway: the runaway process is not in its tree
        likelyOrigin,      // its origin is only likely and likely origins are not allowed
        orphanedDevServer, // orphaned dev servers are not included
        unknownAgent,      // no agent can be named for it
        tooYoung,          // younger than the minimum age
    };

    // What `selects` decides, with the reason when the ghost is left.
    std::optional<LeftReason> whyLeft(const Ghost& ghost, const ReapTrigger& trigger, Timestamp now,
                                      std::optional<double> minimumAgeOverride) const;
    bool selects(const Ghost& ghost, const ReapTrigger& trigger, Timestamp now,
                 std::optional<double> minimumAgeOverride) const {
        return !whyLeft(ghost, trigger, now, minimumAgeOverride);
    }
    // One line for the user: "origin only likely …", "too young (12 min old; …)".
    std::string leftText(LeftReason reason, const Ghost& ghost, Timestamp now,
                         std::optional<double> minimumAgeOverride) const;
    // `activatedAt`: when the first week started counting (the first run).
    bool isDryRun(std::optional<Timestamp> activatedAt, Timestamp now) const;

    ReaperRules withAutomaticKillAll() const;
    bool coversAutomaticKillAll() const;

    static std::string intervalText(double seconds);
    static std::string ageText(double seconds);
    std::string originsText() const;
    std::string scheduleCaption() const;
    std::string sessionEndCaption() const;
    std::string loginCaption() const;

    // NaN never equals anything, as with plain doubles.
    bool operator==(const ReaperRules&) const = default;
};

// All keys in field order; dryRunOverride only when set.
Json toJson(const ReaperRules& rules);
// Missing or null keys keep their defaults; a wrong type throws DecodeError.
ReaperRules reaperRulesFromJson(const Json& value);

} // namespace havlorn
