// LaunchJobs: the processes the user's service manager runs as jobs. On this
// platform that is the main pid of every running service of the user's
// systemd manager, asked over sd-bus (its private socket, else the user bus)
// in one list call and one batch of property fetches on one connection, with
// a 2 s limit for the whole question. Such processes have the manager as their
// parent, as left-behind processes do; the ghost classifier passes over them,
// and takes nothing below the manager for an orphan when the answer is not
// complete.
// Also finds the manager itself in a snapshot: the process that adopts the
// user's orphans, read wherever the design says "parent is pid 1".
// Callers: the application's sampler (at most every refreshInterval) and the
// tool's ghost scanner (every scan). The system side is linux/UserUnitJobs.
// Thread-safe: stateless; each call opens and closes its own connection.
#pragma once

#include "HavlornCore/process/ProcessSnapshot.h"

#include <cstdint>
#include <optional>
#include <set>
#include <string>

namespace havlorn::LaunchJobs {

inline constexpr double refreshInterval = 60.0;
// The limit for one runningPIDs call, connection included.
inline constexpr double callTimeLimit = 2.0;

// What the manager said about its jobs. `complete` is false when a manager
// was reached but its answer is missing or partial (a time-out, an error
// reply to the list, a broken connection): any process below it may then be
// a job, and `pids` holds only those learnt before the answer stopped.
struct JobPIDs {
    std::set<std::int32_t> pids;
    bool complete = true;

    static JobPIDs unknown() { return {{}, false}; }
    bool operator==(const JobPIDs&) const = default;
};

// Main pids (> 0) of the running services of uid's user manager. uid's
// manager is reached through $XDG_RUNTIME_DIR when uid is this program's real
// uid, else through /run/user/<uid>. No manager (no trusted socket, or one
// that refuses at once): the empty, complete set. Never throws.
JobPIDs runningPIDs(std::uint32_t uid);

// The same against an explicit runtime folder (its systemd/private socket,
// then its bus socket); for tests with a private manager or a scripted peer.
JobPIDs runningPIDs(std::uint32_t uid, const std::string& runtimeDirectory);

// The user's service manager in the snapshot: owned by uid, parent pid 1,
// named "systemd", and with "--user" in argv when argv is readable. The
// smallest such pid; nullopt when there is none.
std::optional<std::int32_t> userManagerPID(const ProcessSnapshot& snapshot, std::uint32_t uid);

} // namespace havlorn::LaunchJobs
