// The apps the user muted, as the hog watch needs them: the members of each
// muted app in the latest usage sample (pid and start time), and the desktop
// IDs and names of the muted apps. A process over a limit is let off when
// its identity is listed, when its app unit or one of its first eleven
// ancestors' settles to a muted desktop ID, or, with no unit on the way,
// when its name cut at " Helper" is muted: the usage sampler's own grouping,
// so a child started after the last sample is covered and a reused pid is not.
// Thread-safe: values and pure functions.
#pragma once

#include "HavlornCore/process/ProcessIdentity.h"
#include "HavlornCore/process/ProcessSnapshot.h"
#include "HavlornCore/vitals/AppUsage.h"

#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace havlorn {

struct MutedApps {
    std::set<ProcessIdentity> processes;
    std::set<std::string> desktopIDs;
    std::set<std::string> names;
    bool empty() const { return names.empty(); }
    bool operator==(const MutedApps&) const = default;

    static constexpr int ancestorLimit = 11;

    // From the sample's apps whose name is in `mutedNames`.
    static MutedApps of(const std::vector<AppUsage>& apps, const std::vector<std::string>& mutedNames);

    // cgroupOf: the text of /proc/PID/cgroup, none when unreadable.
    bool covers(const ProcessRecord& record, const ProcessSnapshot& snapshot,
                const std::function<std::optional<std::string>(std::int32_t)>& cgroupOf) const;
};

} // namespace havlorn
