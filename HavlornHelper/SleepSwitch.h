// What the privileged helper does to the system: turn sleep off and back on.
// The helper calls it from its event loop only; LogindSleepSwitch (linux/) is
// the system implementation, tests of the loop may use a fake.
// Thread-safety: one owner, one thread.
#pragma once

#include <string>

namespace havlorn {

class SleepSwitch {
  public:
    virtual ~SleepSwitch() = default;
    // Turns sleep off; false with *error set when that did not happen.
    virtual bool disable(std::string& error) = 0;
    // Turns sleep back on. Cannot fail: letting go of what disable() took is
    // enough, and nothing is held when disable() never succeeded.
    virtual void restore() = 0;
    virtual bool isDisabled() const = 0;
};

} // namespace havlorn
