// Summaries of kill-log records for the settings panes: KillLogTotals counts
// the real kills and groups them by rule or trigger label; DryRunReview
// groups the reaper's dry runs into one line per kind of process.
// Pure and stateless. Thread-safe: plain values.
#pragma once

#include "HavlornCore/control/KillLogEntry.h"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace havlorn {

struct KillLogTotals {
    struct LabelCount {
        std::string label;
        std::int64_t count = 0;
        bool operator==(const LabelCount&) const = default;
    };

    std::int64_t kills = 0;
    std::int64_t dryRuns = 0;
    std::uint64_t freedBytes = 0;
    double cpuPercent = 0;
    std::vector<LabelCount> byTrigger; // count descending, then label ascending

    static KillLogTotals compute(const std::vector<KillLogEntry>& entries);
    // The rule when present and not empty, else the trigger's label ("By hand", ...).
    static std::string label(const KillLogEntry& entry);

    bool operator==(const KillLogTotals&) const = default;
};

struct DryRunReview {
    struct Item {
        std::string command;
        std::string label;
        std::optional<std::string> origin;
        std::int64_t count = 0;
        Timestamp last;
        std::uint64_t wouldFreeBytes = 0;

        // label + "|" + command
        std::string id() const { return label + "|" + command; }
        bool operator==(const Item&) const = default;
    };

    std::vector<Item> items; // last descending, then id descending
    std::int64_t total = 0;
    std::uint64_t wouldFreeBytes = 0;

    static DryRunReview compute(const std::vector<KillLogEntry>& entries);

    bool operator==(const DryRunReview&) const = default;
};

} // namespace havlorn
