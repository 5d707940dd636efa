/*
 * Flattens the signature set's roots and hints into one list of agents, which both the name lookup
 * and the usage list read, so the agents offered are the ones that can be matched. The lookup
 * returns lowercased names, and the origin test lowercases its agent before looking it up, so the
 * set passed to it must be lowercase too.
 */
#include "HavlornCore/reaper/AgentFilter.h"

#include "HavlornLogic/foundation/Text.h"

#include <algorithm>

namespace havlorn::AgentFilter {

namespace {

struct Named {
    std::string name;
    std::string id; // empty for a hint's agent
};

std::vector<Named> agentsOf(const SignatureSet& set) {
    std::vector<Named> out;
    const auto add = [&](const std::string& name, const std::string& id) {
        // The first entry for a name wins: roots are added before hints, so a hint for the same
        // agent cannot replace the root's id with an empty one.
        if (std::none_of(out.begin(), out.end(), [&](const Named& n) { return n.name == name; }))
            out.push_back({name, id});
    };
    for (const auto& root : set.agentRoots)
        if (root.kind != SignatureSet::AgentRoot::Kind::terminal) add(root.agent, root.id);
    for (const auto& hint : set.envHints)
        add(hint.agent, {});
    for (const auto& hint : set.pathHints)
        add(hint.agent, {});
    return out;
}

std::string firstWord(const std::string& text) { return text.substr(0, text.find(' ')); }

} // namespace

std::set<std::string> agentsNamed(const SignatureSet& set, std::string_view wanted) {
    std::set<std::string> out;
    const std::string w = text::lowercased(wanted);
    if (w.empty()) return out;
    for (const auto& agent : agentsOf(set)) {
        const std::string name = text::lowercased(agent.name);
        // A hint's empty id cannot match, because an empty `w` has already returned.
        if (w == name || w == text::lowercased(agent.id) || w == firstWord(name)) out.insert(name);
    }
    return out;
}

bool names(const Origin& origin, const std::set<std::string>& agents) {
    const auto agent = origin.agentName();
    return agent && agents.contains(text::lowercased(*agent));
}

std::vector<std::string> allAgents(const SignatureSet& set) {
    std::vector<std::string> out;
    for (const auto& agent : agentsOf(set))
        out.push_back(agent.name);
    return out;
}

} // namespace havlorn::AgentFilter
