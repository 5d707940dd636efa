// ResourceSampler: CPU percent (of one core), memory footprint and energy of
// processes between two looks. The kernel gives running CPU-time totals, so a
// process yields a ResourceUsage only from its second reading on; each call
// replaces what the sampler remembers. Linux bills no energy per process:
// `energy` is the CPU time used between the readings, in nanoseconds.
// The sampler reads the snapshot's per-pass counters (no second read of the
// kernel) or, for sample(only:at:), the process table reader.
// The application's sampler keeps one instance per purpose. Not thread-safe.
#pragma once

#include "HavlornCore/process/ProcessIdentity.h"
#include "HavlornCore/process/ProcessSnapshot.h"
#include "HavlornCore/process/ProcessTableReader.h"

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

namespace havlorn {

struct ResourceUsage {
    ProcessIdentity identity;
    double cpuPercent = 0;       // 100 = one core busy
    std::uint64_t footprint = 0; // bytes at this reading
    std::uint64_t energy = 0;    // nanoseconds of CPU time between the readings
    bool operator==(const ResourceUsage&) const = default;
};

class ResourceSampler {
  public:
    explicit ResourceSampler(std::shared_ptr<const ProcessTableReader> reader);

    // Every non-zombie process of `uid` in the snapshot, at its takenAt, from
    // its per-pass counters (a process without counters is skipped).
    std::vector<ResourceUsage> sample(const ProcessSnapshot& snapshot, std::uint32_t uid);
    // Those of the identities that are still the same processes, read afresh.
    std::vector<ResourceUsage> sample(const std::vector<ProcessIdentity>& only, Timestamp at);

    std::size_t rememberedCount() const { return previous_.size(); }

  private:
    struct Reading {
        std::uint64_t cpuNanos = 0;
        Timestamp at;
    };
    struct Measured {
        ProcessIdentity identity;
        ProcessCounters counters;
    };

    std::vector<ResourceUsage> pass(const std::vector<Measured>& measured, Timestamp at);
    std::uint64_t nanos(std::uint64_t ticks) const;

    std::shared_ptr<const ProcessTableReader> reader_;
    std::unordered_map<ProcessIdentity, Reading> previous_;
};

} // namespace havlorn
