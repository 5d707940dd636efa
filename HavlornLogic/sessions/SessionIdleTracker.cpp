#include "HavlornLogic/sessions/SessionIdleTracker.h"

#include <unordered_set>

namespace havlorn {

std::vector<std::string> SessionIdleTracker::update(const std::vector<Sample>& samples, Timestamp now,
                                                    double idleAfter) {
    std::unordered_set<std::string> seen;
    std::vector<std::string> result;
    for (const auto& sample : samples) {
        seen.insert(sample.id);
        auto [it, isNew] = states_.try_emplace(sample.id);
        State& state = it->second;
        if (isNew) state.firstSeen = now;
        if (sample.cpu && *sample.cpu >= busyCPU) {
            state.lastBusy = now;
            state.everBusy = true;
            state.reportedIdle = false;
        } else if (state.everBusy && !state.reportedIdle && state.lastBusy &&
                   now - *state.lastBusy >= idleAfter) {
            // Quiet for long enough since the last busy sample: report once per busy spell.
            state.reportedIdle = true;
            result.push_back(sample.id);
        }
    }
    // A session not sampled now has ended; if it comes back it starts afresh.
    std::erase_if(states_, [&](const auto& entry) { return !seen.contains(entry.first); });
    return result;
}

bool SessionIdleTracker::isWorking(const std::string& id, Timestamp now, double window) const {
    auto it = states_.find(id);
    if (it == states_.end()) return false;
    const Timestamp reference = it->second.lastBusy.value_or(it->second.firstSeen);
    return now - reference < window;
}

} // namespace havlorn
