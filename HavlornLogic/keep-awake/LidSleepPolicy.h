// The application's half of lid-closed keep-awake: from the option, the
// helper's readiness, the keep-awake status and the maximum duration, whether
// sleep should now be disabled or restored, and why. The application state
// owns one for its lifetime and never stores it.
// Thread-safe: plain value; one owner, one thread.
#pragma once

#include "HavlornLogic/foundation/Time.h"
#include "HavlornLogic/keep-awake/KeepAwakeStatus.h"
#include "HavlornLogic/keep-awake/RevertReason.h"

#include <optional>

namespace havlorn {

struct LidSleepDecision {
    enum class Kind { restore, disable };
    Kind kind = Kind::restore;
    std::optional<RevertReason> reason; // restore only: present when a disabled period just ended

    static LidSleepDecision restore(std::optional<RevertReason> reason = std::nullopt) {
        return {Kind::restore, reason};
    }
    static LidSleepDecision disable() { return {Kind::disable, std::nullopt}; }
    bool disablesSleep() const { return kind == Kind::disable; }
    bool operator==(const LidSleepDecision&) const = default;
};

struct LidSleepPolicy {
    std::optional<Timestamp> disabledSince;
    bool expired = false;

    bool isDisabled() const { return disabledSince.has_value(); }

    LidSleepDecision decide(bool option, bool helperReady, const KeepAwakeStatus& status, double maxDuration,
                            Timestamp now);
    LidSleepDecision quit();
    void helperExpired();

  private:
    LidSleepDecision restore(RevertReason reason);
};

} // namespace havlorn
