/*
 * Decides which processes use too much CPU, memory or energy, from one usage list and the matching
 * snapshot per tick. HogWatchdog::evaluate ranks the list by energy, collects the reasons for each
 * process, then passes it through exclusions, strikes, snooze and cooldown in that order.
 * RunawayCPUWatchdog::evaluate reuses the same engine with limits that leave only the CPU reason.
 * Strikes count calls, not seconds, so how often evaluate is called decides how soon an alert
 * comes.
 */
#include "HavlornCore/control/HogWatchdog.h"

#include "HavlornCore/control/RunawayCPUWatchdog.h"
#include "HavlornCore/process/BuildTools.h"
#include "HavlornLogic/foundation/SecretMasker.h"

#include <algorithm>
#include <fnmatch.h>
#include <limits>
#include <unordered_set>

namespace havlorn {

// Matches the whole name exactly, with case; a longer name that merely contains a listed one is
// not excluded.
bool HogWatchdog::isExcludedName(const std::string& name) {
    for (const auto n : HogRules::excludedNames)
        if (n == name) return true;
    for (const auto n : BuildTools::linuxToolchainNames())
        if (n == name) return true;
    return false;
}

void HogWatchdog::snooze(const ProcessIdentity& identity, Timestamp now) {
    // A second snooze overwrites the end time, so it runs from the latest call instead of adding
    // up.
    snoozed_[identity] = now + HogRules::snooze;
}

std::vector<HogAlert> HogWatchdog::evaluate(const std::vector<ResourceUsage>& usage,
                                            const ProcessSnapshot& snapshot, const HogRules& rules,
                                            const std::function<bool(const ProcessRecord&)>& excluded,
                                            Timestamp now) {
    std::vector<const ResourceUsage*> byEnergy;
    for (const auto& u : usage)
        byEnergy.push_back(&u);
    // Sorts pointers, because the alerts below must follow the order of usage itself. Being
    // stable, it lets equal energies keep their usage order, so the cut at the rank does not vary.
    std::stable_sort(byEnergy.begin(), byEnergy.end(),
                     [](const ResourceUsage* a, const ResourceUsage* b) { return a->energy > b->energy; });
    // A negative rank from the file counts as 0: no energy candidates.
    const auto rank = static_cast<std::size_t>(std::max<std::int64_t>(0, rules.thresholds.energyTopRank));
    std::unordered_set<ProcessIdentity> top;
    for (std::size_t i = 0; i < std::min(rank, byEnergy.size()); ++i)
        top.insert(byEnergy[i]->identity);

    const std::uint64_t totalEnergy = EnergyEstimator::totalEnergy(usage); // once, not per usage
    std::unordered_set<ProcessIdentity> seen;
    std::vector<HogAlert> alerts;
    for (const auto& u : usage) {
        seen.insert(u.identity);
        const ProcessRecord* record = snapshot[u.identity.pid];
        // Without a matching record this tick neither adds a strike nor clears the ones already
        // counted.
        if (!record || record->identity != u.identity) continue;
        const BatteryImpact imp = EnergyEstimator::impact(u, totalEnergy);
        std::vector<std::string> reasons;
        if (u.cpuPercent > rules.thresholds.cpuPercent) reasons.emplace_back("CPU");
        if (u.footprint > rules.thresholds.footprintBytes) reasons.emplace_back("memory");
        // A high rank alone is not enough: on a quiet machine some process still comes first, so
        // the impact must be high and the CPU above the floor as well.
        if (top.count(u.identity) && imp == BatteryImpact::high && u.cpuPercent > energyCPUFloor)
            reasons.emplace_back("energy");

        bool letOff = reasons.empty() || (excluded && excluded(*record)) || isExcludedName(record->name);
        if (!letOff && !rules.allowRules.empty()) {
            const std::string commandLine = record->commandLine();
            letOff = std::any_of(rules.allowRules.begin(), rules.allowRules.end(), [&](const std::string& p) {
                // With no flags, * also matches slashes, and the pattern must cover the whole
                // command line: "*node*" matches "/usr/bin/node app.js", plain "node" does not.
                return fnmatch(p.c_str(), commandLine.c_str(), 0) == 0;
            });
        }
        if (letOff) {
            // One tick without a reason, or with an exclusion, starts the count over; strikes must
            // be consecutive.
            strikes_[u.identity] = 0;
            continue;
        }
        // Counted before the snooze and cooldown checks, so strikes keep growing meanwhile and a
        // process still over its limit alerts on the first tick after both have ended.
        if (++strikes_[u.identity] < HogRules::strikes) continue;
        if (auto s = snoozed_.find(u.identity); s != snoozed_.end() && now < s->second) continue;
        if (auto a = lastAlert_.find(u.identity);
            a != lastAlert_.end() && now - a->second < HogRules::alertCooldown)
            continue;
        // Set only when an alert is really returned, so a snoozed tick does not begin a cooldown.
        lastAlert_[u.identity] = now;

        HogAlert alert;
        alert.identity = u.identity;
        alert.name = record->name;
        const auto masked =
            SecretMasker::mask(record->argv ? *record->argv : std::vector<std::string>{record->name});
        for (std::size_t i = 0; i < masked.size(); ++i)
            alert.command += (i ? " " : "") + masked[i];
        alert.cpuPercent = u.cpuPercent;
        alert.footprint = u.footprint;
        alert.impact = imp;
        alert.reasons = std::move(reasons);
        alerts.push_back(std::move(alert));
    }
    // A process absent from one usage list loses its strikes, which also keeps the map from
    // growing with ended processes.
    std::erase_if(strikes_, [&](const auto& kv) { return !seen.count(kv.first); });
    return alerts;
}

std::vector<HogAlert> RunawayCPUWatchdog::evaluate(const std::vector<ResourceUsage>& usage,
                                                   const ProcessSnapshot& snapshot, double percent,
                                                   const std::function<bool(const ProcessRecord&)>& excluded,
                                                   Timestamp now) {
    HogRules rules;
    rules.enabled = true;
    rules.thresholds.cpuPercent = percent;
    // The comparison is a strict "greater than", so no 64-bit footprint can pass the maximum;
    // likewise a rank of 0 leaves the top set empty and rules out the energy reason.
    rules.thresholds.footprintBytes = std::numeric_limits<std::uint64_t>::max();
    rules.thresholds.energyTopRank = 0;
    return dog.evaluate(
        usage, snapshot, rules,
        [&](const ProcessRecord& r) { return (excluded && excluded(r)) || BuildTools::isBuild(r, snapshot); },
        now);
}

} // namespace havlorn
