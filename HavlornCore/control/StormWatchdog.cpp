/*
 * Raises an alert when a process of the given user has more direct children than the threshold in
 * several evaluations in a row, and computes how full the process table is. Each evaluate() call
 * filters the snapshot's parents, adds a count and time to each remaining one's window, and alerts
 * once the window is full and no cooldown runs. The windows and last alert times persist between
 * calls, so calls need one object and rising times.
 */
#include "HavlornCore/control/StormWatchdog.h"

#include "HavlornCore/process/BuildTools.h"
#include "HavlornCore/protection/ProtectionRules.h"
#include "HavlornLogic/foundation/SecretMasker.h"

#include <algorithm>
#include <unordered_set>

namespace havlorn {

// The tighter limit wins: 300 of 1000 overall and 80 of 100 for the user give 0.8. A limit of zero
// counts as 0.0 instead of dividing by it.
double ProcessTableFill::fraction() const {
    const double all = maxProc > 0 ? static_cast<double>(total) / static_cast<double>(maxProc) : 0.0;
    const double mine = maxPerUser > 0 ? static_cast<double>(user) / static_cast<double>(maxPerUser) : 0.0;
    return std::max(all, mine);
}

namespace {

bool isSystem(const ProcessRecord& record) {
    for (const auto name : ProtectedList::systemNames())
        if (record.name == name) return true;
    if (record.path)
        for (const auto prefix : ProtectedList::systemPathPrefixes())
            if (record.path->starts_with(prefix)) return true;
    return false;
}

} // namespace

std::vector<StormAlert> StormWatchdog::evaluate(const ProcessSnapshot& snapshot, const StormRules& rules,
                                                std::uint32_t uid,
                                                const std::function<bool(const ProcessRecord&)>& excluded,
                                                const std::function<std::uint64_t(const ProcessRecord&)>& footprint,
                                                Timestamp now) {
    // Turning the rule off discards the windows but keeps lastAlert_, so a cooldown outlasts it.
    if (!rules.enabled) {
        strikes_.clear();
        return {};
    }
    std::unordered_set<ProcessIdentity> seen;
    std::vector<StormAlert> alerts;
    for (const auto& [parent, kids] : snapshot.children) {
        const auto n = static_cast<std::int64_t>(kids.size());
        if (parent < 2 || n <= rules.childThreshold) continue;
        const ProcessRecord* record = snapshot[parent];
        if (!record || record->uid != uid || parent < 100 || isSystem(*record)) continue;
        if (excluded && excluded(*record)) continue;
        if (rules.excludeBuildTools && BuildTools::isBuild(*record, snapshot)) continue;

        const ProcessIdentity id = record->identity;
        // Marked before the strike and cooldown checks, whose continue would otherwise let the
        // cleanup below erase a window still filling.
        seen.insert(id);
        auto& samples = strikes_[id];
        samples.emplace_back(n, now);
        if (samples.size() > static_cast<std::size_t>(StormRules::strikes)) samples.erase(samples.begin());
        if (samples.size() < static_cast<std::size_t>(StormRules::strikes)) continue;
        // The window keeps sliding during the cooldown, so a parent still over the threshold
        // alerts at the first evaluation after it.
        if (auto last = lastAlert_.find(id); last != lastAlert_.end() && now - last->second < StormRules::alertCooldown)
            continue;
        lastAlert_[id] = now;

        StormAlert alert;
        alert.identity = id;
        alert.name = record->name;
        alert.children = n;
        // Growth across the window: 100 children rising to 160 in 30 seconds is 60 / 0.5 = 120 per
        // minute. A shrinking count gives a negative rate.
        const double minutes = (now - samples.front().second) / 60.0;
        alert.perMinute = minutes > 0 ? static_cast<double>(n - samples.front().first) / minutes : 0.0;
        if (footprint) {
            alert.footprint = footprint(*record);
            for (const auto& d : snapshot.descendants(parent)) alert.footprint += footprint(d);
        }
        const auto masked =
            SecretMasker::mask(record->argv ? *record->argv : std::vector<std::string>{record->name});
        for (std::size_t i = 0; i < masked.size(); ++i) alert.command += (i ? " " : "") + masked[i];
        alerts.push_back(std::move(alert));
    }
    // A parent that failed a filter this time starts again from zero strikes, which is what makes
    // them consecutive.
    std::erase_if(strikes_, [&](const auto& kv) { return !seen.count(kv.first); });
    std::stable_sort(alerts.begin(), alerts.end(),
                     [](const StormAlert& a, const StormAlert& b) { return a.children > b.children; });
    return alerts;
}

} // namespace havlorn
