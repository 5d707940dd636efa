// Turns the keep-awake decision into holding or releasing the idle-sleep
// assertion, names the assertion after the working agents, and remembers
// since when it has been holding. A hold the system refuses is the status
// failed, with the agents and the system's answer, and is tried again at the
// next update. The application state owns one, calls update() at each
// keep-awake recompute and stop() at termination.
// Thread-safety: one owner, one thread (the application's main thread).
#pragma once

#include "HavlornCore/keepawake/SleepAssertion.h"
#include "HavlornLogic/foundation/Time.h"
#include "HavlornLogic/keep-awake/KeepAwakePolicy.h"

#include <optional>
#include <string>
#include <vector>

namespace havlorn {

class KeepAwakeController {
  public:
    explicit KeepAwakeController(SleepAssertion& assertion) : assertion_(assertion) {}

    // enabled is the caller's master switch; it is folded into rules.enabled.
    KeepAwakeStatus update(bool enabled, const KeepAwakeRules& rules, const std::vector<std::string>& agents,
                           const PowerState& power, ThermalLevel thermal, Timestamp now);
    void stop();

    const KeepAwakeStatus& status() const { return status_; }
    std::optional<Timestamp> holdingSince() const { return holdingSince_; }

  private:
    SleepAssertion& assertion_;
    KeepAwakePolicy policy_;
    KeepAwakeStatus status_ = KeepAwakeStatus::off();
    std::optional<Timestamp> holdingSince_;
};

} // namespace havlorn
