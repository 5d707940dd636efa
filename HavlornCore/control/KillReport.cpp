/*
 * Renders the parts of a kill report as text and answers questions about it by scanning its lists.
 * The texts nest: a status or a member outcome embeds SkipReason::description(), while the
 * left-running clauses use the plainer SkipReason::text(). Each sentence method wraps its clause
 * method, so a wording is set in one place.
 */
#include "HavlornCore/control/KillReport.h"

#include "HavlornLogic/foundation/Text.h"

#include <algorithm>
#include <csignal>

namespace havlorn {

std::string SkipReason::description() const {
    switch (kind_) {
    case Kind::protected_:
        return "protected(" + (protection_ ? protection_->label() : std::string()) + ")";
    case Kind::belowMinimumPID:
        return "belowMinimumPID";
    case Kind::gone:
        return "gone";
    case Kind::pidReused:
        return "pidReused";
    case Kind::otherUser:
        return "otherUser";
    case Kind::zombie:
        return "zombie";
    }
    return "unknown";
}

// A process that is gone and one whose pid was reused read the same, since in both cases the
// process that was meant has ended.
std::string SkipReason::text() const {
    switch (kind_) {
    case Kind::protected_:
        return protection_ ? text::lowercased(protection_->label()) : "protected";
    case Kind::belowMinimumPID:
        return "it's a system process";
    case Kind::gone:
    case Kind::pidReused:
        return "it already stopped";
    case Kind::otherUser:
        return "owned by another user";
    case Kind::zombie:
        return "waiting for parent";
    }
    return "it already stopped";
}

std::string MemberOutcome::description() const {
    switch (kind_) {
    case Kind::skipped:
        return "skipped(" + (skip_ ? skip_->description() : std::string()) + ")";
    case Kind::stoppedBySIGTERM:
        return "stoppedBySIGTERM";
    case Kind::stoppedBySIGKILL:
        return "stoppedBySIGKILL";
    case Kind::survived:
        return "survived";
    case Kind::notPermitted:
        return "notPermitted";
    }
    return "unknown";
}

std::string KillReport::Status::description() const {
    switch (kind_) {
    case Kind::refused:
        return "refused(" + (refusal_ ? refusal_->description() : std::string()) + ")";
    case Kind::done:
        return "done";
    case Kind::partial:
        return "partial";
    }
    return "unknown";
}

bool KillReport::usedSIGKILL() const {
    return std::find(signalsSent.begin(), signalsSent.end(), SIGKILL) != signalsSent.end();
}

bool KillReport::usedSIGTERM() const {
    return std::find(signalsSent.begin(), signalsSent.end(), SIGTERM) != signalsSent.end();
}

std::string KillReport::heldPortsText() const {
    std::string text;
    for (const PortHolder& h : heldPorts) {
        if (!text.empty()) text += "; ";
        text += "port " + std::to_string(h.port);
        // Without a pid the holder's name is not used, even if one is set.
        text += h.pid ? " is still held by " + h.name + " (pid " + std::to_string(*h.pid) + ")"
                      : " is still in use";
    }
    return text;
}

std::string KillReport::heldPortsSentence() const {
    std::string text = heldPortsText();
    // Relies on each clause starting with "port": the first letter is swapped for a capital and
    // later clauses stay as they are, as in "Port 3000 is still in use; port 8080 is still in
    // use." The empty check keeps substr(1) in range and avoids a lone "P.".
    if (!text.empty()) text = "P" + text.substr(1) + ".";
    return text;
}

std::string KillReport::leftRunningText() const {
    std::string text;
    for (const LeftRunning& m : leftRunning) {
        if (!text.empty()) text += "; ";
        text += m.name + " (pid " + std::to_string(m.identity.pid) + "), " + m.reason.text();
    }
    return text;
}

std::string KillReport::leftRunningSentence() const {
    return leftRunning.empty() ? std::string() : "Left running: " + leftRunningText() + ".";
}

bool KillReport::stillHeld(std::uint16_t port) const {
    return std::any_of(heldPorts.begin(), heldPorts.end(),
                       [&](const PortHolder& h) { return h.port == port; });
}

// A partial status alone does not tell the cause, so the outcomes are checked too. One survived or
// notPermitted member gives false; skipped members do not matter, so the result can be true while
// leftRunning has entries.
bool KillReport::portsOnlyHeld() const {
    return status.kind() == Status::Kind::partial && !heldPorts.empty() &&
           std::none_of(outcomes.begin(), outcomes.end(),
                        [](const auto& kv) { return kv.second.makesPartial(); });
}

// The status has to be set because a new report starts as done. The lists stay empty and
// freedBytes 0, so usedSIGTERM() and usedSIGKILL() are false.
KillReport KillReport::refused(ProcessIdentity target, SkipReason reason) {
    KillReport r;
    r.target = target;
    r.status = Status::refused(std::move(reason));
    return r;
}

} // namespace havlorn
