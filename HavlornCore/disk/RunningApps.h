// The names by which running applications are known, for the liveness
// guard's "this app is running" test: the lower-cased executable basenames
// and process names of the user's processes (Havlorn's own left out), plus
// the desktop IDs of the app units they run in (no ".desktop"). One function
// for the command line and the storage window; `appUnitDesktopIDs` is the
// live lookup of a process's desktop ID through /proc/PID/cgroup.
// Thread-safe: pure function; the live lookup reads /proc.
#pragma once

#include "HavlornCore/process/ProcessSnapshot.h"
#include "HavlornCore/protection/HavlornPrograms.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>

namespace havlorn {

class DesktopIndex;
class ProcFsProcessTable;

// A process's desktop ID, or nullopt when it runs in no app unit.
using DesktopIDLookup = std::function<std::optional<std::string>(std::int32_t pid)>;

std::set<std::string> runningApps(const ProcessSnapshot& snapshot, std::uint32_t uid, const HavlornPrograms& havlorn,
                                  const DesktopIDLookup& desktopIDOf = {});

// Reads the process's app unit and settles its ID against the index. The
// table and index must outlive the lookup.
DesktopIDLookup appUnitDesktopIDs(const ProcFsProcessTable& table, const DesktopIndex& index);

} // namespace havlorn
