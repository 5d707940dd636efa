// The questions the application puts before it quits something for someone
// else: a session's quit (its plan, and whether an assistant asked), a tree
// a watchdog found, and an assistant's quit request with what it resolved
// to. Values the state holds and the views read.
// Thread-safety: values.
#pragma once

#include "HavlornCore/process/ProcessIdentity.h"
#include "HavlornLogic/mcp/MCPQuitInbox.h"
#include "HavlornLogic/sessions/SessionQuitPlan.h"

#include <cstdint>
#include <optional>
#include <string>

namespace havlorn {

struct SessionPrompt {
    SessionQuitPlan plan;
    std::uint64_t startTime = 0;
    std::optional<std::string> note;
    bool fromMCP = false;
    bool operator==(const SessionPrompt&) const = default;
};

struct TreeQuitPrompt {
    ProcessIdentity identity;
    std::string title;
    std::string detail;
    std::string rule;
    bool operator==(const TreeQuitPrompt&) const = default;
};

struct MCPPrompt {
    MCPQuitRequest request;
    std::string title;
    std::string detail;
    // The process the request resolved to, when known.
    std::optional<ProcessIdentity> target;
    // A live session's request: answered through the session prompt once its
    // plan is made, never on its own.
    bool awaitingSessionPlan = false;
    bool operator==(const MCPPrompt&) const = default;
};

} // namespace havlorn
