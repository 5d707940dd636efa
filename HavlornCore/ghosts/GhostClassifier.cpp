/*
 * Finds process trees left running after the agent, IDE or terminal that started them has gone.
 * classify makes two passes over one snapshot: the first filters processes down to candidates or
 * files them as protected, the second keeps candidates with no other candidate above them and adds
 * their descendants. Signature questions go through rootMatch, ghostSignature and framework, which
 * ask the cache when there is one and the engine otherwise.
 */
#include "HavlornCore/ghosts/GhostClassifier.h"

#include "HavlornCore/sessions/LaunchJobs.h"
#include "HavlornLogic/foundation/SecretMasker.h"

#include <algorithm>
#include <map>
#include <string_view>
#include <unordered_set>

namespace havlorn {

namespace {

using Kind = SignatureSet::AgentRoot::Kind;

struct Candidate {
    // Points into the snapshot given to classify, so a candidate must not outlive that call.
    const ProcessRecord* record = nullptr;
    std::string label;
    std::optional<std::string> framework;
    Origin origin = Origin::unknownAgent();
    std::vector<AncestorEntry> chain;
};

// Roots of other kinds do not count here, though classify still takes their end as a sign that a
// process was left behind.
bool isAgentEntry(const AncestorEntry& entry) {
    return entry.root && (entry.root->kind == Kind::agent || entry.root->kind == Kind::ide);
}

// A zombie has ended: its parent has only not collected it yet.
bool isAlive(const AncestorEntry& entry, const ProcessSnapshot& snapshot) {
    const ProcessRecord* record = snapshot[entry.pid];
    // The start time is compared because pids are reused: a newer process under the same pid is
    // not the recorded ancestor.
    return record && record->identity.startTime == entry.startTime && record->status != ProcessStatus::zombie;
}

// Returns a pointer into chain, valid only while the chain is neither changed nor destroyed.
const AncestorEntry* firstAgentEntry(const std::vector<AncestorEntry>& chain) {
    auto it = std::find_if(chain.begin(), chain.end(), isAgentEntry);
    return it == chain.end() ? nullptr : &*it;
}

// Where an upward walk ends: below pid 2, or at the user's manager.
bool endsWalk(std::int32_t pid, const std::optional<std::int32_t>& manager) {
    return pid < 2 || (manager && pid == *manager);
}

std::string lastPathComponent(std::string_view path) {
    std::size_t end = path.size();
    // Stopping at one character keeps "/" itself from being trimmed to nothing.
    while (end > 1 && path[end - 1] == '/')
        --end; // "dir/" names "dir"
    const std::string_view trimmed = path.substr(0, end);
    if (trimmed == "/") return "/";
    const std::size_t slash = trimmed.rfind('/');
    return std::string(slash == std::string_view::npos ? trimmed : trimmed.substr(slash + 1));
}

} // namespace

// The cache is held as a plain pointer and may be null; when given, it must outlive the
// classifier.
GhostClassifier::GhostClassifier(SignatureEngine engine, ProtectedList protectedList,
                                 ProtectionContext context, double minimumAge, MatchCache* cache)
    : engine(std::move(engine)), protectedList(std::move(protectedList)), context(std::move(context)),
      minimumAge(minimumAge), cache(cache) {}

std::optional<AgentRootMatch> GhostClassifier::rootMatch(const ProcessRecord& record) const {
    return cache ? cache->agentRoot(record) : engine.agentRoot(record);
}

std::optional<GhostSignatureMatch> GhostClassifier::ghostSignature(const ProcessRecord& record) const {
    return cache ? cache->ghostSignature(record) : engine.ghostSignature(record);
}

std::optional<std::string> GhostClassifier::framework(const ProcessRecord& record) const {
    return cache ? cache->framework(record) : engine.framework(record);
}

GhostReport GhostClassifier::classify(const ProcessSnapshot& snapshot, const ChainLookup& chainFor,
                                      const LaunchJobs::JobPIDs& launchdJobs) const {
    GhostReport report;
    // The process that adopts the user's orphans, besides pid 1.
    const std::optional<std::int32_t> manager = LaunchJobs::userManagerPID(snapshot, context.currentUID);
    // Filled completely before the second pass, which needs every candidate known to tell roots
    // from the processes below them.
    std::map<std::int32_t, Candidate> candidates;
    // Without the whole job list, the manager's children may be its services.
    const bool managerChildrenUnknown = manager && !launchdJobs.complete;
    report.launchJobsUnknown = managerChildrenUnknown;

    for (const auto& [pid, record] : snapshot.processes) {
        // Cheap tests first: signatures are matched only for the user's own,
        // old enough processes.
        if (record.uid != context.currentUID) continue;
        if (record.status == ProcessStatus::zombie) continue;
        if (record.uptime(snapshot.takenAt) < minimumAge) continue;

        // A live agent, IDE or terminal above it still owns it.
        bool hasLiveOwner = false;
        {
            // Remembers the pids already walked, so a loop in the parent links ends the walk and
            // does not hang it.
            std::unordered_set<std::int32_t> visited{pid};
            std::int32_t p = record.ppid;
            while (!endsWalk(p, manager) && visited.insert(p).second) {
                const ProcessRecord* parent = snapshot[p];
                // A parent absent from the snapshot ends the walk with no owner found.
                if (!parent) break;
                if (rootMatch(*parent)) {
                    hasLiveOwner = true;
                    break;
                }
                p = parent->ppid;
            }
        }
        if (hasLiveOwner) continue;
        // A process the service manager runs as a job has pid 1 or the manager as its normal
        // parent, so that is no sign of abandonment.
        if (launchdJobs.pids.contains(pid)) continue;

        // The ancestry recorded for this process. With no lookup or no record it is empty, and
        // only being an orphan can then mark the process as left behind.
        std::vector<AncestorEntry> chain =
            chainFor ? chainFor(record.identity).value_or(std::vector<AncestorEntry>{})
                     : std::vector<AncestorEntry>{};
        const AncestorEntry* agentEntry = firstAgentEntry(chain);
        // The recorded agent may still run although the parent links no longer lead to it, as when
        // a process in between has exited; such a process is still owned.
        if (agentEntry && isAlive(*agentEntry, snapshot)) continue;

        // A child of pid 1 always counts. A child of the user's manager counts only with the whole
        // job list, as it could otherwise be an unlisted service.
        const bool orphan =
            record.ppid == 1 || (manager && record.ppid == *manager && !managerChildrenUnknown);
        // One ended root in the recorded chain is enough, whatever its kind.
        const bool rootGone = std::any_of(chain.begin(), chain.end(), [&](const AncestorEntry& e) {
            return e.root && !isAlive(e, snapshot);
        });
        if (!rootGone && !orphan) continue;

        auto signature = ghostSignature(record);
        // Such a signature never makes a ghost by itself; it only rides along
        // inside a tree rooted above it.
        if (signature && signature->requiresGhostAncestor) signature.reset();
        auto serverFramework = framework(record);
        // An agentEntry that gets this far is known to have ended, so it suffices without a
        // signature or a framework.
        if (!signature && !serverFramework && !agentEntry) continue;

        // Tried from the strongest evidence to the weakest: the recorded ancestor, then the
        // environment, then the command line and directory. The last branch is reached only with a
        // framework, since the test above requires one of the three.
        Origin origin = Origin::unknownAgent();
        if (agentEntry) {
            origin = Origin::exact(agentEntry->root->agent, agentEntry->identity());
        } else if (auto agent = engine.environmentHint(record.environment)) {
            origin = Origin::likely(*agent, Origin::environmentReason);
        } else if (auto agent = engine.pathHint(record.argv, record.cwd)) {
            origin = Origin::likely(*agent, Origin::commandLineReason);
        } else if (signature) {
            origin = Origin::unknownAgent();
        } else {
            origin = Origin::orphanedDevServer();
        }

        std::string label = signature         ? signature->label
                            : serverFramework ? *serverFramework + " dev server"
                                              : summary(record);

        // No ports and no repository here: port and repository rules are the
        // tree killer's to apply.
        const ProtectionSubject subject(record, {}, std::nullopt);
        // A protected match is reported but is not a candidate, so it does not stop a candidate
        // below it from being a root of its own.
        if (auto reason = protectedList.reason(subject, context, ProtectionCheck{})) {
            report.protectedMatches.push_back(ProtectedGhost{record, std::move(*reason)});
            continue;
        }
        // Moving the chain comes last, because agentEntry points into it and the origin had to be
        // built from it first.
        candidates.emplace(pid, Candidate{&record, std::move(label), std::move(serverFramework),
                                          std::move(origin), std::move(chain)});
    }

    for (const auto& [pid, candidate] : candidates) {
        // A candidate below another candidate belongs to that one's tree.
        bool isRoot = true;
        // With A above B above C, and only A and C candidates, the walk from C passes B, meets A
        // and drops C as a root. C still appears in A's tree through descendants.
        std::unordered_set<std::int32_t> visited{pid};
        const ProcessRecord* self = snapshot[pid];
        std::int32_t p = self ? self->ppid : 1;
        while (!endsWalk(p, manager) && visited.insert(p).second) {
            const ProcessRecord* parent = snapshot[p];
            if (!parent) break;
            if (candidates.contains(p)) {
                isRoot = false;
                break;
            }
            p = parent->ppid;
        }
        if (!isRoot) continue;

        std::vector<ProcessIdentity> members{candidate.record->identity};
        for (const auto& descendant : snapshot.descendants(pid))
            members.push_back(descendant.identity);
        std::vector<std::string> names;
        names.reserve(candidate.chain.size());
        for (const auto& entry : candidate.chain)
            names.push_back(entry.name);
        report.ghosts.emplace_back(*candidate.record, std::move(members), candidate.label,
                                   candidate.framework, candidate.origin, std::move(names));
    }

    // Oldest root first; equal start times are settled by pid, so the same snapshot lists its
    // ghosts in the same order.
    std::sort(report.ghosts.begin(), report.ghosts.end(), [](const Ghost& a, const Ghost& b) {
        if (a.root.identity.startTime != b.root.identity.startTime)
            return a.root.identity.startTime < b.root.identity.startTime;
        return a.root.identity.pid < b.root.identity.pid;
    });
    return report;
}

std::string GhostClassifier::summary(const ProcessRecord& record) {
    if (!record.argv || record.argv->empty()) return record.name;
    // Masked before any word is picked, so the label is put together from masked text only.
    const std::vector<std::string> words = SecretMasker::mask(*record.argv);
    std::string out = lastPathComponent(words.front());
    // Adds the first later word that is not an option, then stops: "/usr/bin/node --inspect
    // /srv/app/server.js" becomes "node server.js".
    for (std::size_t i = 1; i < words.size(); ++i) {
        if (words[i].starts_with('-')) continue;
        out += ' ';
        out += lastPathComponent(words[i]);
        break;
    }
    return out;
}

} // namespace havlorn
