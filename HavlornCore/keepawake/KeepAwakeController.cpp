/*
 * Carries out the policy's decision on the assertion and keeps the status in step with what is
 * really held. A successful hold returns early; any other outcome, a refused hold included,
 * reaches the one release at the end of update().
 */
#include "HavlornCore/keepawake/KeepAwakeController.h"

#include "HavlornLogic/keep-awake/KeepAwakeCopy.h"

namespace havlorn {

KeepAwakeStatus KeepAwakeController::update(bool enabled, const KeepAwakeRules& rules,
                                            const std::vector<std::string>& agents, const PowerState& power,
                                            ThermalLevel thermal, Timestamp now) {
    KeepAwakeRules effective = rules;
    effective.enabled = enabled && rules.enabled;
    KeepAwakeStatus next = policy_.decide(effective, agents, power, thermal);
    if (next.isHolding()) {
        if (assertion_.hold(KeepAwakeCopy::assertionReason(next.agents))) {
            // Set only when a hold begins, so later updates that keep holding, even for other
            // agents, leave the start time alone.
            if (!holdingSince_) holdingSince_ = now;
            status_ = next;
            return status_;
        }
        // Said, not hidden as waiting: the agents work and nothing holds.
        next = KeepAwakeStatus::failed(std::move(next.agents), assertion_.lastError());
    }
    assertion_.release();
    holdingSince_.reset();
    status_ = next;
    return status_;
}

void KeepAwakeController::stop() {
    assertion_.release();
    status_ = KeepAwakeStatus::off();
    holdingSince_.reset();
}

} // namespace havlorn
