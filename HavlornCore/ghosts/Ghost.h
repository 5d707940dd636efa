// Ghost, ProtectedGhost and GhostReport: what one ghost classification found.
// A Ghost is one left-behind process tree: its root record, its members (root
// first, then every descendant breadth first), the label shown for it, the
// dev-server framework of its root, its origin and the names of the root's
// ancestors as recorded at its birth. Its ports, footprint and repository are
// filled by the caller after classification (the sampler all three, the
// ghost scanner the footprint). A ProtectedGhost is a process that passed
// every ghost test but must never be signalled, with the reason.
// Made by GhostClassifier; read by the application's state, the reaper, the
// kill log and the command-line documents. Thread-safe: plain values.
#pragma once

#include "HavlornCore/devservices/RepoStatus.h"
#include "HavlornCore/ghosts/Origin.h"
#include "HavlornCore/process/ProcessIdentity.h"
#include "HavlornCore/process/ProcessRecord.h"
#include "HavlornCore/protection/ProtectionReason.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace havlorn {

struct Ghost {
    ProcessRecord root;
    std::vector<ProcessIdentity> members;
    std::string label;
    std::optional<std::string> framework;
    Origin origin = Origin::unknownAgent();
    std::vector<std::string> chainAtBirth;
    // Filled after classification.
    std::vector<std::uint16_t> ports;
    std::uint64_t footprint = 0;
    std::optional<RepoStatus> repo;

    Ghost(ProcessRecord root, std::vector<ProcessIdentity> members, std::string label,
          std::optional<std::string> framework, Origin origin, std::vector<std::string> chainAtBirth);

    // The root's identity text, "<pid>@<startTime>".
    std::string id() const { return root.identity.description(); }
    // Exactly when the origin is orphanedDevServer.
    bool isDevServer() const { return origin.kind() == Origin::Kind::orphanedDevServer; }

    // Every port that `portsByPid` lists for a member's pid, each once,
    // ascending: how the sampler and the tool fill `ports`.
    std::vector<std::uint16_t>
    memberPorts(const std::unordered_map<std::int32_t, std::vector<std::uint16_t>>& portsByPid) const;

    bool operator==(const Ghost&) const = default;
};

// What stopping a list of ghosts frees: their count, footprints summed
// (saturating) and ports, each once, ascending. The one tally behind every
// figure that names stopping the listed ghosts (the left-behind caption, the
// stop-all buttons, the status report, the widget), so they count the same
// set that kill-all stops.
struct GhostTotals {
    std::size_t count = 0;
    std::uint64_t bytes = 0;
    std::vector<std::uint16_t> ports;

    static GhostTotals of(const std::vector<Ghost>& ghosts);
    bool operator==(const GhostTotals&) const = default;
};

struct ProtectedGhost {
    ProcessRecord record;
    ProtectionReason reason;

    bool operator==(const ProtectedGhost&) const = default;
};

struct GhostReport {
    std::vector<Ghost> ghosts;
    std::vector<ProtectedGhost> protectedMatches;
    // The user's manager did not give its whole job list, so processes it
    // adopted were not taken as orphans in this pass.
    bool launchJobsUnknown = false;

    bool operator==(const GhostReport&) const = default;
};

} // namespace havlorn
