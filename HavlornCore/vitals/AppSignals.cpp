/*
 * Sends signals to an app's processes while guarding against reused process IDs: each process is
 * pinned, compared with its recorded start time and user, and only then signalled.
 */
#include "HavlornCore/vitals/AppSignals.h"

namespace havlorn::AppSignals {

std::optional<ProcUsage> mainProcess(const AppUsage& app) {
    if (app.mainPID)
        for (const auto& p : app.procs)
            if (p.pid == *app.mainPID) return p;
    // Also reached when the main PID is no longer in the list.
    if (!app.procs.empty()) return app.procs.front();
    return std::nullopt;
}

bool stillOurs(const ProcUsage& proc, const ProcessInspecting& inspector, std::uint32_t uid) {
    // A zero start time can't confirm an identity, so it never matches.
    if (proc.startTime == 0) return false;
    const auto state = inspector.state(proc.pid);
    return state && state->startTime == proc.startTime && state->uid == uid;
}

// Returns only the PIDs whose signal was sent; the others are skipped without an error.
std::vector<std::int32_t> signal(const std::vector<ProcUsage>& procs, int sig, const Signaller& signaller,
                                 const ProcessInspecting& inspector, std::uint32_t uid) {
    std::vector<std::int32_t> reached;
    for (const auto& p : procs) {
        // Pin before checking, so the checked process is the one signalled.
        auto pin = signaller.pin(p.pid);
        if (pin.kind == Signaller::PinResult::Kind::gone) continue;
        if (!stillOurs(p, inspector, uid)) continue;
        // Without a pin the signal goes by PID, relying on the check just made.
        const SignalOutcome outcome =
            pin.kind == Signaller::PinResult::Kind::pinned ? pin.pin->send(sig) : signaller.send(sig, p.pid);
        if (outcome == SignalOutcome::sent) reached.push_back(p.pid);
    }
    return reached;
}

std::vector<std::int32_t> signal(const AppUsage& app, int sig, const Signaller& signaller,
                                 const ProcessInspecting& inspector, std::uint32_t uid) {
    return signal(app.procs, sig, signaller, inspector, uid);
}

} // namespace havlorn::AppSignals
