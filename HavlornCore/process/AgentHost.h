// AgentHost: which running application hosts an AI agent (a terminal or an
// editor's integrated terminal), by walking up the agent's parents in a
// process snapshot, and whether that host is the frontmost application. The
// application reads the frontmost window's pid and desktop id itself and
// passes them in (unknown on Wayland). Used before posting an agent
// notification and when opening an agent's terminal.
// Thread-safe: pure functions over constant tables.
#pragma once

#include "HavlornCore/process/ProcessSnapshot.h"

#include <cstdint>
#include <optional>
#include <set>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace havlorn::AgentHost {

// Desktop ids of terminals and editors with integrated terminals.
const std::unordered_set<std::string_view>& terminalDesktopIDs();

// The parent pids of pid, nearest first, at most `limit`; never pid itself,
// pid 0, init or the user's service manager (systemd --user); stops at a
// parent missing from the snapshot and on a loop.
std::vector<std::int32_t> ancestors(std::int32_t pid, const ProcessSnapshot& snapshot, int limit);

// First rule that applies: no frontmost pid → false; the agent itself is
// frontmost → true; known ancestors → whether the frontmost pid is one of
// them; else whether the frontmost desktop id is a terminal's.
bool isFrontmost(std::optional<std::int32_t> agentPID, const std::vector<std::int32_t>& ancestors,
                 std::optional<std::int32_t> frontmostPID,
                 std::optional<std::string_view> frontmostDesktopID);

// The nearest ancestor that is a running application.
std::optional<std::int32_t> hostApp(const std::vector<std::int32_t>& ancestors,
                                    const std::set<std::int32_t>& appPIDs);

} // namespace havlorn::AgentHost
