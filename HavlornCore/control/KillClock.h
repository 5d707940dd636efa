// The tree killer's clock: a reading that only moves forward and a pause
// between two looks at the members. The system clock is in
// linux/SystemKillClock.h; tests use a clock that advances only on sleep.
// Thread-safe: implementations must be callable from any thread.
#pragma once

#include <vector>

namespace havlorn {

class ProcessPin;

class KillClock {
  public:
    virtual ~KillClock() = default;
    // Seconds on a monotonic clock; only differences are used.
    virtual double now() const = 0;
    // Blocks the calling thread for that long; non-positive values return at once.
    virtual void sleep(double seconds) const = 0;
    // Blocks until every one of the pins' processes has ended or `seconds`
    // pass; every pin has an exit descriptor. Without a way to wait on them,
    // sleeps.
    virtual void waitForExit(const std::vector<const ProcessPin*>& pins, double seconds) const {
        (void)pins;
        sleep(seconds);
    }
};

} // namespace havlorn
