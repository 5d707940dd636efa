#include "HavlornHelper/ListenSocket.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace havlorn {

int listenUnixSocket(const std::filesystem::path& path, unsigned mode) {
    // Bound and listening under a temporary name first, then renamed: whoever
    // sees the path can connect at once. The backlog is the one systemd gives
    // the socket unit (Backlog= defaults to SOMAXCONN): a flood that fills a
    // short one makes every other client wait to connect.
    const std::string text = path.string();
    const std::string temporary = text + ".new-" + std::to_string(::getpid());
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (temporary.size() >= sizeof address.sun_path) {
        errno = ENAMETOOLONG;
        return -1;
    }
    std::memcpy(address.sun_path, temporary.c_str(), temporary.size() + 1);
    struct stat st {};
    if (::lstat(text.c_str(), &st) == 0 && !S_ISSOCK(st.st_mode)) {
        errno = EEXIST; // only a stale socket is replaced
        return -1;
    }
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return -1;
    if (::lstat(temporary.c_str(), &st) == 0 && S_ISSOCK(st.st_mode)) ::unlink(temporary.c_str());
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::chmod(temporary.c_str(), static_cast<mode_t>(mode)) != 0 || ::listen(fd, SOMAXCONN) != 0 ||
        ::rename(temporary.c_str(), text.c_str()) != 0) {
        const int err = errno;
        ::unlink(temporary.c_str());
        ::close(fd);
        errno = err;
        return -1;
    }
    return fd;
}

} // namespace havlorn
