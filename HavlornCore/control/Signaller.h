// How the tree killer sends signals: to one pid, to a process group, or to a
// process pinned for the length of one kill so that a pid the kernel hands
// to a new process is never signalled. The system implementation
// (linux/SystemSignaller.h) uses pidfds where it can and kill()/killpg()
// otherwise; tests use fakes that keep identities.
// Thread-safe: implementations must be callable from any thread.
#pragma once

#include <cstdint>
#include <memory>

namespace havlorn {

enum class SignalOutcome { sent, noSuchProcess, notPermitted, refused };

// A handle on one process, taken before its start time is verified and kept
// until the kill ends. Closing it (destruction) never affects the process.
class ProcessPin {
  public:
    virtual ~ProcessPin() = default;
    ProcessPin() = default;
    ProcessPin(const ProcessPin&) = delete;
    ProcessPin& operator=(const ProcessPin&) = delete;

    virtual std::int32_t pid() const = 0;
    // True once the pinned process has ended (zombie or collected); its pid
    // may then name another process. Never blocks.
    virtual bool exited() const = 0;
    // Signals exactly the pinned process; noSuchProcess once it has ended.
    virtual SignalOutcome send(std::int32_t signal) const = 0;
    // A descriptor that turns readable (poll) when the process ends, or -1
    // when this pin has none; owned by the pin.
    virtual int exitDescriptor() const { return -1; }
};

class Signaller {
  public:
    virtual ~Signaller() = default;

    // refused without sending when pid < 100 or pid is this program;
    // otherwise sent / noSuchProcess (ESRCH) / notPermitted (EPERM) / refused.
    virtual SignalOutcome send(std::int32_t signal, std::int32_t pid) const = 0;
    // The same for a process group; refused below 100 and for our own group.
    virtual SignalOutcome sendToGroup(std::int32_t signal, std::int32_t pgid) const = 0;

    struct PinResult {
        enum class Kind {
            pinned,      // pin holds whatever process held pid at the call
            gone,        // no process holds pid
            unavailable, // no handle can be had (no kernel support, descriptors
                         // exhausted, refused pid): the caller signals by pid
        };
        Kind kind = Kind::unavailable;
        std::unique_ptr<ProcessPin> pin;
    };
    // Opens a handle on the process that now holds pid. The caller verifies
    // afterwards (start time) that it is the process it meant.
    virtual PinResult pin(std::int32_t pid) const = 0;
};

} // namespace havlorn
