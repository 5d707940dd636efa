// The port and worktree map: for every port of the user's dev servers that
// run inside a git repository, which repository, worktree and branch serve
// it; and a warning when an agent working in one worktree talks to a dev
// server started from another worktree of the same repository.
// The sampler turns each refresh's dev-server list into rows, builds one
// target per live agent session (the ports its processes are connected to on
// loopback or name on their command lines) and asks for the warnings; the
// agent-tool sections show both lists.
// Thread-safe: pure functions; the compiled mention pattern is built once.
#pragma once

#include "HavlornCore/devservices/DevServerList.h"
#include "HavlornCore/process/ProcessSnapshot.h"
#include "HavlornCore/devservices/RepoStatus.h"
#include "HavlornLogic/sessions/AgentSession.h"

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace havlorn {

struct PortWorktreeRow {
    std::uint16_t port = 0;
    std::int32_t pid = 0;
    std::string name; // framework when known, else the process name
    std::string repoName;
    std::string worktreeLabel;
    std::optional<std::string> branch; // branch, else the short detached commit
    std::string mainRepoPath;
    std::optional<std::string> workTreePath;
    bool isWorktree = false;

    // "<port>-<pid>".
    std::string id() const;
    bool operator==(const PortWorktreeRow&) const = default;
};

struct WrongServerWarning {
    std::uint16_t port = 0;
    std::string agent;
    std::int32_t agentPID = 0;
    std::string agentWorktree;
    std::string serverWorktree;
    std::optional<std::string> serverBranch;

    // "<agentPID>-<port>".
    std::string id() const;
    bool operator==(const WrongServerWarning&) const = default;
};

namespace PortWorktreeMap {

struct AgentTarget {
    std::string agent;
    std::int32_t pid = 0;
    RepoInfo repo;
    std::set<std::uint16_t> ports;
    bool operator==(const AgentTarget&) const = default;
};

// Remote loopback ports of each pid's established connections (the socket
// scanner's connectedLoopbackPorts); asked once per refresh for the session
// processes only.
using ConnectedLookup =
    std::function<std::map<std::int32_t, std::set<std::uint16_t>>(const std::vector<std::int32_t>& pids)>;

// "repo/worktree" for a linked worktree, else the repository name.
std::string label(const RepoInfo& info);
// One row per port of each own server in a repository; by port, then pid.
std::vector<PortWorktreeRow> rows(const std::vector<DevServer>& servers);
// Per target (in order) and port (ascending): the first row on that port,
// when it serves the same repository from another worktree.
std::vector<WrongServerWarning> warnings(const std::vector<AgentTarget>& agents,
                                         const std::vector<PortWorktreeRow>& rows);
// Ports written as localhost:N, 127.0.0.1:N, 0.0.0.0:N or [::1]:N (any
// case, 2 to 5 digits ending at a word boundary), 0 and >65535 left out.
std::set<std::uint16_t> mentionedPorts(std::string_view text);

// One target per session whose folder resolves to a repository: the ports
// its root and children are connected to or mention, kept to the rows'
// ports. Nothing (and no lookup) when there are no rows.
std::vector<AgentTarget> targets(const std::vector<AgentSession>& sessions,
                                 const std::vector<PortWorktreeRow>& rows, const ProcessSnapshot& snapshot,
                                 const DevServerList::RepoLookup& repo, const ConnectedLookup& connected);

} // namespace PortWorktreeMap

} // namespace havlorn
