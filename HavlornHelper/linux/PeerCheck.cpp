#include "HavlornHelper/PeerCheck.h"

#include "HavlornCore/keepawake/HelperInstallation.h"
#include "HavlornCore/process/linux/ProcFsParse.h"
#include "HavlornLogic/foundation/Text.h"
#include "HavlornLogic/shared-files/LockedFile.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <charconv>
#include <csignal>
#include <optional>
#include <string_view>

// Linux 6.5; glibc 2.36's headers do not have it yet.
#ifndef SO_PEERPIDFD
#define SO_PEERPIDFD 77
#endif

namespace havlorn::PeerCheck {

namespace {

constexpr std::size_t kMaxProcFile = 4 * 1024 * 1024;
constexpr std::array<std::string_view, 3> kLoaderVariables = {"LD_PRELOAD", "LD_LIBRARY_PATH", "LD_AUDIT"};

bool pidfdAlive(int pidfd) { return ::syscall(SYS_pidfd_send_signal, pidfd, 0, nullptr, 0) == 0; }

// The connecting process itself where the kernel can name it (a reused pid
// cannot stand in for it), else the process that has the peer's pid now.
UniqueFd peerPidfd(int socketFd, pid_t pid) {
    int fd = -1;
    socklen_t length = sizeof fd;
    if (::getsockopt(socketFd, SOL_SOCKET, SO_PEERPIDFD, &fd, &length) == 0 && fd >= 0) return UniqueFd(fd);
    return UniqueFd(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
}

std::optional<std::string> readProcFile(const std::filesystem::path& path) {
    return readBoundedFile(path, kMaxProcFile, false);
}

// The pid a pidfd stands for now: -1 once that process has ended.
std::optional<long> pidOfPidfd(int pidfd) {
    const auto info = readProcFile("/proc/self/fdinfo/" + std::to_string(pidfd));
    if (!info) return std::nullopt;
    const auto at = info->find("\nPid:");
    if (at == std::string::npos) return std::nullopt;
    std::string_view rest = std::string_view(*info).substr(at + 5);
    rest.remove_prefix(std::min(rest.find_first_not_of(" \t"), rest.size()));
    long pid = 0;
    if (std::from_chars(rest.data(), rest.data() + rest.size(), pid).ec != std::errc()) return std::nullopt;
    return pid;
}

std::optional<std::uint64_t> startTime(const std::filesystem::path& procDir) {
    const auto text = readProcFile(procDir / "stat");
    if (!text) return std::nullopt;
    const auto fields = procfs::parseStat(*text);
    if (!fields) return std::nullopt;
    return fields->starttime;
}

// The loader variable the environment sets, if any. Every entry counts, also
// those after an empty one: the loader reads them all.
std::optional<std::string_view> loaderVariable(std::string_view environment) {
    while (!environment.empty()) {
        const auto end = environment.find('\0');
        const std::string_view entry = environment.substr(0, end);
        for (const auto name : kLoaderVariables)
            if (entry.size() > name.size() + 1 && entry.starts_with(name) && entry[name.size()] == '=')
                return name;
        if (end == std::string_view::npos) break;
        environment.remove_prefix(end + 1);
    }
    return std::nullopt;
}

// The audit login uid that every login sets for its processes and their
// children (pam_loginuid, also for the user's own service manager), unset
// when no login was ever made above the process. A kernel without audit
// has no such file: logind is asked then.
bool outsideEveryLogin(const std::filesystem::path& procDir) {
    const auto text = readProcFile(procDir / "loginuid");
    return text && text::trimBlanks(*text) == "4294967295";
}

std::optional<ucred> peerCredentials(int socketFd) {
    ucred peer{};
    socklen_t length = sizeof peer;
    if (::getsockopt(socketFd, SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0 || peer.pid <= 0)
        return std::nullopt;
    return peer;
}

} // namespace

std::variant<Verdict, Examined> examine(int socketFd, const std::filesystem::path& allowedClient,
                                        unsigned trustedUid, const std::filesystem::path& procRoot) {
    Verdict verdict;
    const auto peer = peerCredentials(socketFd);
    if (!peer) {
        verdict.reason = "no peer credentials";
        return verdict;
    }
    verdict.pid = peer->pid;
    verdict.uid = peer->uid;
    // The pidfd first: everything read below is then checked to belong to it.
    UniqueFd pidfd = peerPidfd(socketFd, peer->pid);
    const auto procDir = procRoot / std::to_string(peer->pid);
    const auto started = startTime(procDir);
    if (!pidfd || pidOfPidfd(pidfd.get()) != peer->pid || !started) {
        verdict.reason = "peer process gone";
        return verdict;
    }

    struct stat allowed {
    }, exe{};
    if (!HelperInstallation::ownedAndClosed(allowedClient, trustedUid) ||
        ::stat(allowedClient.c_str(), &allowed) != 0 || !S_ISREG(allowed.st_mode)) {
        verdict.reason =
            "allowed client " + allowedClient.string() + " is not root-owned and closed to others";
        return verdict;
    }
    if (::stat((procDir / "exe").c_str(), &exe) != 0) {
        verdict.reason = "peer executable unreadable";
        return verdict;
    }
    if (exe.st_dev != allowed.st_dev || exe.st_ino != allowed.st_ino) {
        verdict.reason = "peer is not the allowed client";
        return verdict;
    }
    const auto status = readProcFile(procDir / "status");
    const auto ids = status ? procfs::parseStatus(*status) : std::nullopt;
    if (!ids || ids->effectiveUID != peer->uid) {
        verdict.reason = "peer runs as another user than it connected as";
        return verdict;
    }
    const auto environment = readProcFile(procDir / "environ");
    if (!environment) {
        verdict.reason = "peer environment unreadable";
        return verdict;
    }
    if (const auto variable = loaderVariable(*environment)) {
        verdict.reason = "peer environment sets " + std::string(*variable);
        return verdict;
    }
    // Outside every login (a service, a cron job without PAM, a process that
    // a daemon started for a user with no session) before logind is asked:
    // a flood of such peers then costs logind nothing.
    if (outsideEveryLogin(procDir)) {
        verdict.reason = "peer is outside every login (no login uid)";
        return verdict;
    }
    return Examined{peer->pid, peer->uid, std::move(pidfd), *started};
}

Verdict conclude(int socketFd, const Examined& peer, std::string logindRefusal,
                 const std::filesystem::path& procRoot) {
    Verdict verdict{false, peer.pid, peer.uid, std::move(logindRefusal)};
    if (!verdict.reason.empty()) return verdict;
    // Still the same process, as it was when the checks began.
    const auto again = peerCredentials(socketFd);
    if (!pidfdAlive(peer.pidfd.get()) || startTime(procRoot / std::to_string(peer.pid)) != peer.startTime ||
        !again || again->pid != peer.pid || again->uid != peer.uid) {
        verdict.reason = "peer process gone";
        return verdict;
    }
    verdict.allowed = true;
    return verdict;
}

} // namespace havlorn::PeerCheck
