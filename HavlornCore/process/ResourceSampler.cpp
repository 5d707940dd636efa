/*
 * Turns running CPU totals into usage between two calls. Both sample overloads only gather
 * identities with their counters, one from a snapshot and one by reading the table again, and hand
 * them to pass, which compares them with previous_ and then replaces it. As the overloads share
 * previous_, a process left out of one call starts over at its next reading.
 */
#include "HavlornCore/process/ResourceSampler.h"

namespace havlorn {

ResourceSampler::ResourceSampler(std::shared_ptr<const ProcessTableReader> reader)
    : reader_(std::move(reader)) {}

// At 100 ticks per second, 250 ticks give 2 whole seconds plus 50 ticks, so 2,500,000,000.
std::uint64_t ResourceSampler::nanos(std::uint64_t ticks) const {
    long hz = reader_->config().clockTicksPerSecond;
    const std::uint64_t perSecond = hz > 0 ? static_cast<std::uint64_t>(hz) : 100;
    // Split so the multiplication cannot overflow for any real tick count.
    return ticks / perSecond * 1'000'000'000ULL + ticks % perSecond * 1'000'000'000ULL / perSecond;
}

std::vector<ResourceUsage> ResourceSampler::pass(const std::vector<Measured>& measured, Timestamp at) {
    std::unordered_map<ProcessIdentity, Reading> next;
    next.reserve(measured.size());
    std::vector<ResourceUsage> out;
    for (const Measured& m : measured) {
        const std::uint64_t cpu = nanos(m.counters.cpuTicks);
        // Stored before the checks below, so a first reading yields nothing but becomes the
        // baseline for the next call.
        next[m.identity] = {cpu, at};
        auto it = previous_.find(m.identity);
        if (it == previous_.end()) continue;
        const double elapsed = at - it->second.at;
        // Negated so that a NaN is skipped along with a zero or backward step.
        if (!(elapsed > 0)) continue;
        // A total below the remembered one would wrap around as unsigned, so it counts as no CPU
        // time.
        const std::uint64_t cpuDelta = cpu >= it->second.cpuNanos ? cpu - it->second.cpuNanos : 0;
        // 500,000,000 ns used over 2 s is 25 percent.
        out.push_back({m.identity, static_cast<double>(cpuDelta) / (elapsed * 1e9) * 100.0,
                       m.counters.footprint(), cpuDelta});
    }
    previous_ = std::move(next);
    return out;
}

std::vector<ResourceUsage> ResourceSampler::sample(const ProcessSnapshot& snapshot, std::uint32_t uid) {
    std::vector<Measured> measured;
    for (const auto& [pid, record] : snapshot.processes) {
        if (record.uid != uid || record.status == ProcessStatus::zombie) continue;
        if (const ProcessCounters* counters = snapshot.countersOf(pid))
            measured.push_back({record.identity, *counters});
    }
    return pass(measured, snapshot.takenAt);
}

std::vector<ResourceUsage> ResourceSampler::sample(const std::vector<ProcessIdentity>& only, Timestamp at) {
    std::vector<Measured> measured;
    for (const ProcessIdentity& identity : only) {
        auto info = reader_->info(identity.pid);
        // A pid taken over by another process has a different start time, so its counters are not
        // charged to the old identity.
        if (!info || info->startTime != identity.startTime) continue;
        measured.push_back({identity, info->counters});
    }
    return pass(measured, at);
}

} // namespace havlorn
