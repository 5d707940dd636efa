// SleepAssertion as a logind "idle:sleep" block inhibitor taken by "Havlorn"
// with the reason as its why. Holding the descriptor is the assertion; closing
// it releases, and so does the process ending. The application builds one at
// start-up for its KeepAwakeController.
// Thread-safety: one owner, one thread.
#pragma once

#include "HavlornCore/keepawake/SleepAssertion.h"
#include "HavlornLogic/foundation/UniqueFd.h"

#include <optional>
#include <string>

namespace havlorn {

class LogindSleepAssertion final : public SleepAssertion {
  public:
    LogindSleepAssertion() = default;
    ~LogindSleepAssertion() override;
    LogindSleepAssertion(const LogindSleepAssertion&) = delete;
    LogindSleepAssertion& operator=(const LogindSleepAssertion&) = delete;

    bool hold(const std::string& reason) override;
    void release() override;
    bool isHeld() const override { return reason_.has_value(); }

    // The last Inhibit failure.
    std::string lastError() const override { return lastError_; }

  private:
    UniqueFd fd_;
    std::optional<std::string> reason_;
    std::string lastError_;
};

} // namespace havlorn
