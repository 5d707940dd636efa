// Who may talk to the privileged helper: a peer whose process runs the one
// allowed application binary, compared by device and inode, where that binary
// and every folder above it belong to the trusted owner (root) and are closed
// to writes by group and others; whose environment asks the loader for no
// other code (LD_PRELOAD, LD_LIBRARY_PATH, LD_AUDIT); that comes from a login
// (its audit login uid is set, read from /proc/<pid>/loginuid before logind
// is asked); and whose uid sits at this machine in an active local logind
// session (LogindSessions). The
// steps: SO_PEERCRED, the peer's pidfd (SO_PEERPIDFD where the kernel has it,
// else pidfd_open on the pid) and its start time, then the checks through
// /proc/<pid>, then the pidfd alive, the start time and SO_PEERCRED
// unchanged, so a reused pid cannot pass for the peer. Same-user code can
// still pass (docs/keep-awake.md). The allowed path comes from the helper's
// own command line, never from the client. Called by the helper on accept.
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
