// The system clock of the tree killer: CLOCK_BOOTTIME seconds (time since
// boot, counting suspend) and a plain thread sleep.
// Thread-safe: stateless.
#pragma once

#include "HavlornCore/control/KillClock.h"

namespace havlorn {

class SystemKillClock final : public KillClock {
  public:
    double now() const override;
    void sleep(double seconds) const override;
};

} // namespace havlorn
