// Threads nobody joins: a lane's, a reaper waiting on a child, an output
// reader a descendant may keep open for ever. Each is counted while it runs,
// so a program's end can give them a bounded while and then leave with
// _exit instead of destroying statics under them.
// Thread-safety: any thread.
#pragma once

#include <chrono>
#include <functional>

namespace havlorn::detached {

// Runs `body` on a new detached thread; what it holds is destroyed there
// before the thread counts as ended. Throws std::system_error as std::thread.
void start(std::function<void()> body);

// Waits until no thread started here runs, at most `limit`; true when none does.
bool settle(std::chrono::milliseconds limit);

} // namespace havlorn::detached
