#include "Havlorn/Kit/InstanceLock.h"

#include "HavlornLogic/foundation/Folders.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace havlorn {

std::filesystem::path InstanceLock::runtimeFolder() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime && runtime[0] == '/') return runtime;
    return "/tmp/havlorn-" + std::to_string(::getuid());
}

InstanceLock::InstanceLock(const std::string& name, std::optional<std::filesystem::path> runtime) {
    const std::filesystem::path folder = runtime.value_or(runtimeFolder()) / "havlorn";
    path_ = folder / (name + ".lock");
    try {
        folders::ensurePrivateDirectory(folder);
    } catch (const std::exception& e) {
        error_ = e.what();
        return;
    }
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
    fd_ = -1;
}

InstanceLock::~InstanceLock() {
    if (fd_ >= 0) ::close(fd_); // closing the last descriptor releases the flock
}

} // namespace havlorn
