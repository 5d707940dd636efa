// A process named by its pid and its start time, so that a pid the kernel
// hands to a new process never inherits the old process's state. Every table
// that remembers a process across passes (ancestry, matches, samples, strikes)
// is keyed by it. Thread-safe: plain value.
#pragma once

#include "HavlornLogic/foundation/Time.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace havlorn {

struct ProcessIdentity {
    std::int32_t pid = 0;
    // Microseconds since 1970-01-01T00:00:00Z.
    std::uint64_t startTime = 0;

    // "<pid>@<startTime>", e.g. "4211@1767225600000000".
    std::string description() const;
    Timestamp startDate() const;

    bool operator==(const ProcessIdentity&) const = default;
    // Ordering by pid, then start time: for sorted containers and stable output.
    auto operator<=>(const ProcessIdentity&) const = default;
};

} // namespace havlorn

template <> struct std::hash<havlorn::ProcessIdentity> {
    std::size_t operator()(const havlorn::ProcessIdentity& id) const noexcept {
        // pid first, then start time, mixed so close start times spread out.
        std::uint64_t h = static_cast<std::uint32_t>(id.pid);
        h ^= id.startTime + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2);
        h ^= h >> 33;
        h *= 0xff51afd7ed558ccdULL;
        h ^= h >> 33;
        return static_cast<std::size_t>(h);
    }
};
