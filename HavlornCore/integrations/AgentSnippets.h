// Shell functions for agents that have no session-end hook: pasted into the
// shell's start-up file, each starts, in a subshell, the command-line tool's
// `reap --after-exit` for that agent (it records the process that runs it and
// waits in the background for it to end), then execs the agent's real
// command in that same process, so the function returns the agent's own exit
// status. The subshell exports a session tag first, which every process of
// the session inherits. Read by the reaper settings pane. The snippets work
// in bash and zsh alike (the subshell drops the function before exec, which
// in zsh would run it).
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

// The start-up file of a login shell, from its path as $SHELL gives it:
// "~/.zshrc" for zsh; "~/.bashrc" for bash, for any other shell and for none
// (the snippets are bash and zsh alike, and bash is Debian's login shell).
std::string startupFile(std::string_view shell);

// Nine lines without a final line feed, the first naming the start-up file
// `file`.
// The agent name is always put between single quotes (an inner quote as
// '\''); the command goes in bare.
std::string snippet(std::string_view agent, std::string_view command, std::string_view file);

// Codex, Gemini CLI and Cursor CLI, in that order, for the start-up file of
// this process's $SHELL.
const std::vector<Entry>& all();

} // namespace havlorn::AgentSnippets
