#include "HavlornCore/sessions/LaunchJobs.h"

#include <algorithm>

namespace havlorn::LaunchJobs {

std::optional<std::int32_t> userManagerPID(const ProcessSnapshot& snapshot, std::uint32_t uid) {
    // The map is ordered by pid, so the first hit is the smallest.
    for (const auto& [pid, record] : snapshot.processes) {
        if (record.uid != uid || record.ppid != 1 || record.name != "systemd") continue;
        if (record.argv &&
            std::find(record.argv->begin(), record.argv->end(), "--user") == record.argv->end())
            continue;
        return pid;
    }
    return std::nullopt;
}

} // namespace havlorn::LaunchJobs
