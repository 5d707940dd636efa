/*
 * Turns growing bytes-written counters into per-process rates, then picks the rates that deserve
 * an alert. DiskWriteSampler::sample compares each reading with the one kept from the call before;
 * its usage list goes into DiskWriteWatchdog::evaluate together with a snapshot that resolves each
 * pid back to a record. Both keep state between calls, keyed by ProcessIdentity rather than the
 * bare pid, so they depend on being called repeatedly with advancing times.
 */
#include "HavlornCore/control/DiskWriteWatchdog.h"

#include "HavlornCore/process/BuildTools.h"
#include "HavlornLogic/foundation/SecretMasker.h"

#include <unordered_set>

namespace havlorn {

DiskWriteSampler::DiskWriteSampler(Reader read) : read_(std::move(read)) {}

std::vector<DiskWriteUsage> DiskWriteSampler::sample(const ProcessSnapshot& snapshot, std::uint32_t uid) {
    std::unordered_map<ProcessIdentity, Reading> current;
    std::vector<DiskWriteUsage> result;
    const Timestamp at = snapshot.takenAt;
    for (const auto& [pid, record] : snapshot.processes) {
        if (record.uid != uid || record.status == ProcessStatus::zombie) continue;
        // The pass may have read the counter already, on its own threads.
        const ProcessCounters* counters = snapshot.countersOf(pid);
        const auto bytes = counters && counters->writeBytes ? counters->writeBytes : read_(pid);
        if (!bytes) continue;
        // Stored even when no usage comes out below, so a process seen for the first time has a
        // baseline at the next call.
        current[record.identity] = {*bytes, at};
        // try_emplace leaves an existing entry alone, so this stays the earliest reading. The
        // written total therefore counts from when sampling first saw the process, not from its
        // start.
        const Reading& first = first_.try_emplace(record.identity, *bytes, at).first->second;
        const auto prev = previous_.find(record.identity);
        // A rate needs two readings with time between them; an equal timestamp would divide by
        // zero.
        if (prev == previous_.end() || !(at > prev->second.second)) continue;
        // A counter lower than before would wrap the unsigned subtraction to a huge number, so it
        // counts as 0. Going from 1,000,000 to 6,000,000 bytes in 10 seconds gives 500,000 bytes a
        // second.
        const std::uint64_t delta = *bytes >= prev->second.first ? *bytes - prev->second.first : 0;
        const double elapsed = at - prev->second.second;
        const std::uint64_t written = *bytes >= first.first ? *bytes - first.first : 0;
        result.push_back({record.identity, static_cast<double>(delta) / elapsed, written, first.second});
    }
    // Processes without a reading this time drop out here, and first_ is cut to the same set. One
    // unreadable counter thus restarts both the rate and the written total.
    previous_ = std::move(current);
    std::erase_if(first_, [&](const auto& kv) { return !previous_.count(kv.first); });
    return result;
}

std::optional<double> DiskWriteWatchdog::minutesToFull(std::uint64_t freeBytes, double bytesPerSecond) {
    // Written as a negation so that NaN gives nothing too, like zero and negative rates. With 36e9
    // bytes free at 10e6 bytes a second the result is 60 minutes.
    if (!(bytesPerSecond > 0)) return std::nullopt;
    return static_cast<double>(freeBytes) / bytesPerSecond / 60.0;
}

std::vector<DiskWriteAlert>
DiskWriteWatchdog::evaluate(const std::vector<DiskWriteUsage>& usage, const ProcessSnapshot& snapshot,
                            const DiskWriteRules& rules, std::optional<std::uint64_t> freeBytes,
                            const std::function<bool(const ProcessRecord&)>& excluded, Timestamp now) {
    if (!rules.enabled) {
        // Switching the rule off forgets how long processes were over the limit, but lastAlert_
        // stays, so a cooldown outlasts the pause.
        overSince_.clear();
        return {};
    }
    std::unordered_set<ProcessIdentity> seen;
    std::vector<DiskWriteAlert> alerts;
    const double limit = static_cast<double>(rules.bytesPerMinute);
    for (const auto& u : usage) {
        seen.insert(u.identity);
        const ProcessRecord* record = snapshot[u.identity.pid];
        // Any one of these restarts the sustained time, so a single tick at or under the limit is
        // enough to begin again.
        if (!record || record->identity != u.identity || !(u.bytesPerSecond * 60 > limit) ||
            (excluded && excluded(*record)) || BuildTools::isBuild(*record, snapshot)) {
            overSince_.erase(u.identity);
            continue;
        }
        const Timestamp start = overSince_.try_emplace(u.identity, now).first->second;
        if (now - start < rules.sustained) continue;
        // overSince_ is kept while the cooldown holds, so a process that stays over the limit
        // alerts again on the first tick after it ends.
        if (auto last = lastAlert_.find(u.identity);
            last != lastAlert_.end() && now - last->second < DiskWriteRules::alertCooldown)
            continue;
        lastAlert_[u.identity] = now;
        DiskWriteAlert alert;
        alert.identity = u.identity;
        alert.name = record->name;
        const auto masked =
            SecretMasker::mask(record->argv ? *record->argv : std::vector<std::string>{record->name});
        for (std::size_t i = 0; i < masked.size(); ++i)
            alert.command += (i ? " " : "") + masked[i];
        alert.bytesPerMinute = u.bytesPerSecond * 60;
        alert.written = u.written;
        alert.since = u.since;
        if (freeBytes) alert.minutesToFull = minutesToFull(*freeBytes, u.bytesPerSecond);
        alerts.push_back(std::move(alert));
    }
    std::erase_if(overSince_, [&](const auto& kv) { return !seen.count(kv.first); });
    // Pruned by age and not by seen: a process missing from one tick's usage must not lose its
    // cooldown and alert early.
    std::erase_if(lastAlert_,
                  [&](const auto& kv) { return now - kv.second >= DiskWriteRules::alertCooldown; });
    return alerts;
}

} // namespace havlorn
