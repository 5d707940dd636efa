// Which agents `reap --agent NAME` means. NAME, compared case-insensitively,
// names an agent of the signature file by its name ("Gemini CLI"), its id
// ("gemini-cli") or the first word of its name ("gemini"), so the short names
// of the wrapper snippets reach the agents the signatures know ("Cursor"
// names the editor and "Cursor Agent" alike). The agents and IDEs of the
// roots and the agents of the hints count; terminals start no agent sessions.
// Called by the `reap` command. Thread-safe: pure functions.
#pragma once

#include "HavlornCore/ghosts/Origin.h"
#include "HavlornCore/signatures/SignatureFile.h"

#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace havlorn::AgentFilter {

// The lowercased names of the agents `wanted` names; empty when none.
std::set<std::string> agentsNamed(const SignatureSet& set, std::string_view wanted);

// An exact or likely origin whose agent is one of `agents` (as agentsNamed gives them).
bool names(const Origin& origin, const std::set<std::string>& agents);

// Every agent name, in the file's order, each once: for a usage message.
std::vector<std::string> allAgents(const SignatureSet& set);

} // namespace havlorn::AgentFilter
