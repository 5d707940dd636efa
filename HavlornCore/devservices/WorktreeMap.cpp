/*
 * Turns dev servers into sorted port rows, and agent sessions into targets limited to the ports of
 * those rows, then compares the two to find agents talking to a server of another worktree. The
 * rows come first, because both targets and warnings take them as input. Repository details come
 * from the servers' own status for rows and from the lookup passed in for sessions. Nothing is
 * kept between calls except the compiled pattern.
 */
#include "HavlornCore/devservices/WorktreeMap.h"

#include "HavlornLogic/foundation/Text.h"

#include <algorithm>
#include <charconv>
#include <regex>

namespace havlorn {

std::string PortWorktreeRow::id() const { return text::formatInt(port) + "-" + text::formatInt(pid); }

std::string WrongServerWarning::id() const { return text::formatInt(agentPID) + "-" + text::formatInt(port); }

namespace PortWorktreeMap {

std::string label(const RepoInfo& info) {
    if (info.worktreeName) return info.repoName + "/" + *info.worktreeName;
    return info.repoName;
}

std::vector<PortWorktreeRow> rows(const std::vector<DevServer>& servers) {
    std::vector<PortWorktreeRow> out;
    for (const auto& s : servers) {
        // The order matters: pid and repo are tested before the code below dereferences them, and
        // info() is null for a folder without a readable repository.
        if (!s.ownedByCurrentUser || !s.pid || !s.repo || !s.repo->info()) continue;
        const RepoInfo& info = *s.repo->info();
        for (const auto port : s.ports)
            out.push_back({port, *s.pid, s.framework.value_or(s.name), info.repoName, label(info),
                           info.headLabel(), info.mainRepoPath, info.workTreePath,
                           info.worktreeName.has_value()});
    }
    // Sorting by pid within a port decides which server warnings compares against, since it takes
    // the first row it finds for a port.
    std::stable_sort(out.begin(), out.end(), [](const PortWorktreeRow& a, const PortWorktreeRow& b) {
        if (a.port != b.port) return a.port < b.port;
        return a.pid < b.pid;
    });
    return out;
}

std::vector<WrongServerWarning> warnings(const std::vector<AgentTarget>& agents,
                                         const std::vector<PortWorktreeRow>& rows) {
    std::vector<WrongServerWarning> out;
    for (const auto& target : agents) {
        for (const auto port : target.ports) { // a set: ascending
            const auto row = std::find_if(rows.begin(), rows.end(),
                                          [port](const PortWorktreeRow& r) { return r.port == port; });
            // A port served from an unrelated repository is no mix-up between worktrees, so it
            // gives no warning.
            if (row == rows.end() || row->mainRepoPath != target.repo.mainRepoPath) continue;
            // Folder paths decide when both sides have one, as two worktrees can carry equal
            // labels. Otherwise the labels are compared: "app/fix" against "app" differs and
            // warns.
            const bool same = target.repo.workTreePath && row->workTreePath
                                  ? *target.repo.workTreePath == *row->workTreePath
                                  : label(target.repo) == row->worktreeLabel;
            if (same) continue;
            out.push_back(
                {port, target.agent, target.pid, label(target.repo), row->worktreeLabel, row->branch});
        }
    }
    return out;
}

std::set<std::uint16_t> mentionedPorts(std::string_view text) {
    // The closing word boundary rejects longer numbers whole: "localhost:123456" gives no match
    // rather than port 12345.
    static const std::regex pattern(R"((?:localhost|127\.0\.0\.1|0\.0\.0\.0|\[::1\]):(\d{2,5})\b)",
                                    std::regex::ECMAScript | std::regex::icase);
    std::set<std::uint16_t> out;
    for (std::cregex_iterator it(text.data(), text.data() + text.size(), pattern), end; it != end; ++it) {
        const auto& digits = (*it)[1];
        unsigned value = 0;
        const auto [ptr, ec] = std::from_chars(digits.first, digits.second, value);
        // Five digits can still exceed a port: 70000 would wrap to 4464 in the cast below, so the
        // range is checked first.
        if (ec != std::errc() || ptr != digits.second || value == 0 || value > 65535) continue;
        out.insert(static_cast<std::uint16_t>(value));
    }
    return out;
}

std::vector<AgentTarget> targets(const std::vector<AgentSession>& sessions,
                                 const std::vector<PortWorktreeRow>& rows, const ProcessSnapshot& snapshot,
                                 const DevServerList::RepoLookup& repo, const ConnectedLookup& connected) {
    if (rows.empty()) return {};
    std::set<std::uint16_t> rowPorts;
    for (const auto& r : rows)
        rowPorts.insert(r.port);

    struct Pending {
        const AgentSession* session;
        RepoInfo info;
        std::vector<std::int32_t> pids;
    };
    // Sessions are collected before any connection is looked up, so that one call to connected
    // covers all their pids. The entries point into the caller's sessions, which must stay
    // unchanged until the end.
    std::vector<Pending> pending;
    std::vector<std::int32_t> allPids;
    for (const auto& session : sessions) {
        if (!session.cwd) continue;
        const auto status = repo(*session.cwd);
        if (!status || !status->info()) continue;
        Pending p{&session, *status->info(), {session.pid}};
        for (const auto& child : session.children)
            p.pids.push_back(child.pid);
        allPids.insert(allPids.end(), p.pids.begin(), p.pids.end());
        pending.push_back(std::move(p));
    }
    if (pending.empty()) return {};
    const auto connectedByPid = connected(allPids);

    std::vector<AgentTarget> out;
    for (const auto& p : pending) {
        std::set<std::uint16_t> ports;
        for (const auto pid : p.pids) {
            if (const auto it = connectedByPid.find(pid); it != connectedByPid.end())
                ports.insert(it->second.begin(), it->second.end());
            // A null record means the snapshot does not have this pid; its connections, if any,
            // still count.
            if (const ProcessRecord* record = snapshot[pid]) {
                const auto mentioned = mentionedPorts(record->commandLine());
                ports.insert(mentioned.begin(), mentioned.end());
            }
        }
        // A port without a row could never warn. The target itself stays even when its set ends up
        // empty.
        std::erase_if(ports, [&](std::uint16_t port) { return !rowPorts.contains(port); });
        out.push_back({p.session->agent, p.session->pid, p.info, std::move(ports)});
    }
    return out;
}

} // namespace PortWorktreeMap

} // namespace havlorn
