// The figures the application hands to the desktop widgets: ghosts, agent
// sessions, memory, the AI plan block and what was freed this week. It is the
// whole content of widget-snapshot.json; the application, the widget program
// and the helper link this one definition, so its keys and types are the
// contract between them. WidgetFeed writes and reads the file.
// JSON: keys are the field names, times are seconds since 1970 (a fraction
// allowed), absent optionals are left out; unknown keys are ignored when
// reading, a missing required key or a wrong type fails the whole snapshot.
// Thread-safe: plain value (`example()` is made once, thread-safely).
#pragma once

#include "HavlornLogic/foundation/Json.h"
#include "HavlornLogic/foundation/Time.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace havlorn {

struct WidgetSnapshot {
    struct Plan {
        std::string account;              // display name of the plan account
        double used = 0;                  // percent of the current window used
        std::optional<Timestamp> resets;  // when the window resets
        std::optional<Timestamp> emptyAt; // when it runs out at the current rate
        bool onPace = false;              // usage lasts until the reset

        bool operator==(const Plan&) const = default;
    };

    Timestamp takenAt;
    std::int64_t ghosts = 0;
    std::uint64_t ghostBytes = 0;
    std::vector<std::uint16_t> ghostPorts;
    std::int64_t agents = 0;
    std::vector<std::string> agentNames; // a name may repeat
    std::int64_t working = 0;
    std::uint64_t memoryUsed = 0;
    std::uint64_t memoryTotal = 0;
    std::optional<Plan> plan; // absent while plan polling is off or nothing was read
    std::uint64_t freedThisWeek = 0;
    std::int64_t freedProcesses = 0;

    // Equal in everything but takenAt.
    bool sameContent(const WidgetSnapshot& other) const;

    // The fixed sample for previews and placeholders; takenAt is the moment of
    // the first use and stays the same for the rest of the run.
    static const WidgetSnapshot& example();

    bool operator==(const WidgetSnapshot&) const = default;
};

// Throws HavlornError(Encoding) when plan.used is not finite, before any
// text is made.
Json toJson(const WidgetSnapshot& snapshot);
// Strict decoding (DecodeError): ports 0...65535, counts and byte figures
// integers in range, a missing or null "plan" is absent.
WidgetSnapshot widgetSnapshotFromJson(const Json& value);

} // namespace havlorn
