#include "HavlornCore/control/KillReport.h"

#include <algorithm>
#include <csignal>

namespace havlorn {

std::string SkipReason::description() const {
    switch (kind_) {
    case Kind::protected_: return "protected(" + (protection_ ? protection_->label() : std::string()) + ")";
    case Kind::belowMinimumPID: return "belowMinimumPID";
    case Kind::gone: return "gone";
    case Kind::pidReused: return "pidReused";
    case Kind::otherUser: return "otherUser";
    case Kind::zombie: return "zombie";
    }
    return "unknown";
}

std::string MemberOutcome::description() const {
    switch (kind_) {
    case Kind::skipped: return "skipped(" + (skip_ ? skip_->description() : std::string()) + ")";
    case Kind::stoppedBySIGTERM: return "stoppedBySIGTERM";
    case Kind::stoppedBySIGKILL: return "stoppedBySIGKILL";
    case Kind::survived: return "survived";
    case Kind::notPermitted: return "notPermitted";
    }
    return "unknown";
}

std::string KillReport::Status::description() const {
    switch (kind_) {
    case Kind::refused: return "refused(" + (refusal_ ? refusal_->description() : std::string()) + ")";
    case Kind::done: return "done";
    case Kind::partial: return "partial";
    }
    return "unknown";
}

bool KillReport::usedSIGKILL() const {
    return std::find(signalsSent.begin(), signalsSent.end(), SIGKILL) != signalsSent.end();
}

bool KillReport::usedSIGTERM() const {
    return std::find(signalsSent.begin(), signalsSent.end(), SIGTERM) != signalsSent.end();
}

KillReport KillReport::refused(ProcessIdentity target, SkipReason reason) {
    KillReport r;
    r.target = target;
    r.status = Status::refused(std::move(reason));
    return r;
}

} // namespace havlorn
