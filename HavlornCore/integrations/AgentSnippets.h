// Shell functions for agents that have no session-end hook: pasted into the
// shell's start-up file, each runs the agent's real command and then the
// command-line tool's `reap` for that agent, returning the agent's own exit
// status. Read by the reaper settings pane. The snippets work in bash and
// zsh alike (zsh's `status` is read-only, so the exit status is kept in `rc`).
// Thread-safe: pure function; `all()` is built once, safely on first use.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace havlorn::AgentSnippets {

struct Entry {
    std::string agent;   // label shown in the list
    std::string snippet; // the text to paste
};

// Seven lines without a final line feed. The agent name is always put
// between single quotes (an inner quote as '\''); the command goes in bare.
std::string snippet(std::string_view agent, std::string_view command);

// Codex, Gemini CLI and Cursor CLI, in that order.
const std::vector<Entry>& all();

} // namespace havlorn::AgentSnippets
