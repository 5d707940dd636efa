// GhostClassifier: decides which of the current user's processes were left
// behind by something that has gone, groups them into trees, names each
// tree's origin and label, and sets aside those that the protection rules
// forbid to signal. Input: one snapshot, the ancestor chain recorded at each
// process's birth (AncestryRecorder::chain) and the pids the user's service
// manager runs as jobs (LaunchJobs::runningPIDs).
// Where the design says "parent is pid 1", read "parent is pid 1 or the
// user's service manager" (systemd --user adopts orphans here); the manager
// is found once per classification, and parent walks stop at it as at pid 1.
// When the manager's job list is not complete, a child of the manager may be
// one of its services: nothing is an orphan for being its child in that pass
// (a recorded agent that has gone still makes a ghost).
// Callers: the application's sampler on every refresh, the tool's ghost
// scanner; summary() labels processes in rows, sheets and notifications.
// Thread-safe: classify() writes into the match cache when one is given, so
// run it where that cache is confined; without a cache it touches no shared
// state.
#pragma once

#include "HavlornCore/ghosts/Ghost.h"
#include "HavlornCore/process/ProcessRecord.h"
#include "HavlornCore/process/ProcessSnapshot.h"
#include "HavlornCore/protection/ProtectionRules.h"
#include "HavlornCore/sessions/AncestryRecorder.h"
#include "HavlornCore/sessions/LaunchJobs.h"
#include "HavlornCore/signatures/SignatureEngine.h"
#include "HavlornCore/signatures/SignatureMatchCache.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace havlorn {

class GhostClassifier {
  public:
    // The recorded chain of a process, nearest ancestor first; nullopt when none.
    using ChainLookup = std::function<std::optional<std::vector<AncestorEntry>>(const ProcessIdentity&)>;

    // Seconds; the settings' default ghost minimum age.
    static constexpr double defaultMinimumAge = 60.0;

    SignatureEngine engine;
    ProtectedList protectedList;
    ProtectionContext context;
    double minimumAge = defaultMinimumAge;
    // Not owned; nullptr sends every lookup to the engine.
    MatchCache* cache = nullptr;

    GhostClassifier(SignatureEngine engine, ProtectedList protectedList, ProtectionContext context,
                    double minimumAge, MatchCache* cache);

    // Ghosts oldest root first (equal start times by pid); protected matches
    // in the order the snapshot lists them. Asks chainFor at most once per
    // process, only for processes that pass the cheap tests. Never fails.
    GhostReport classify(const ProcessSnapshot& snapshot, const ChainLookup& chainFor,
                         const LaunchJobs::JobPIDs& launchdJobs) const;

    // A short label: the program's last path component and the first later
    // argument that is no option (also by its last path component), masked;
    // the name when the arguments are unknown or empty. "node server.js".
    static std::string summary(const ProcessRecord& record);

  private:
    std::optional<AgentRootMatch> rootMatch(const ProcessRecord& record) const;
    std::optional<GhostSignatureMatch> ghostSignature(const ProcessRecord& record) const;
    std::optional<std::string> framework(const ProcessRecord& record) const;
};

} // namespace havlorn
