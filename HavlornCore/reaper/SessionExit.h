// What the `reap` command's background work needs of the system: leave the
// hook's process group and terminal (so the hook returns at once and a
// closing terminal's SIGHUP does not end the wait), list a process's
// children, hold one waiter per session identity, and wait, bounded, for the
// session's root process to exit.
// Called only by the command-line tool. Thread-safe: no; one caller.
#pragma once

#include "HavlornCore/process/ProcessIdentity.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

namespace havlorn::SessionExit {

// Forks; the parent returns false and should exit at once, the child returns
// true in a new session with SIGHUP ignored, standard streams on /dev/null
// and every descriptor it inherited across exec closed (a hook runner that
// waits for its pipes to close is not held). Throws HavlornError when the
// fork fails.
bool detach();

// The children of every thread of pid, from the kernel's child lists; empty
// when the process has gone, nullopt when the kernel keeps no such lists.
std::optional<std::vector<std::int32_t>> children(std::int32_t pid);

// An exclusive, non-blocking lock on `<folder>/reap-<pid>@<start>.lock`
// (0600; the folder is made 0700). Null when another waiter holds it. The
// file is removed when the holder lets go.
class WaiterLock {
  public:
    virtual ~WaiterLock() = default;
};
std::unique_ptr<WaiterLock> tryLock(const std::filesystem::path& folder, const ProcessIdentity& session);

// Removes the lock files in `folder` that no waiter holds: those of waiters
// that were killed. Returns how many it removed.
int removeStaleLocks(const std::filesystem::path& folder);

enum class Wait { exited, stillRunning };
// Pins the process (pidfd, then its start time checked) and waits up to
// `timeoutSeconds` for it to end; a process already gone, or a pid that now
// belongs to another process, counts as exited. Without pidfd support it
// polls every 0.2 s.
Wait waitForExit(const ProcessIdentity& process, double timeoutSeconds);

} // namespace havlorn::SessionExit
