// The helper's record of the sleep setting it controls, and the state machine
// that turns sleep back on whenever the application stops asking for it: on
// request, at the maximum duration, when heartbeats stop, when a connection
// drops and whenever the helper starts. The helper keeps one on its event
// loop and carries out the commands it answers.
// Thread-safe: plain value; one owner, one thread.
#pragma once

#include "HavlornLogic/foundation/Time.h"
#include "HavlornLogic/keep-awake/PmsetCommand.h"
#include "HavlornLogic/keep-awake/RevertReason.h"

#include <optional>

namespace havlorn {

struct HelperRevertPolicy {
    bool sleepDisabled = false;
    std::optional<Timestamp> deadline;
    std::optional<Timestamp> lastHeartbeat;
    bool expired = false;
    std::optional<RevertReason> lastRevert;

    struct RequestResult {
        std::optional<PmsetCommand> command;
        bool accepted = false;
        bool operator==(const RequestResult&) const = default;
    };

    PmsetCommand start();
    RequestResult request(bool disable, double maxDuration, Timestamp now);
    void disableFailed();
    void heartbeat(Timestamp now);
    std::optional<PmsetCommand> connectionLost();
    std::optional<PmsetCommand> tick(Timestamp now);
    double secondsLeft(Timestamp now) const;

    bool operator==(const HelperRevertPolicy&) const = default;

  private:
    void revert(RevertReason reason);
};

} // namespace havlorn
