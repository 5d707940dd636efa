// The choice behind the tool's idle `stop`: among the processes the tool
// offers as idle candidates, which have run long enough and may be stopped,
// and which old ones are protected and left alone. The tool gathers the
// candidates, asks StopConfirm, stops the plan's processes and reports it
// with IdleDocument. Reads no clock and no file.
// Thread-safe: plain values and pure functions.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace havlorn {

struct IdleCandidate {
    std::int32_t pid = 0;
    std::vector<std::uint16_t> ports; // in the caller's order
    std::string name;
    std::optional<std::string> project;
    double uptime = 0;           // seconds
    std::uint64_t footprint = 0; // bytes
    bool ownedByCurrentUser = false;
    std::optional<std::string> protectedReason; // the protection's label

    std::int32_t id() const { return pid; }
    bool operator==(const IdleCandidate&) const = default;
};

struct IdlePlan {
    std::vector<IdleCandidate> stop;    // in stop order
    std::vector<IdleCandidate> skipped; // old enough, but protected

    // Sum of the stopped footprints (saturating: a sum past 2^64 - 1 stays there).
    std::uint64_t freedBytes() const;
    // Ports of the stopped candidates, each once, ascending.
    std::vector<std::uint16_t> ports() const;

    bool operator==(const IdlePlan&) const = default;
};

namespace IdleStop {

inline constexpr double defaultMinimumAge = 2700.0; // 45 minutes

// The current user's candidates of at least minimumAge: unprotected ones to
// stop (no-port ones first, then by first port, then pid), protected ones
// skipped (by pid). Others take no part.
IdlePlan select(const std::vector<IdleCandidate>& candidates, double minimumAge);

} // namespace IdleStop
} // namespace havlorn
