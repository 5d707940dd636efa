// Who may talk to the privileged helper: a peer whose process runs the one
// allowed application binary, compared by device and inode, where that binary
// and every folder above it belong to the trusted owner (root) and are closed
// to writes by group and others. The steps: SO_PEERCRED, pidfd_open on the
// peer, stat of /proc/<pid>/exe, then the pidfd confirmed alive so a reused
// pid cannot pass for the peer. The allowed path comes from the helper's own
// command line, never from the client. Called by the helper on accept.
// Thread-safe: stateless.
#pragma once

#include <filesystem>
#include <string>

namespace havlorn::PeerCheck {

struct Verdict {
    bool allowed = false;
    int pid = 0;
    unsigned uid = 0;
    std::string reason; // why it was refused
};

Verdict check(int socketFd, const std::filesystem::path& allowedClient, unsigned trustedUid,
              const std::filesystem::path& procRoot = "/proc");

} // namespace havlorn::PeerCheck
