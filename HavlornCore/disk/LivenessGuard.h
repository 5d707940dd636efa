// LivenessGuard: is something using a disk item right now? A process working
// in its folder or project, running from it or holding a file in it open; a
// tool its rule names; a build writing into it; an agent that owns it; the application whose data it
// is. Answers nullopt (free to clean) or one sentence for the user. A pure
// function of the item, its rule's liveness fields, a LivenessInput and the
// time; it never reads the process table. The cleanup planner, dry run and
// runner consult it before acting; the scanner marks items with it.
// Thread-safe: pure functions.
#pragma once

#include "HavlornCore/disk/DiskItem.h"
#include "HavlornCore/disk/LeftoverRuleSet.h"
#include "HavlornCore/disk/LivenessInput.h"
#include "HavlornCore/process/ProcessSnapshot.h"
#include "HavlornLogic/foundation/Time.h"

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace havlorn::LivenessGuard {

// How long after its last change a folder counts as being built into.
inline constexpr double buildWindow = 3600;
// The build tools that write into build output, as the guard names them
// ("cargo is building"). cargo, cmake, go, gradle and the JavaScript package
// managers count only while their arguments say they build (see buildTool).
inline constexpr std::array<std::string_view, 11> buildProcessNames = {
    "cargo", "rustc", "make", "ninja", "cmake", "go", "gradle", "npm", "pnpm", "yarn", "bun"};

// The fields of an item's leftover rule that the guard reads; an absent flag
// counts as false.
struct RuleLiveness {
    std::optional<std::vector<std::string>> blockedWhileRunning;
    std::optional<bool> blockedWhileBuilding;
    std::optional<std::vector<std::string>> agentRoots;
    std::optional<bool> blockedWhileAppRuns;

    static RuleLiveness of(const LeftoverRule& rule) {
        return {rule.blockedWhileRunning, rule.blockedWhileBuilding, rule.agentRoots,
                rule.blockedWhileAppRuns};
    }
};

// "claude" -> "Claude Code", "codex" -> "Codex", "gemini" -> "Gemini CLI"
// (any case); any other name unchanged.
std::string agentName(std::string_view root);

// The build tool of buildProcessNames that the process is while it builds:
// found by its names, by the script a node runs (npm-cli.js, yarn-4.1.cjs)
// or, for gradle, by the class a java runs; nullopt for anything else, and
// for a tool that does not build now: cargo other than build, check, test,
// clippy, doc, install, bench or rustc (run, watch); go other than build,
// install or test (run); a gradle client without a task, or the daemon alone.
std::optional<std::string_view> buildTool(const LivenessInput::Process& process);

// The first process, in the input's order, whose working folder, executable
// or an open file lies at or inside `path`; nullptr when none does.
const LivenessInput::Process* user(std::string_view path, const LivenessInput& input);

// The records of every user whose executable lies in the folder, by pid.
std::vector<ProcessRecord> holders(const std::string& folder, const ProcessSnapshot& snapshot);

// isNewest: the item is its agent's newest chat session.
std::optional<std::string> blocked(const DiskItem& item, const std::optional<RuleLiveness>& rule,
                                   const LivenessInput& input, bool isNewest, Timestamp now);
inline std::optional<std::string> blocked(const DiskItem& item, const LeftoverRule* rule,
                                          const LivenessInput& input, bool isNewest, Timestamp now) {
    return blocked(item, rule ? std::optional<RuleLiveness>(RuleLiveness::of(*rule)) : std::nullopt, input,
                   isNewest, now);
}

} // namespace havlorn::LivenessGuard
