// Insights: short plain-English observations about what deserves a look right
// now (an app whose memory keeps growing, the machine short of memory, an app
// keeping the CPU busy, processes left behind, idle dev servers).
// InsightTracker holds what the rules keep between ticks (memory trails,
// first-seen dates, busy marks, cleared ids) and recomputes the list on every
// monitor tick; the overview lists `insights` and its "Clear" calls clear().
// Thread-safe: no; one owner thread (the monitor's).
#pragma once

#include "HavlornCore/vitals/AppUsage.h"
#include "HavlornCore/vitals/PidTable.h"
#include "HavlornLogic/foundation/Time.h"

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace havlorn {

struct Insight {
    enum class Kind { memory, cpu, leftBehind, disk, server };
    // The label: "Memory", "CPU", "Left behind", "Disk", "Dev server".
    static std::string_view toString(Kind kind);
    static std::optional<Kind> kindFromString(std::string_view label);

    std::string id;
    Kind kind = Kind::memory;
    std::string title;
    std::string detail;
    std::string now;
    Timestamp since;
    std::optional<std::string> appName;

    bool operator==(const Insight&) const = default;
};

// One dev server as the application state lists it.
struct ServerEntry {
    std::int32_t pid = 0;
    std::string name;
    std::optional<std::uint16_t> port;
    std::uint64_t footprint = 0;
    bool operator==(const ServerEntry&) const = default;
};

class InsightTracker {
  public:
    // Begins the id of a growing-memory insight.
    static constexpr std::string_view growthPrefix = "growth:";

    struct Inputs {
        std::span<const AppUsage> apps{}; // the usage sample's order
        std::uint64_t memoryUsed = 0;
        std::uint64_t memoryTotal = 0;
        int leftBehindCount = 0;
        std::uint64_t leftBehindBytes = 0;
        std::vector<ServerEntry> servers{};
        PidTable<double> cpuByPID{}; // percent of one core
    };

    // Recomputes `insights`; true when the list changed.
    bool update(const Inputs& in, Timestamp now);
    // The first-seen date of the id, recorded on first use.
    Timestamp since(const std::string& id, Timestamp now);
    // Hides every current insight for the rest of the run.
    void clear();

    // An app's memory over the last 30 minutes, as much as the low needs:
    // each sample lower than every later one, oldest first (the first is the
    // low), and when the app was first seen in this stretch.
    struct MemoryTrail {
        Timestamp since;
        std::vector<std::pair<Timestamp, std::uint64_t>> lows;
    };

    std::vector<Insight> insights; // latest since first
    std::map<std::string, MemoryTrail> memoryTrail;
    std::map<std::string, Timestamp> firstSeen;
    std::map<std::int32_t, Timestamp> serverBusyAt;
    std::set<std::string> dismissed;
};

} // namespace havlorn
