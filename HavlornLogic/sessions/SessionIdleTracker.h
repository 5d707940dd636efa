// SessionIdleTracker: guesses from CPU use when an agent without hooks has
// finished its turn. A session that was busy (at least busyCPU percent) and has
// then been quiet for idleAfter seconds since its last busy sample is reported
// once per busy spell. It also tells whether a session is working now, for the
// keep-awake logic.
//
// The application owns one tracker and feeds update() with one sample per live
// session on every refresh; a session missing from an update is forgotten.
// Nothing is saved.
// Thread-safe: no; a plain value kept on one thread by its owner.
#pragma once

#include "HavlornLogic/foundation/Time.h"

#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace havlorn {

class SessionIdleTracker {
  public:
    // A sample of at least this many percent counts as busy.
    static constexpr double busyCPU = 5.0;

    struct Sample {
        std::string id;            // AgentSession::id()
        std::optional<double> cpu; // absent when not measured (counts as quiet)
    };

    struct State {
        Timestamp firstSeen;
        std::optional<Timestamp> lastBusy;
        bool everBusy = false;
        bool reportedIdle = false; // reported since the last busy sample

        bool operator==(const State&) const = default;
    };

    SessionIdleTracker() = default;

    // Ids newly judged idle, in sample order. Samples are taken in order; the
    // same id twice is handled twice.
    std::vector<std::string> update(const std::vector<Sample>& samples, Timestamp now, double idleAfter);

    // True when the session was busy less than `window` seconds ago (or, never
    // busy, was first seen less than `window` ago). False for an unknown id.
    bool isWorking(const std::string& id, Timestamp now, double window) const;

  private:
    std::unordered_map<std::string, State> states_;
};

} // namespace havlorn
