// Restarting the application: the ordinary quit runs first (windows, state,
// the instance socket and lock all let go), then main() replaces the process
// with a fresh copy of itself through /proc/self/exe and the same arguments.
// Used when a tray appears after this process settled for none: Qt picks its
// tray backend once per process.
// Thread-safety: request() on the GUI thread; execIfRequested() at the end of
// main(), after everything else is gone.
#pragma once

namespace havlorn::Restart {

// Asks for a restart and quits the application.
void request();
bool requested();
// Returns only when no restart was asked for, or when exec failed (said on stderr).
void execIfRequested(char** argv);

} // namespace havlorn::Restart
