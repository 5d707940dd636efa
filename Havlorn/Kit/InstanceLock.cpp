/*
 * Takes the lock in the constructor without waiting, and keeps the descriptor open for as long as
 * the lock is to last. The state starts as failed, so each early return only has to record its
 * error. The lock file itself stays on disk; only the flock on it counts.
 */
#include "Havlorn/Kit/InstanceLock.h"

#include "HavlornLogic/foundation/Folders.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace havlorn {

InstanceLock::InstanceLock(const std::string& name, std::optional<std::filesystem::path> folder) {
    try {
        if (folder)
            folders::ensureClosedDirectory(*folder);
        else
            folder = folders::ensureRuntimeDirectory();
    } catch (const std::exception& e) {
        error_ = e.what();
        return;
    }
    path_ = *folder / (name + ".lock");
    // Close-on-exec keeps a started program from inheriting the descriptor and holding the lock
    // after this process ends.
    fd_ = ::open(path_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd_ < 0) {
        error_ = path_.string() + ": " + std::strerror(errno);
        return;
    }
    int rc;
    do
        rc = ::flock(fd_, LOCK_EX | LOCK_NB);
    while (rc != 0 && errno == EINTR);
    if (rc == 0) {
        state_ = State::acquired;
        return;
    }
    if (errno == EWOULDBLOCK) {
        state_ = State::heldElsewhere;
    } else {
        error_ = path_.string() + ": " + std::strerror(errno);
    }
    ::close(fd_);
    // Tells the destructor that there is nothing left to close.
    fd_ = -1;
}

InstanceLock::~InstanceLock() {
    if (fd_ >= 0) ::close(fd_); // closing the last descriptor releases the flock
}

} // namespace havlorn
