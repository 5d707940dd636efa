/*
 * Keeps the lock's descriptor and its reason in step, so the reason alone tells whether it is
 * held.
 */
#include "HavlornCore/keepawake/linux/LogindSleepAssertion.h"

#include "HavlornCore/keepawake/LogindInhibitors.h"

namespace havlorn {

LogindSleepAssertion::~LogindSleepAssertion() { release(); }

bool LogindSleepAssertion::hold(const std::string& reason) {
    if (reason_ && *reason_ == reason) return true;
    // Changing the reason drops the old lock first; if the new one fails, nothing is held.
    release();
    auto fd = LogindInhibitors::inhibit("idle:sleep", "Havlorn", reason, "block", &lastError_);
    if (!fd) return false;
    fd_.reset(*fd);
    reason_ = reason;
    return true;
}

void LogindSleepAssertion::release() {
    if (!reason_) return;
    fd_.reset();
    reason_.reset();
}

} // namespace havlorn
