// AgentSessionBuilder: groups one pass over the process table into live agent
// sessions. A session's root is an agent process of the current user with no
// agent above it; its members are everything the root started (its process
// tree, plus processes recorded below it that have since been re-parented while
// it still runs), less system processes and other users' processes.
//
// The application's sampler calls build() once per pass with every process of
// every user. isSystem() is the one meaning of "system process" for agent
// sessions (the quit planner reuses it): pid below 100, a kernel thread
// (child of pid 2), or a name or executable folder of the Linux platform
// profile. /usr/bin and /bin are not system folders, so an agent run by
// /usr/bin/node is a root.
// Thread-safe: pure functions, no state between calls.
#pragma once

#include "HavlornLogic/foundation/Time.h"
#include "HavlornLogic/sessions/AgentSession.h"
#include "HavlornLogic/sessions/SessionChild.h"
#include "HavlornLogic/sessions/TrackedProcess.h"

#include <cstdint>
#include <vector>

namespace havlorn::AgentSessionBuilder {

// No process with a smaller pid becomes a root, a child or an adopted process.
inline constexpr std::int32_t minimumPID = 100;

// Sessions of currentUID's agents, oldest root first (equal starts by pid).
// Duplicate pids in the input: the first entry stands for that pid.
std::vector<AgentSession> build(const std::vector<TrackedProcess>& processes, std::uint32_t currentUID,
                                Timestamp now);

bool isSystem(const TrackedProcess& process);

// Kind of a process as a session child, judged on the lower-cased command
// line, path and name: mcp, then devServer (a port or a framework), then
// testRunner, browser, other.
SessionChildKind childKind(const TrackedProcess& process);

} // namespace havlorn::AgentSessionBuilder
