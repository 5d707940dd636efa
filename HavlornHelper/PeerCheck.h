// Who may talk to the privileged helper: a peer whose process runs the one
// allowed application binary, compared by device and inode, where that binary
// and every folder above it belong to the trusted owner (root) and are closed
// to writes by group and others; whose environment asks the loader for no
// other code (LD_PRELOAD, LD_LIBRARY_PATH, LD_AUDIT); that comes from a login
// (its audit login uid is set, read from /proc/<pid>/loginuid before logind
// is asked); and whose uid sits at this machine in an active local logind
// session (LogindSessions).
// The check comes in two halves so that the helper never waits for logind:
// examine() does what the kernel answers (SO_PEERCRED, the peer's pidfd from
// SO_PEERPIDFD where the kernel has it, else pidfd_open on the pid, its start
// time, then the checks through /proc/<pid>); logind is asked elsewhere; and
// conclude() takes logind's answer and checks that the pidfd is alive and the
// start time and SO_PEERCRED unchanged, so a reused pid cannot pass for the
// peer. Same-user code can still pass (docs/keep-awake.md). The allowed path
// comes from the helper's own command line, never from the client.
// Thread-safe: stateless.
#pragma once

#include "HavlornLogic/foundation/UniqueFd.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <variant>

namespace havlorn::PeerCheck {

struct Verdict {
    bool allowed = false;
    int pid = 0;
    unsigned uid = 0;
    std::string reason; // why it was refused
};

// A peer that passed every check but logind's, held by its pidfd.
struct Examined {
    int pid = 0;
    unsigned uid = 0;
    UniqueFd pidfd;
    std::uint64_t startTime = 0;
};

// A refusal, or the peer to ask logind about.
std::variant<Verdict, Examined> examine(int socketFd, const std::filesystem::path& allowedClient,
                                        unsigned trustedUid, const std::filesystem::path& procRoot = "/proc");

// The verdict once logind has answered (`logindRefusal` empty: it has no objection).
Verdict conclude(int socketFd, const Examined& peer, std::string logindRefusal,
                 const std::filesystem::path& procRoot = "/proc");

} // namespace havlorn::PeerCheck
