// SessionQuitPlan: what quitting one agent session would stop and what it
// leaves alone, member by member (QuitMember), with the figures the
// confirmation sheet shows. Made by SessionQuitPlanner; the application shows
// it and, only when canQuit(), stops the whole process tree of each killRoots()
// member through its tree killer.
// Thread-safe: plain value.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace havlorn {

struct QuitMember {
    std::int32_t pid = 0;
    // The pid's start time in the snapshot the plan was made from (0 when
    // unknown): a later stop signals the member only while it still matches.
    std::uint64_t startTime = 0;
    std::string name;
    std::string commandLine;
    std::uint64_t footprint = 0;
    std::vector<std::uint16_t> ports;
    bool included = false;                 // quitting the session stops it
    std::optional<std::string> skipReason; // present exactly when not included
    // Included, started by the session, now outside its tree, and its parent is
    // not in the plan: its own tree must be stopped separately.
    bool detached = false;

    std::int32_t id() const { return pid; }

    bool operator==(const QuitMember&) const = default;
};

struct SessionQuitPlan {
    std::int32_t rootPID = 0;
    std::string agent;
    // The root, its descendants breadth first, then detached processes.
    std::vector<QuitMember> members;

    // The root's `included`; false when the root is not a member.
    bool canQuit() const;
    // Footprint of the included members; saturates at the largest value
    // rather than wrapping.
    std::uint64_t freedBytes() const;
    // Ports of the included members, each once, ascending.
    std::vector<std::uint16_t> ports() const;
    // Included members that are the root or detached, in member order: the
    // trees to stop. Meaningless when !canQuit(); callers then stop nothing.
    std::vector<QuitMember> killRoots() const;

    bool operator==(const SessionQuitPlan&) const = default;
};

} // namespace havlorn
