// AgentSessionScan: the bridge from the process model to the shared session
// logic. sessions() turns every process of a snapshot into a TrackedProcess
// (role and agent from the signature file, dev-server framework, project,
// the agent its recorded ancestry names, ports and CPU) and lets
// AgentSessionBuilder group them; quitPlan() turns every process into a
// QuitCandidate with its protection flags and lets SessionQuitPlanner decide
// what quitting one session stops and skips. Command lines are masked.
// Callers: the application's sampler (twice per refresh, and for a quit plan
// on a fresh snapshot with details); the chain lookup is its recorder's. The
// overloads that take a MatchCache ask it instead of the engine, so a caller
// that scans every few seconds matches each process once for its life; given
// a MaskedCommandLines they mask each command line once for its life too.
// Thread-safe: stateless; pure apart from the functions passed in (and the
// caches, which lookups fill).
#pragma once

#include "HavlornCore/process/ProcessSnapshot.h"
#include "HavlornCore/protection/ProtectionRules.h"
#include "HavlornCore/sessions/AncestryRecorder.h"
#include "HavlornCore/signatures/SignatureEngine.h"
#include "HavlornCore/signatures/SignatureMatchCache.h"
#include "HavlornLogic/foundation/Time.h"
#include "HavlornLogic/sessions/AgentSession.h"
#include "HavlornLogic/sessions/SessionQuitPlan.h"
#include "HavlornLogic/sessions/SessionQuitPlanner.h"
#include "HavlornLogic/sessions/TrackedProcess.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace havlorn::AgentSessionScan {

using ChainLookup = std::function<std::optional<std::vector<AncestorEntry>>(const ProcessIdentity&)>;
// A working folder to its project name; nullopt when it names none.
using RepoNameLookup = std::function<std::optional<std::string>(const std::string&)>;
using PortTable = std::unordered_map<std::int32_t, std::vector<std::uint16_t>>;
using CPUTable = std::unordered_map<std::int32_t, double>;

// The built-in rules a session member is checked against, in order ("agents"
// is left out: quitting a session must be able to stop its agents).
inline constexpr const char* quitDefaultRuleIDs[] = {"docker", "podman", "databases"};

// Masked command lines by process identity. Masking is most of a scan's
// work, and a process's arguments are read once per identity (the
// enumerator's cache), so a line is masked again only for a new identity or
// changed arguments (an exec). Lines of processes gone from the last scanned
// snapshot are dropped. Not thread-safe: one scanner at a time.
class MaskedCommandLines {
  public:
    // The masked command line of the record (SecretMasker::maskCommandLine).
    const std::string& of(const ProcessRecord& record);
    // Drops the lines of identities the snapshot does not hold.
    void keepOnly(const ProcessSnapshot& snapshot);
    std::size_t size() const { return lines_.size(); }

  private:
    struct Line {
        SharedTextList argv;
        std::string name; // the command when argv is absent
        std::string masked;
    };
    std::unordered_map<ProcessIdentity, Line> lines_;
};

// The nearest agent (kind agent) in a recorded chain, and whether that very
// process (pid and start time) is in the snapshot.
struct RecordedAgent {
    std::int32_t pid = 0;
    std::string agent;
    bool alive = false;
};
std::optional<RecordedAgent> recordedAgent(const ProcessIdentity& identity, const ProcessSnapshot& snapshot,
                                           const ChainLookup& chain);

// One TrackedProcess per record, then AgentSessionBuilder::build.
std::vector<AgentSession> sessions(const ProcessSnapshot& snapshot, const SignatureEngine& engine,
                                   const ChainLookup& chain, const RepoNameLookup& repoName,
                                   const PortTable& ports, const CPUTable& cpu, std::uint32_t currentUID,
                                   Timestamp now);
std::vector<AgentSession> sessions(const ProcessSnapshot& snapshot, MatchCache& matches,
                                   const ChainLookup& chain, const RepoNameLookup& repoName,
                                   const PortTable& ports, const CPUTable& cpu, std::uint32_t currentUID,
                                   Timestamp now, MaskedCommandLines* masked = nullptr);

// The TrackedProcess of one record (what sessions() builds for each).
TrackedProcess trackedProcess(const ProcessRecord& record, const ProcessSnapshot& snapshot,
                              const SignatureEngine& engine, const ChainLookup& chain,
                              const RepoNameLookup& repoName, const PortTable& ports, const CPUTable& cpu);
TrackedProcess trackedProcess(const ProcessRecord& record, const ProcessSnapshot& snapshot,
                              MatchCache& matches, const ChainLookup& chain, const RepoNameLookup& repoName,
                              const PortTable& ports, const CPUTable& cpu,
                              MaskedCommandLines* masked = nullptr);

// One QuitCandidate per record, then SessionQuitPlanner::plan for the
// session's root pid and agent.
SessionQuitPlan quitPlan(const AgentSession& session, const ProcessSnapshot& snapshot,
                         const ChainLookup& chain, const PortTable& ports, const ProtectedList& protectedList,
                         const ProtectionContext& context);

} // namespace havlorn::AgentSessionScan
