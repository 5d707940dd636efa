// SessionTree: an agent session's processes as one cheap look at the table
// saw them: the session process, its ancestors (the recorded chains need
// their signature matches) and every descendant, with the path and arguments
// of the user's own. The session-end reap takes it first, before anything
// slow, so that an agent which exits right after its hook still has its tree
// recorded; the waiter takes it again while it waits, so that what the
// session starts later is known too. Also finds, in the chains recorded while
// it ran, a session that was gone before anything could look at it.
// Called by the `reap` command. Thread-safe: plain values; capture reads the
// table through the given reader.
#pragma once

#include "HavlornCore/process/ProcessSnapshot.h"
#include "HavlornCore/process/ProcessTableReader.h"
#include "HavlornCore/sessions/AncestryRecorder.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

namespace havlorn {

struct SessionTree {
    // A process's children; nullopt when the system keeps no child lists
    // (then capture reads the whole table once).
    using ChildLister = std::function<std::optional<std::vector<std::int32_t>>(std::int32_t)>;

    // The session process as found; nullopt when the pid was not running.
    std::optional<ProcessIdentity> session;
    // Its ancestors, itself and its descendants, taken at one time.
    ProcessSnapshot snapshot;

    static SessionTree capture(const ProcessTableReader& reader, const ChildLister& children,
                               std::int32_t pid, Timestamp now);

    // The variable a wrapper exports to the agent it starts (a token of its
    // own): every process of that session inherits it, so what the session
    // leaves is known even where no look saw it being born.
    static constexpr std::string_view tagVariable = "HAVLORN_REAP_SESSION";

    // Chains for the processes of `snapshot` whose environment holds
    // tagVariable=tag and that `known` has no chain for: each names `root`
    // alone. `exceptPID` (the waiter, which carries the tag too) is left out.
    static std::vector<AncestryRecorder::Record> taggedChains(const ProcessSnapshot& snapshot,
                                                              std::string_view tag, const AncestorEntry& root,
                                                              const AncestryRecorder& known,
                                                              std::int32_t exceptPID);

    // The session root that a recorded chain names under `pid`: of the
    // entries with that pid that started no later than `notAfter`, the one
    // started last. nullopt when no chain names the pid.
    static std::optional<ProcessIdentity> recordedRoot(const std::vector<AncestryRecorder::Record>& records,
                                                       std::int32_t pid, Timestamp notAfter);
};

} // namespace havlorn
