// Decides which drained agent events deserve a notification now. It parks
// approval requests for the rules' delay and drops them when the session
// moves on first, lets one posting key (kind|session) through at most once
// in 10 s, and holds back a `waiting` report that follows a `finished` one of
// the same session within 600 s. It returns events; the caller builds the
// texts and posts them. The application owns one and drives it from its
// agent-event loop: receive() for each drained event, then due().
// Thread-safety: none of its own; the owner keeps it on one thread. Reads no
// clock: every call takes `now`.
#pragma once

#include "HavlornLogic/agent-events/AgentEvent.h"
#include "HavlornLogic/agent-events/AgentNotifyRules.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace havlorn {

class AgentNotifier {
  public:
    // The same posting key is let through at most once in this window (s).
    static constexpr double repeatWindow = 10.0;
    // A `waiting` event this soon after a `finished` one is not shown (s).
    static constexpr double waitingAfterFinished = 600.0;
    // Posting-key entries older than this are forgotten (s).
    static constexpr double postedMemory = 3600.0;

    using StillWaiting = std::function<bool(const AgentEvent&)>;

    // The events to notify now for one drained event: empty or the event.
    std::vector<AgentEvent> receive(const AgentEvent& event, const AgentNotifyRules& rules, Timestamp now);

    // Releases the parked approval requests whose time has come; those for
    // which stillWaiting answers true (and that pass the repeat check) are
    // returned, earliest event time first. With approvals off, drops them all.
    std::vector<AgentEvent> due(Timestamp now, const AgentNotifyRules& rules,
                                const StillWaiting& stillWaiting);

    // Drops the parked request of one session key.
    void cancel(const std::string& sessionKey);
    // Drops every parked request whose event carries this pid.
    void cancel(std::int32_t pid);

    std::size_t pendingCount() const { return pending_.size(); }
    // Sessions whose finish time is still remembered; entries go once they
    // are waitingAfterFinished old, as they no longer affect any decision.
    std::size_t rememberedFinishCount() const { return lastFinished_.size(); }

  private:
    struct Parked {
        AgentEvent event;
        Timestamp dueTime;
    };

    std::vector<AgentEvent> throughRepeatCheck(const AgentEvent& event, Timestamp now);
    void forgetOldFinishes(Timestamp now);

    std::map<std::string, Parked> pending_;         // session key -> parked request
    std::map<std::string, Timestamp> posted_;       // posting key -> last let through
    std::map<std::string, Timestamp> lastFinished_; // session key -> last finish
};

} // namespace havlorn
