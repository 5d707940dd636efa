#include "HavlornLogic/sessions/AgentSessionBuilder.h"

#include "HavlornLogic/foundation/PlatformProfile.h"
#include "HavlornLogic/foundation/Text.h"
#include "HavlornLogic/sessions/ProcessTreeWalk.h"

#include <algorithm>
#include <array>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

namespace havlorn::AgentSessionBuilder {
namespace {

using PidTable = std::unordered_map<std::int32_t, const TrackedProcess*>;
using ChildrenTable = std::unordered_map<std::int32_t, std::vector<const TrackedProcess*>>;

bool containsAny(std::string_view haystack, std::initializer_list<std::string_view> needles) {
    return std::any_of(needles.begin(), needles.end(),
                       [&](std::string_view n) { return haystack.find(n) != std::string_view::npos; });
}

bool hasAgentAbove(const TrackedProcess& process, const PidTable& pids) {
    std::unordered_set<std::int32_t> visited{process.pid};
    std::int32_t current = process.ppid;
    while (current > 1) {
        if (!visited.insert(current).second) return false; // a loop in the chain
        auto it = pids.find(current);
        if (it == pids.end()) return false;
        // Only the role counts: any agent above, of any user, owns this one.
        if (it->second->role == ProcessRole::agent) return true;
        current = it->second->ppid;
    }
    return false;
}

std::optional<std::string> projectName(const TrackedProcess& root) {
    if (root.project && !root.project->empty()) return root.project;
    if (!root.cwd) return std::nullopt;
    std::string_view cwd = *root.cwd;
    // A trailing slash does not make the last component empty ("/a/app/" is "app").
    while (!cwd.empty() && cwd.back() == '/')
        cwd.remove_suffix(1);
    const auto slash = cwd.rfind('/');
    std::string_view last = slash == std::string_view::npos ? cwd : cwd.substr(slash + 1);
    if (last.empty()) return std::nullopt;
    return std::string(last);
}

SessionActivity activityOf(const std::vector<double>& cpu, double age) {
    if (cpu.empty()) return age >= 120 ? SessionActivity::waiting : SessionActivity::working;
    const double peak = *std::max_element(cpu.begin(), cpu.end());
    if (peak >= 5.0) return SessionActivity::working;
    if (peak < 1.0 && age >= 600) return SessionActivity::idle;
    return SessionActivity::waiting;
}

AgentSession buildSession(const TrackedProcess& root, const std::vector<TrackedProcess>& processes,
                          const PidTable& pids, const ChildrenTable& children, std::uint32_t currentUID,
                          Timestamp now) {
    // Everything below the root, breadth first, through system and foreign
    // processes too so that what they started is still found.
    auto [descendants, visited] = walkBelow(root.pid, children, pids);

    // Processes first seen below this root that have left its tree (their
    // parent ended) while the root still runs.
    for (const auto& p : processes) {
        if (visited.contains(p.pid) || pids.at(p.pid) != &p) continue;
        if (p.pid < minimumPID || p.uid != currentUID || isSystem(p)) continue;
        if (!p.recordedAgentAlive || p.recordedAgentPID != root.pid) continue;
        descendants.push_back(&p);
    }

    AgentSession session{
        .pid = root.pid,
        .startTime = root.startTime,
        .start = root.start,
        .agent = root.agentName.value_or(root.name),
        .project = projectName(root),
        .cwd = root.cwd,
        .activity = SessionActivity::working,
        .footprint = root.footprint,
        .children = {},
        .ports = root.ports,
        .cpuPercent = std::nullopt,
    };
    std::vector<double> cpu;
    if (root.cpuPercent) cpu.push_back(*root.cpuPercent);
    for (const auto* member : descendants) {
        if (member->uid != currentUID || isSystem(*member)) continue;
        session.children.push_back(SessionChild{
            .pid = member->pid,
            .name = member->name,
            .commandLine = member->commandLine,
            .kind = childKind(*member),
            .ports = member->ports,
            .footprint = member->footprint,
        });
        session.footprint += member->footprint;
        session.ports.insert(session.ports.end(), member->ports.begin(), member->ports.end());
        if (member->cpuPercent) cpu.push_back(*member->cpuPercent);
    }
    std::sort(session.ports.begin(), session.ports.end());
    session.ports.erase(std::unique(session.ports.begin(), session.ports.end()), session.ports.end());
    if (!cpu.empty()) {
        double sum = 0;
        for (double c : cpu)
            sum += c;
        session.cpuPercent = sum;
    }
    session.activity = activityOf(cpu, now - root.start);
    return session;
}

} // namespace

bool isSystem(const TrackedProcess& process) {
    if (process.pid < minimumPID) return true;
    if (process.ppid == platform::kKernelThreadParentPid) return true; // kernel threads
    if (platform::isSystemProcessName(process.name)) return true;
    return process.path && platform::hasSystemPathPrefix(*process.path);
}

SessionChildKind childKind(const TrackedProcess& process) {
    std::string haystack = process.commandLine;
    haystack += ' ';
    haystack += process.path.value_or("");
    haystack += ' ';
    haystack += process.name;
    const std::string text = text::lowercased(haystack);

    // MCP first: an MCP server that listens on a port is still an MCP server.
    if (containsAny(text, {"mcp", "modelcontextprotocol"})) return SessionChildKind::mcp;
    if (!process.ports.empty() || process.framework) return SessionChildKind::devServer;
    // Test runners before browsers: a test tool's own headless browser is part of the test run.
    if (containsAny(text, {"vitest", "jest", "pytest", "playwright", "cargo test", "go test", "xcodebuild"}))
        return SessionChildKind::testRunner;
    if (containsAny(text, {"chrome", "chromium", "firefox", "headless"})) return SessionChildKind::browser;
    return SessionChildKind::other;
}

std::vector<AgentSession> build(const std::vector<TrackedProcess>& processes, std::uint32_t currentUID,
                                Timestamp now) {
    PidTable pids;
    ChildrenTable children;
    pids.reserve(processes.size());
    for (const auto& p : processes) {
        pids.emplace(p.pid, &p); // keeps the first entry of a pid
        children[p.ppid].push_back(&p);
    }

    std::vector<const TrackedProcess*> roots;
    for (const auto& p : processes) {
        // A duplicate pid is judged once, by its first entry, so no two sessions share an id.
        if (pids.at(p.pid) != &p) continue;
        if (p.uid != currentUID || p.role != ProcessRole::agent || !p.agentName) continue;
        if (p.pid < minimumPID || isSystem(p) || hasAgentAbove(p, pids)) continue;
        roots.push_back(&p);
    }
    std::stable_sort(roots.begin(), roots.end(), [](const TrackedProcess* a, const TrackedProcess* b) {
        if (a->start != b->start) return a->start < b->start;
        return a->pid < b->pid;
    });

    std::vector<AgentSession> sessions;
    sessions.reserve(roots.size());
    for (const auto* root : roots)
        sessions.push_back(buildSession(*root, processes, pids, children, currentUID, now));
    return sessions;
}

} // namespace havlorn::AgentSessionBuilder
