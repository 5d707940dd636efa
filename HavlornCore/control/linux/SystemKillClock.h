// The system clock of the tree killer: CLOCK_BOOTTIME seconds (time since
// boot, counting suspend), a plain thread sleep, and a wait on pidfds.
// Thread-safe: stateless.
#pragma once

#include "HavlornCore/control/KillClock.h"

namespace havlorn {

class SystemKillClock final : public KillClock {
  public:
    double now() const override;
    void sleep(double seconds) const override;
    // poll() on the pins' pidfds: the wait ends the moment a member exits.
    void waitForExit(const std::vector<const ProcessPin*>& pins, double seconds) const override;
};

} // namespace havlorn
