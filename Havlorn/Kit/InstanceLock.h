// One running copy per user: an exclusive flock on
// <runtime>/havlorn/<name>.lock, the folder made 0700. The lock goes with the
// process, however it ends, so a crash never leaves a stale lock. The tray
// application and the desktop-widgets program each hold their own name.
// <runtime> is $XDG_RUNTIME_DIR, or /tmp/havlorn-<uid> when that is unset or relative.
// Thread-safety: one owner.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace havlorn {

class InstanceLock {
  public:
    enum class State { acquired, heldElsewhere, failed };

    explicit InstanceLock(const std::string& name,
                          std::optional<std::filesystem::path> runtimeFolder = std::nullopt);
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;
    ~InstanceLock();

    State state() const { return state_; }
    bool acquired() const { return state_ == State::acquired; }
    const std::filesystem::path& path() const { return path_; }
    // Why the lock could not be taken (failed only).
    const std::string& error() const { return error_; }

    static std::filesystem::path runtimeFolder();

  private:
    State state_ = State::failed;
    std::filesystem::path path_;
    std::string error_;
    int fd_ = -1;
};

} // namespace havlorn
