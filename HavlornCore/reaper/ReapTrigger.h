// The occasion of one reap: a session that ended, a runaway process, the
// at-login rule, the schedule, or the command-line tool. Produced by the
// reaper scheduler and the runaway-CPU watchdog, consumed by the reaper.
// Thread-safe: plain value.
#pragma once

#include "HavlornCore/process/ProcessIdentity.h"

namespace havlorn {

struct ReapTrigger {
    // In the order of the cases.
    enum class Kind { sessionEnd, runaway, login, schedule, cli };

    Kind kind = Kind::cli;
    ProcessIdentity identity; // sessionEnd: the ended root; runaway: the process
    bool exactOnly = false;   // runaway only

    static ReapTrigger sessionEnd(ProcessIdentity root) { return {Kind::sessionEnd, root, false}; }
    static ReapTrigger runaway(ProcessIdentity process, bool exactOnly) {
        return {Kind::runaway, process, exactOnly};
    }
    static ReapTrigger login() { return {Kind::login, {}, false}; }
    static ReapTrigger schedule() { return {Kind::schedule, {}, false}; }
    static ReapTrigger cli() { return {Kind::cli, {}, false}; }

    // Same case with equal payloads; payloads of cases without one are always
    // empty, so member-wise equality is the case equality.
    bool operator==(const ReapTrigger&) const = default;
};

} // namespace havlorn
