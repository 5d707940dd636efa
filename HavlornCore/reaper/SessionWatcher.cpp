/*
 * Compares the agent roots of each snapshot with those kept from the previous call, then replaces
 * them, so an ended session is reported once.
 */
#include "HavlornCore/reaper/SessionWatcher.h"

namespace havlorn {

std::vector<std::pair<ProcessIdentity, std::string>>
SessionWatcher::observe(const ProcessSnapshot& snapshot, const AgentRootTest& isAgentRoot) {
    std::map<ProcessIdentity, std::string> now;
    for (const auto& [pid, record] : snapshot.processes)
        if (auto agent = isAgentRoot(record)) now.emplace(record.identity, std::move(*agent));
    std::vector<std::pair<ProcessIdentity, std::string>> ended;
    // The agent text comes from live_, as the process may be gone from this snapshot.
    if (primed_)
        for (const auto& [identity, agent] : live_)
            if (!now.contains(identity)) ended.emplace_back(identity, agent);
    live_ = std::move(now);
    primed_ = true;
    return ended;
}

} // namespace havlorn
