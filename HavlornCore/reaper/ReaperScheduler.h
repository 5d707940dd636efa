// ReaperScheduler: the reaper's clock. It gives the at-login reap once, 120 s
// after launch, the scheduled reap every `interval`, and one session-end reap
// per ended session once its grace has passed, each only while the rules
// switch it on. Owned by the application state; `due` is asked every refresh.
// Thread-safe: no; one owner (the main thread).
#pragma once

#include "HavlornCore/reaper/ReapTrigger.h"
#include "HavlornCore/reaper/ReaperRules.h"
#include "HavlornLogic/foundation/Time.h"

#include <map>
#include <vector>

namespace havlorn {

class ReaperScheduler {
  public:
    explicit ReaperScheduler(Timestamp launchedAt) : launchedAt_(launchedAt), lastScheduledRun_(launchedAt) {}

    Timestamp launchedAt() const { return launchedAt_; }
    Timestamp lastScheduledRun() const { return lastScheduledRun_; }

    // A second call for the same root replaces the time.
    void sessionEnded(const ProcessIdentity& root, Timestamp at) { endedSessions_[root] = at; }

    // login first, then schedule, then the session ends; empties the waiting
    // sessions while the reaper is off.
    std::vector<ReapTrigger> due(Timestamp now, const ReaperRules& rules);

  private:
    Timestamp launchedAt_;
    bool loginDone_ = false;
    Timestamp lastScheduledRun_;
    std::map<ProcessIdentity, Timestamp> endedSessions_;
};

} // namespace havlorn
