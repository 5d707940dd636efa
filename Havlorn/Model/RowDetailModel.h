// The panel under an expanded process row: the tree's live CPU, memory and
// energy figures ("Measuring…" until the first sample) and one identity line
// (PID, PPID, ports, age, process count, origin).
// Thread-safe: pure functions.
#pragma once

#include "HavlornCore/ghosts/Ghost.h"
#include "HavlornCore/process/TreeUsage.h"
#include "HavlornLogic/foundation/Time.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace havlorn {

struct RowDetailModel {
    struct Facts {
        std::int32_t pid = 0;
        std::optional<std::int32_t> ppid;
        std::vector<std::uint16_t> ports;
        std::optional<Timestamp> startDate;
        std::optional<std::string> origin;
        std::int64_t processCount = 1;
    };
    struct Figure {
        std::string label;
        // Absent: "Measuring…".
        std::optional<std::string> value;
        bool operator==(const Figure&) const = default;
    };

    static constexpr std::string_view measuring = "Measuring\u2026";

    Figure cpu;
    Figure memory;
    Figure energy;
    std::string identity;
    std::string accessibleLabel;
    bool operator==(const RowDetailModel&) const = default;

    static RowDetailModel make(const Facts& facts, const std::optional<TreeUsage>& usage, bool hasBattery,
                               Timestamp now);
    // The facts of a ghost row: its root, parent, ports, start, origin and members.
    static Facts ghostFacts(const Ghost& ghost);
};

} // namespace havlorn
