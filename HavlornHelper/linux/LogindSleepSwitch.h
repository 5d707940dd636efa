// SleepSwitch as a root-held logind block inhibitor on
// "sleep:handle-lid-switch": while the helper holds its descriptor a closed
// lid does not suspend the machine; closing it, or the helper ending in any
// way, brings sleep back. Owned by the helper's main.
// Thread-safety: one owner, one thread.
#pragma once

#include "HavlornHelper/SleepSwitch.h"
#include "HavlornLogic/foundation/UniqueFd.h"

namespace havlorn {

class LogindSleepSwitch final : public SleepSwitch {
  public:
    LogindSleepSwitch() = default;
    ~LogindSleepSwitch() override { restore(); }
    LogindSleepSwitch(const LogindSleepSwitch&) = delete;
    LogindSleepSwitch& operator=(const LogindSleepSwitch&) = delete;

    bool disable(std::string& error) override;
    void restore() override;
    bool isDisabled() const override { return bool(fd_); }

  private:
    UniqueFd fd_;
};

} // namespace havlorn
