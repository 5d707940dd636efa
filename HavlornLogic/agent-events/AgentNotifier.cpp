/*
 * Each event ends in one of three ways: returned at once, parked in pending_, or dropped.
 * receive() makes that choice, and due() later takes parked requests out for good, whether or not
 * they are returned. Both hand their candidates to throughRepeatCheck, which alone writes posted_.
 * Handling drained events before calling due() lets a fresh finish remove a request that would
 * otherwise be released.
 */
#include "HavlornLogic/agent-events/AgentNotifier.h"

#include <algorithm>
#include <iterator>

namespace havlorn {

// Only an event that is let through restarts the window. After one at 0 s, a repeat at 9 s is held
// back and one at 10 s passes, since the held one left no mark.
std::vector<AgentEvent> AgentNotifier::throughRepeatCheck(const AgentEvent& event, Timestamp now) {
    const std::string key = std::string(toString(event.kind)) + "|" + event.sessionKey();
    if (const auto it = posted_.find(key); it != posted_.end() && now - it->second < repeatWindow) return {};
    posted_[key] = now;
    // Entries go at 3600 s, far beyond the 10 s window, so forgetting one never lets a repeat
    // through early.
    std::erase_if(posted_, [&](const auto& entry) { return !(now - entry.second < postedMemory); });
    return {event};
}

void AgentNotifier::forgetOldFinishes(Timestamp now) {
    // Without this the table grows by one entry per session for the life of
    // the application; an entry this old never holds back a `waiting` event.
    // Entries dated after `now` stay.
    std::erase_if(lastFinished_,
                  [&](const auto& entry) { return now - entry.second >= waitingAfterFinished; });
}

std::vector<AgentEvent> AgentNotifier::receive(const AgentEvent& event, const AgentNotifyRules& rules,
                                               Timestamp now) {
    forgetOldFinishes(now);
    const std::string key = event.sessionKey();
    switch (event.kind) {
    case AgentEventKind::finished:
        // The agent moved on: a parked approval request of this session is stale.
        pending_.erase(key);
        // Noted before the rule is checked, so a finish that was not shown still holds back a
        // later waiting event if the rule is switched on in between.
        lastFinished_[key] = now;
        if (!rules.finished) return {};
        return throughRepeatCheck(event, now);
    case AgentEventKind::needsApproval:
        if (!rules.needsApproval) return {};
        // Zero, a negative delay and NaN all skip parking.
        if (!(rules.approvalDelay > 0)) return throughRepeatCheck(event, now);
        // The first parked request keeps its own event and due time.
        pending_.try_emplace(key, Parked{event, now + rules.approvalDelay});
        return {};
    case AgentEventKind::waiting:
        if (!rules.finished) return {};
        if (const auto it = lastFinished_.find(key);
            it != lastFinished_.end() && now - it->second < waitingAfterFinished)
            return {};
        return throughRepeatCheck(event, now);
    }
    return {};
}

std::vector<AgentEvent> AgentNotifier::due(Timestamp now, const AgentNotifyRules& rules,
                                           const StillWaiting& stillWaiting) {
    forgetOldFinishes(now);
    if (!rules.needsApproval) {
        pending_.clear();
        return {};
    }
    // Moved out of the map before the callback runs, so a callback that calls cancel() cannot
    // invalidate the loop's iterator.
    std::vector<Parked> released;
    for (auto it = pending_.begin(); it != pending_.end();) {
        if (it->second.dueTime <= now) {
            released.push_back(std::move(it->second));
            it = pending_.erase(it);
        } else {
            ++it;
        }
    }
    std::vector<AgentEvent> out;
    for (const auto& parked : released) {
        // An empty callback counts as a no, and a request refused here is not parked again.
        if (!stillWaiting || !stillWaiting(parked.event)) continue;
        auto passed = throughRepeatCheck(parked.event, now);
        std::move(passed.begin(), passed.end(), std::back_inserter(out));
    }
    // The map yielded session-key order; the stable sort keeps that order for equal times.
    std::stable_sort(out.begin(), out.end(),
                     [](const AgentEvent& a, const AgentEvent& b) { return a.time < b.time; });
    return out;
}

void AgentNotifier::cancel(const std::string& sessionKey) { pending_.erase(sessionKey); }

// Scans the events because a key built from a session id does not hold the pid. Events without a
// pid never match.
void AgentNotifier::cancel(std::int32_t pid) {
    std::erase_if(pending_, [&](const auto& entry) { return entry.second.event.pid == pid; });
}

} // namespace havlorn
