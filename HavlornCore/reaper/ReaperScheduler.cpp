/*
 * Turns elapsed time into reap triggers by comparing now with the launch, the last scheduled run
 * and the waiting session ends, updating that state as it answers.
 */
#include "HavlornCore/reaper/ReaperScheduler.h"

namespace havlorn {

std::vector<ReapTrigger> ReaperScheduler::due(Timestamp now, const ReaperRules& rules) {
    std::vector<ReapTrigger> out;
    if (!rules.enabled) {
        endedSessions_.clear();
        return out;
    }
    // Comparisons are written so that a NaN interval or grace is never due.
    bool login = false;
    if (rules.atLogin && !loginDone_ && (now - launchedAt_) >= ReaperRules::loginDelay) {
        loginDone_ = true;
        login = true;
        out.push_back(ReapTrigger::login());
        // The login reap restarts the schedule: with an interval of 1800 s, login at 120 s puts
        // the next scheduled reap at 1920 s.
        lastScheduledRun_ = now;
    }
    if (rules.onSchedule && (now - lastScheduledRun_) >= rules.interval) {
        lastScheduledRun_ = now;
        if (!login) out.push_back(ReapTrigger::schedule());
    }
    for (auto it = endedSessions_.begin(); it != endedSessions_.end();) {
        if ((now - it->second) >= rules.sessionGrace) {
            // Erased even with the rule off, so switching it on later brings no old session back.
            if (rules.onSessionEnd) out.push_back(ReapTrigger::sessionEnd(it->first));
            it = endedSessions_.erase(it);
        } else {
            ++it;
        }
    }
    return out;
}

} // namespace havlorn
