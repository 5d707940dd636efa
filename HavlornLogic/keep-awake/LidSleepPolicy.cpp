#include "HavlornLogic/keep-awake/LidSleepPolicy.h"

#include "HavlornLogic/keep-awake/LidSleepLimits.h"

namespace havlorn {

// A reason is reported once, at the decision that ends a disabled period.
LidSleepDecision LidSleepPolicy::restore(RevertReason reason) {
    const bool wasDisabled = disabledSince.has_value();
    disabledSince.reset();
    return wasDisabled ? LidSleepDecision::restore(reason) : LidSleepDecision::restore();
}

LidSleepDecision LidSleepPolicy::decide(bool option, bool helperReady, const KeepAwakeStatus& status,
                                        double maxDuration, Timestamp now) {
    using Kind = KeepAwakeStatus::Kind;
    if (!option) {
        expired = false;
        return restore(RevertReason::turnedOff);
    }
    switch (status.kind) {
    case Kind::releasedBattery:
        expired = false;
        return restore(RevertReason::batteryFloor);
    case Kind::releasedThermal:
        expired = false;
        return restore(RevertReason::thermal);
    case Kind::off:
        expired = false;
        return restore(RevertReason::turnedOff);
    case Kind::waiting:
        expired = false;
        return restore(RevertReason::agentsFinished);
    // Agents work either way; a refused idle inhibitor is no reason to
    // give up the lid, which the helper holds on its own.
    case Kind::holding:
    case Kind::failed:
        break;
    }
    if (!helperReady) {
        disabledSince.reset();
        return LidSleepDecision::restore();
    }
    if (expired) return restore(RevertReason::maxDuration);
    if (disabledSince && now - *disabledSince >= LidSleepLimits::clamp(maxDuration)) {
        expired = true;
        return restore(RevertReason::maxDuration);
    }
    if (!disabledSince) disabledSince = now;
    return LidSleepDecision::disable();
}

LidSleepDecision LidSleepPolicy::quit() { return restore(RevertReason::appQuit); }

void LidSleepPolicy::helperExpired() {
    disabledSince.reset();
    expired = true;
}

} // namespace havlorn
