/*
 * Decides when sleep is disabled or restored, but only returns commands for the caller to carry
 * out. An accepted disable request sets a deadline and a first heartbeat, and tick compares both
 * with the time it is given. The ways back to normal sleep go through revert, except
 * disableFailed, which withdraws a disable that did not take effect.
 */
#include "HavlornLogic/keep-awake/HelperRevertPolicy.h"

#include "HavlornLogic/keep-awake/LidSleepLimits.h"

namespace havlorn {

void HelperRevertPolicy::revert(RevertReason reason) {
    // Records a reason only if sleep was really disabled, or at start, so a redundant request to
    // turn off keeps the earlier reason.
    if (reason == RevertReason::helperStart || sleepDisabled) lastRevert = reason;
    sleepDisabled = false;
    deadline.reset();
    lastHeartbeat.reset();
}

PmsetCommand HelperRevertPolicy::start() {
    revert(RevertReason::helperStart);
    expired = false;
    return PmsetCommand::restoreSleep;
}

HelperRevertPolicy::RequestResult HelperRevertPolicy::request(bool disable, double maxDuration,
                                                              Timestamp now) {
    if (!disable) {
        expired = false;
        revert(RevertReason::turnedOff);
        return {PmsetCommand::restoreSleep, true};
    }
    // After the maximum duration has run out, disabling is refused until a turn-off request or a
    // start clears the flag.
    if (expired) return {std::nullopt, false};
    lastHeartbeat = now; // a disable request counts as a heartbeat
    // A repeated request refreshes the heartbeat but leaves the deadline alone, so repeating
    // cannot stretch the maximum duration.
    if (sleepDisabled) return {std::nullopt, true};
    sleepDisabled = true;
    deadline = now + LidSleepLimits::clamp(maxDuration);
    return {PmsetCommand::disableSleep, true};
}

void HelperRevertPolicy::disableFailed() {
    sleepDisabled = false;
    deadline.reset();
}

void HelperRevertPolicy::heartbeat(Timestamp now) {
    if (sleepDisabled) lastHeartbeat = now;
}

std::optional<PmsetCommand> HelperRevertPolicy::connectionLost() {
    if (!sleepDisabled) return std::nullopt;
    revert(RevertReason::connectionLost);
    return PmsetCommand::restoreSleep;
}

std::optional<PmsetCommand> HelperRevertPolicy::tick(Timestamp now) {
    if (!sleepDisabled) return std::nullopt;
    // Tested before the heartbeat, so when both have lapsed the expiry wins and blocks further
    // disabling.
    if (deadline && now >= *deadline) {
        revert(RevertReason::maxDuration);
        expired = true;
        return PmsetCommand::restoreSleep;
    }
    if (lastHeartbeat && now - *lastHeartbeat > LidSleepLimits::heartbeatTimeout) {
        revert(RevertReason::heartbeatLost);
        return PmsetCommand::restoreSleep;
    }
    return std::nullopt;
}

double HelperRevertPolicy::secondsLeft(Timestamp now) const {
    if (!sleepDisabled || !deadline) return 0;
    const double left = *deadline - now;
    return left > 0 ? left : 0;
}

} // namespace havlorn
