// DevServer and DevServerList: every process that listens on a TCP port, as
// one row per process, built once per refresh from the socket scan of the
// current user's processes and the listeners of others. Own entries carry the
// process identity, command line, working folder with its git state,
// framework, ghost flag and protection verdict; other users' entries only the
// pid, name and ports. Listeners whose owner cannot be seen follow holder().
// Callers: the sampler (the popover's server rows, the port and worktree map)
// and the command-line tool's `ls`, `stop`, `ports`, `status` and its MCP
// quit requests.
// Thread-safe: DevServer is a plain value; build keeps no state.
#pragma once

#include "HavlornCore/devservices/RepoStatus.h"
#include "HavlornCore/ports/SocketScanner.h"
#include "HavlornCore/process/ProcessIdentity.h"
#include "HavlornCore/process/ProcessRecord.h"
#include "HavlornCore/process/ProcessSnapshot.h"
#include "HavlornCore/protection/ProtectionReason.h"
#include "HavlornCore/protection/ProtectionRules.h"
#include "HavlornLogic/foundation/Time.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

namespace havlorn {

struct DevServer {
    // "<pid>@<startTime>" for own entries, "foreign-<pid>" for other users',
    // "foreign-uid-<uid>" for listeners whose owner cannot be seen.
    std::string id;
    std::optional<ProcessIdentity> identity;
    std::optional<std::int32_t> pid;  // absent only when the owner cannot be seen
    std::vector<std::uint16_t> ports; // ascending, distinct
    std::string name;
    std::optional<std::string> commandLine; // raw: mask before showing
    std::optional<std::string> cwd;
    std::optional<RepoStatus> repo;
    std::optional<Timestamp> startDate;
    std::uint64_t footprint = 0;
    bool ownedByCurrentUser = false;
    std::optional<ProtectionReason> protection;
    std::optional<std::string> framework;
    bool isGhost = false;
    std::optional<std::int32_t> ppid;

    // Own, unprotected and with an identity: the row may offer quitting.
    bool canKill() const { return ownedByCurrentUser && !protection && identity.has_value(); }

    bool operator==(const DevServer&) const = default;
};

namespace DevServerList {

// The youngest listener that is listed, in seconds, unless a caller asks
// for another age (a test that starts its own servers).
inline constexpr double defaultMinimumAge = 2.0;

// Whose a listener is that no process of the user's seen in the snapshot
// holds, and why it can never be stopped from here.
struct Holder {
    bool ownedByCurrentUser = false;
    ProtectionReason reason = ProtectionReason::otherUser();
    bool operator==(const Holder&) const = default;
};

// The one rule for such a listener, used by every list, report and quit
// request. One whose process cannot be seen (another user's process whose
// descriptors cannot be read, another pid namespace) is still listed, under
// its socket's uid and never with a guessed pid, as a foreign listener:
// nothing shows it is one of the user's dev servers or projects, even on the
// user's own uid (a container's root is root too). It can never be stopped,
// as nothing can be signalled for it: on another uid it reads "Owned by
// another user", on the user's own "Its process can't be seen".
Holder holder(const ForeignListener& listener, std::uint32_t currentUID);

// The user's own dev servers among `servers`: the one count the overview,
// the projects page and `status` give. Other users' listeners and those whose
// process can't be seen are listed, but they are no dev servers of the user's.
std::size_t ownCount(const std::vector<DevServer>& servers);

using RepoLookup = std::function<std::optional<RepoStatus>(const std::string& folder)>;
using FrameworkLookup = std::function<std::optional<std::string>(const ProcessRecord& record)>;

// Own listeners of at least `minimumAge` seconds whose identity matches the snapshot,
// then foreign listeners on ports no own entry claimed (grouped by pid, or by
// uid when the pid is absent; owner and protection from holder()); ghosts
// first, then by first port (none counts as 65535), then by pid (absent last,
// then by uid). `repo` is called once per own entry with a working folder,
// before the protection check; `framework` after it. Never fails.
std::vector<DevServer> build(const ProcessSnapshot& snapshot, const std::vector<ListeningProcess>& listening,
                             const std::vector<ForeignListener>& foreign, const RepoLookup& repo,
                             const ProtectedList& protectedList, const ProtectionContext& context,
                             const FrameworkLookup& framework,
                             const std::unordered_set<std::int32_t>& ghostPIDs,
                             double minimumAge = defaultMinimumAge);

} // namespace DevServerList

} // namespace havlorn
