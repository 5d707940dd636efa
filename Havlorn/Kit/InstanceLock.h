// One running copy per user: an exclusive flock on <folder>/<name>.lock in
// Havlorn's runtime folder (folders::ensureRuntimeDirectory: never a folder
// another user could have made or entered). The lock goes with the process,
// however it ends, so a crash never leaves a stale lock. The tray
// application and the desktop-widgets program each hold their own name.
// Thread-safety: one owner.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace havlorn {

class InstanceLock {
  public:
    enum class State { acquired, heldElsewhere, failed };

    // `folder`: the runtime folder, else folders::ensureRuntimeDirectory();
    // a given folder is made, or taken only when closed, as that one is.
    explicit InstanceLock(const std::string& name,
                          std::optional<std::filesystem::path> folder = std::nullopt);
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;
    ~InstanceLock();

    State state() const { return state_; }
    bool acquired() const { return state_ == State::acquired; }
    // <folder>/<name>.lock; empty when no runtime folder would do.
    const std::filesystem::path& path() const { return path_; }
    // Why the lock could not be taken (failed only).
    const std::string& error() const { return error_; }

  private:
    State state_ = State::failed;
    std::filesystem::path path_;
    std::string error_;
    int fd_ = -1;
};

} // namespace havlorn
