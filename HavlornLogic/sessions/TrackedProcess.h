// TrackedProcess: one process of a pass over the process table as the session
// builder sees it. The application's sampler fills one per process (every
// user's), with the role, names, ports, CPU figure and recorded agent already
// resolved, and hands the list to AgentSessionBuilder. It has no JSON form.
// Thread-safe: plain value.
#pragma once

#include "HavlornLogic/foundation/Time.h"
#include "HavlornLogic/sessions/ProcessRole.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace havlorn {

struct TrackedProcess {
    std::int32_t pid = 0;
    std::int32_t ppid = 0;
    std::uint32_t uid = 0;
    std::string name;
    std::optional<std::string> path; // executable; absent when unreadable
    std::string commandLine;         // masked arguments joined by spaces, or the name
    std::optional<std::string> cwd;  // absent when unreadable
    Timestamp start;
    std::uint64_t startTime = 0;      // µs since 1970; with pid, names the process
    std::uint64_t footprint = 0;      // bytes
    std::optional<double> cpuPercent; // absent until the process has been sampled
    std::vector<std::uint16_t> ports; // listening ports
    std::optional<ProcessRole> role;
    std::optional<std::string> agentName; // display name of the matched signature
    std::optional<std::string> framework; // first dev-server framework matching the command line
    std::optional<std::string> project;   // repository holding cwd, when known
    // First agent of the ancestor chain recorded when the process was first
    // seen, and whether that very process (pid and start time) still lives.
    std::optional<std::int32_t> recordedAgentPID;
    std::optional<std::string> recordedAgentName;
    bool recordedAgentAlive = false;

    std::int32_t id() const { return pid; }

    bool operator==(const TrackedProcess&) const = default;
};

} // namespace havlorn
