#include "HavlornHelper/PeerCheck.h"

#include "HavlornCore/keepawake/HelperInstallation.h"

#include <csignal>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace havlorn::PeerCheck {

namespace {

int pidfdOpen(pid_t pid) { return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)); }
bool pidfdAlive(int pidfd) { return ::syscall(SYS_pidfd_send_signal, pidfd, 0, nullptr, 0) == 0; }

} // namespace

Verdict check(int socketFd, const std::filesystem::path& allowedClient, unsigned trustedUid,
              const std::filesystem::path& procRoot) {
    Verdict verdict;
    ucred peer{};
    socklen_t length = sizeof peer;
    if (::getsockopt(socketFd, SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0 || peer.pid <= 0) {
        verdict.reason = "no peer credentials";
        return verdict;
    }
    verdict.pid = peer.pid;
    verdict.uid = peer.uid;
    const int pidfd = pidfdOpen(peer.pid);
    if (pidfd < 0) {
        verdict.reason = "peer process gone";
        return verdict;
    }
    struct stat allowed {
    }, exe{};
    if (!HelperInstallation::ownedAndClosed(allowedClient, trustedUid) ||
        ::stat(allowedClient.c_str(), &allowed) != 0 || !S_ISREG(allowed.st_mode)) {
        verdict.reason =
            "allowed client " + allowedClient.string() + " is not root-owned and closed to others";
    } else if (::stat((procRoot / std::to_string(peer.pid) / "exe").c_str(), &exe) != 0) {
        verdict.reason = "peer executable unreadable";
    } else if (exe.st_dev != allowed.st_dev || exe.st_ino != allowed.st_ino) {
        verdict.reason = "peer is not the allowed client";
    } else if (!pidfdAlive(pidfd)) {
        verdict.reason = "peer process gone";
    } else {
        verdict.allowed = true;
    }
    ::close(pidfd);
    return verdict;
}

} // namespace havlorn::PeerCheck
