// SessionQuitPlanner: works out, from a fresh pass over the process table,
// what quitting one agent session stops and what it must skip, and why (a
// sentence the user reads). System processes (AgentSessionBuilder::isSystem),
// other users' processes, Havlorn itself, the frontmost app, the user's
// terminal shells and protected processes are skipped; the session can be quit
// only when its root is not skipped.
//
// The application calls plan() when the user (or an MCP quit request) asks to
// quit a session, with one QuitCandidate per process of every user.
//
// Contract: a candidate's recordedSessionPID is set only while the agent
// recorded above it, the same process by pid AND start time, is still alive.
// The planner has no start times, so a recorded pid that has since been reused
// by another process would otherwise pull unrelated processes into the plan.
// Thread-safe: pure functions, no state between calls.
#pragma once

#include "HavlornLogic/sessions/SessionQuitPlan.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace havlorn {

struct QuitCandidate {
    std::int32_t pid = 0;
    std::uint64_t startTime = 0; // microseconds since 1970; 0 when unknown
    std::int32_t ppid = 0;
    std::uint32_t uid = 0;
    std::string name; // a login shell's name begins with "-"
    std::optional<std::string> path;
    std::string commandLine; // masked, as TrackedProcess::commandLine
    std::uint64_t footprint = 0;
    std::vector<std::uint16_t> ports;
    bool hasControllingTTY = false;
    // Pid of the agent recorded above the process when first seen; see the
    // contract above.
    std::optional<std::int32_t> recordedSessionPID;
    bool userProtected = false;                   // one of the user's rules covers it
    bool havlorn = false;                         // one of Havlorn's own processes
    bool frontmost = false;                       // the frontmost application
    std::optional<std::string> defaultProtection; // label of the built-in rule covering it

    bool operator==(const QuitCandidate&) const = default;
};

namespace SessionQuitPlanner {

// A process with a smaller pid is always skipped as a system process.
inline constexpr std::int32_t minimumPID = 100;
// Interactive shells, by name.
inline constexpr std::array<std::string_view, 6> shellNames = {"bash", "zsh", "fish", "sh", "dash", "tcsh"};

// True for a shell name, a login shell's leading "-" (one) dropped.
bool isShellName(std::string_view name);

// Candidates may come in any order; it decides the order of siblings and of
// detached members. Duplicate pids: the first entry stands for that pid.
SessionQuitPlan plan(std::int32_t rootPID, const std::string& agent,
                     const std::vector<QuitCandidate>& processes, std::uint32_t currentUID);

} // namespace SessionQuitPlanner
} // namespace havlorn
