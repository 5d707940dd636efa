#include "HavlornCore/sessions/AgentSessionScan.h"

#include "HavlornLogic/foundation/SecretMasker.h"
#include "HavlornLogic/sessions/AgentSessionBuilder.h"

#include <unordered_set>

namespace havlorn::AgentSessionScan {

namespace {

std::vector<std::uint16_t> portsOf(std::int32_t pid, const PortTable& ports) {
    auto it = ports.find(pid);
    return it == ports.end() ? std::vector<std::uint16_t>{} : it->second;
}

std::string maskedCommandLine(const ProcessRecord& record) {
    return SecretMasker::maskCommandLine(record.commandLine());
}

} // namespace

const std::string& MaskedCommandLines::of(const ProcessRecord& record) {
    auto [it, added] = lines_.try_emplace(record.identity);
    Line& line = it->second;
    // The enumerator hands every record of an identity the same list, so the
    // pointer check is the usual one; records built elsewhere compare by content.
    const bool same =
        !added &&
        (record.argv ? line.argv && (line.argv.shared() == record.argv.shared() || *line.argv == *record.argv)
                     : !line.argv && line.name == record.name);
    if (!same) {
        line.argv = record.argv;
        line.name = record.argv ? std::string() : record.name;
        line.masked = maskedCommandLine(record);
    }
    return line.masked;
}

void MaskedCommandLines::keepOnly(const ProcessSnapshot& snapshot) {
    std::erase_if(lines_, [&snapshot](const auto& item) {
        const ProcessRecord* r = snapshot[item.first.pid];
        return !r || r->identity != item.first;
    });
}

std::optional<RecordedAgent> recordedAgent(const ProcessIdentity& identity, const ProcessSnapshot& snapshot,
                                           const ChainLookup& chain) {
    if (!chain) return std::nullopt;
    const auto entries = chain(identity);
    if (!entries) return std::nullopt;
    for (const auto& entry : *entries) {
        // IDE and terminal entries are passed over: only an agent is a session.
        if (!entry.root || entry.root->kind != SignatureSet::AgentRoot::Kind::agent) continue;
        const ProcessRecord* live = snapshot[entry.pid];
        return RecordedAgent{entry.pid, entry.root->agent,
                             live && live->identity.startTime == entry.startTime};
    }
    return std::nullopt;
}

namespace {

// Matcher is the engine itself or a MatchCache over it: both answer
// agentRoot() and framework() for a record.

// What the builder needs of every process to find roots and walk trees,
// from its match and recorded agent.
TrackedProcess shape(const ProcessRecord& r, const std::optional<AgentRootMatch>& match,
                     const std::optional<RecordedAgent>& agent) {
    TrackedProcess t;
    t.pid = r.pid();
    t.ppid = r.ppid;
    t.uid = r.uid;
    t.start = r.identity.startDate();
    t.startTime = r.identity.startTime;
    if (match) {
        t.role = processRoleFromString(toString(match->kind));
        t.agentName = match->agent;
    }
    if (agent) {
        t.recordedAgentPID = agent->pid;
        t.recordedAgentName = agent->agent;
        t.recordedAgentAlive = agent->alive;
    }
    return t;
}

// What a session shows of its root and members.
template <typename Matcher>
void fill(TrackedProcess& t, const ProcessRecord& r, Matcher& matcher, const RepoNameLookup& repoName,
          const PortTable& ports, const CPUTable& cpu, MaskedCommandLines* masked) {
    t.name = r.name;
    t.path = r.path;
    t.commandLine = masked ? masked->of(r) : maskedCommandLine(r);
    t.cwd = r.cwd;
    t.footprint = r.footprint;
    if (auto it = cpu.find(t.pid); it != cpu.end()) t.cpuPercent = it->second;
    t.ports = portsOf(t.pid, ports);
    t.framework = matcher.framework(r); // over the raw command line
    if (r.cwd && repoName) t.project = repoName(*r.cwd);
}

template <typename Matcher>
TrackedProcess track(const ProcessRecord& r, const ProcessSnapshot& snapshot, Matcher& matcher,
                     const ChainLookup& chain, const RepoNameLookup& repoName, const PortTable& ports,
                     const CPUTable& cpu, MaskedCommandLines* masked) {
    TrackedProcess t = shape(r, matcher.agentRoot(r), recordedAgent(r.identity, snapshot, chain));
    fill(t, r, matcher, repoName, ports, cpu, masked);
    return t;
}

template <typename Matcher>
std::vector<AgentSession> build(const ProcessSnapshot& snapshot, Matcher& matcher, const ChainLookup& chain,
                                const RepoNameLookup& repoName, const PortTable& ports, const CPUTable& cpu,
                                std::uint32_t currentUID, Timestamp now, MaskedCommandLines* masked) {
    // Every process's match and recorded agent decide whether a session can
    // hold it: an agent, what runs below one and a process whose recorded
    // agent lives. Only those are shaped for the builder, in the table's pid
    // order; the rest of a large table (most of it) would be built and
    // dropped every pass. The builder's look for an agent above an agent
    // meets only members: the chain from that agent down is below it.
    struct Looked {
        const ProcessRecord* record;
        std::optional<AgentRootMatch> match;
        std::optional<RecordedAgent> agent;
    };
    std::vector<Looked> looked;
    std::vector<std::int32_t> below; // the agents, then everything under them
    looked.reserve(snapshot.processes.size());
    for (const auto& [pid, record] : snapshot.processes) {
        auto match = matcher.agentRoot(record);
        if (match && match->kind == SignatureSet::AgentRoot::Kind::agent) below.push_back(pid);
        looked.push_back({&record, std::move(match), recordedAgent(record.identity, snapshot, chain)});
    }
    std::unordered_set<std::int32_t> member(below.begin(), below.end());
    for (std::size_t next = 0; next < below.size(); ++next) {
        const auto children = snapshot.children.find(below[next]);
        if (children == snapshot.children.end()) continue;
        for (const auto child : children->second)
            if (member.insert(child).second) below.push_back(child);
    }
    std::vector<TrackedProcess> tracked;
    for (const auto& l : looked) {
        if (!member.contains(l.record->pid()) && !(l.agent && l.agent->alive)) continue;
        tracked.push_back(shape(*l.record, l.match, l.agent));
        fill(tracked.back(), *l.record, matcher, repoName, ports, cpu, masked);
    }
    if (masked) masked->keepOnly(snapshot);
    return AgentSessionBuilder::build(tracked, currentUID, now);
}

} // namespace

TrackedProcess trackedProcess(const ProcessRecord& record, const ProcessSnapshot& snapshot,
                              const SignatureEngine& engine, const ChainLookup& chain,
                              const RepoNameLookup& repoName, const PortTable& ports, const CPUTable& cpu) {
    return track(record, snapshot, engine, chain, repoName, ports, cpu, nullptr);
}

TrackedProcess trackedProcess(const ProcessRecord& record, const ProcessSnapshot& snapshot,
                              MatchCache& matches, const ChainLookup& chain, const RepoNameLookup& repoName,
                              const PortTable& ports, const CPUTable& cpu, MaskedCommandLines* masked) {
    return track(record, snapshot, matches, chain, repoName, ports, cpu, masked);
}

std::vector<AgentSession> sessions(const ProcessSnapshot& snapshot, const SignatureEngine& engine,
                                   const ChainLookup& chain, const RepoNameLookup& repoName,
                                   const PortTable& ports, const CPUTable& cpu, std::uint32_t currentUID,
                                   Timestamp now) {
    return build(snapshot, engine, chain, repoName, ports, cpu, currentUID, now, nullptr);
}

std::vector<AgentSession> sessions(const ProcessSnapshot& snapshot, MatchCache& matches,
                                   const ChainLookup& chain, const RepoNameLookup& repoName,
                                   const PortTable& ports, const CPUTable& cpu, std::uint32_t currentUID,
                                   Timestamp now, MaskedCommandLines* masked) {
    return build(snapshot, matches, chain, repoName, ports, cpu, currentUID, now, masked);
}

SessionQuitPlan quitPlan(const AgentSession& session, const ProcessSnapshot& snapshot,
                         const ChainLookup& chain, const PortTable& ports, const ProtectedList& protectedList,
                         const ProtectionContext& context) {
    std::vector<QuitCandidate> candidates;
    candidates.reserve(snapshot.processes.size());
    for (const auto& [pid, r] : snapshot.processes) {
        QuitCandidate c;
        c.pid = pid;
        c.startTime = r.identity.startTime;
        c.ppid = r.ppid;
        c.uid = r.uid;
        c.name = r.name;
        c.path = r.path;
        c.commandLine = maskedCommandLine(r);
        c.footprint = r.footprint;
        c.ports = portsOf(pid, ports);
        c.hasControllingTTY = r.hasControllingTTY;
        if (auto agent = recordedAgent(r.identity, snapshot, chain); agent && agent->alive)
            c.recordedSessionPID = agent->pid;
        const ProtectionSubject subject(r, c.ports, std::nullopt);
        c.userProtected = protectedList.userMatches(subject);
        // Havlorn's own processes by the same test as the protection rules.
        c.havlorn = pid == context.ownPID || context.ownPrograms.contains(r.path);
        c.frontmost = context.frontmostAppPID && *context.frontmostAppPID == pid;
        for (const char* id : quitDefaultRuleIDs) {
            if (!protectedList.defaultMatches(id, subject)) continue;
            for (const auto& rule : ProtectedList::builtInDefaults())
                if (rule.id == id) c.defaultProtection = rule.label;
            break;
        }
        candidates.push_back(std::move(c));
    }
    return SessionQuitPlanner::plan(session.pid, session.agent, candidates, context.currentUID);
}

} // namespace havlorn::AgentSessionScan
