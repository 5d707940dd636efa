// The repeating timer behind the system monitor's cadence. The application
// gives a QTimer on the GUI thread; tests give a fake they fire by hand.
// Whoever implements it calls the monitor's tick() on each firing, on the
// monitor's thread.
// Thread-safety: the monitor's thread only.
#pragma once

namespace havlorn {

class TickTimer {
  public:
    virtual ~TickTimer() = default;
    // Fires every `seconds` from now on, the first time one interval from now;
    // replaces any schedule that was running.
    virtual void start(double seconds) = 0;
    // No more firings until the next start().
    virtual void stop() = 0;
};

} // namespace havlorn
