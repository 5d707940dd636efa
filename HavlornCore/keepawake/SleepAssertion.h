// An assertion that keeps the machine from idle sleep, named after what it is
// held for. KeepAwakeController drives it; LogindSleepAssertion (linux/) is the
// system implementation, tests use a recording fake.
// Thread-safety: one owner, one thread.
#pragma once

#include <string>

namespace havlorn {

class SleepAssertion {
  public:
    virtual ~SleepAssertion() = default;
    // Holds an assertion named reason; true when one with that name is held on
    // return. The same name again costs no system call.
    virtual bool hold(const std::string& reason) = 0;
    // Lets go of any held assertion; nothing when none is held.
    virtual void release() = 0;
    virtual bool isHeld() const = 0;
    // Why the last hold failed, in a few words; empty when unknown.
    virtual std::string lastError() const { return {}; }
};

} // namespace havlorn
