// Which TCP ports are listened on, and by whom.
//
// SocketScanner lists the current user's listening processes, and other
// users' listeners (plus any whose owner cannot be seen) as ForeignListener,
// both from one kernel dump of listening sockets (TcpSocketTable.h) joined to
// their owners through the socket inodes of /proc/<pid>/fd. The join is
// cached between passes, keyed by inode. A process seen for the first time is
// walked only when its parent is a known listener (a forked worker) or while
// a listening inode has no known owner; older processes only when such an
// inode is still unmapped after that (once per inode, only processes of the
// socket's uid), and of those only the ones whose CPU clock has moved since
// their last walk: the others are matched against the sockets that walk
// found, and walked only when they share their descriptor table with one
// that ran and holds the socket, or when it finds no owner. So churning
// processes that listen on nothing cost no walk, nor does a still one when a
// listener opens elsewhere.
// An entry goes when its inode, its process or its descriptor has gone.
// A forked worker that holds the same socket is a listening process of its
// own, as `ss -p` shows it. A listener is never given a guessed pid.
//
// The application's sampler runs scan() on every tick and foreignListeners()
// at most once a minute; the port and worktree map asks
// connectedLoopbackPorts(). Not thread-safe: one owner (the sampler) calls it.
#pragma once

#include "HavlornCore/ports/SocketDescriptorReader.h"
#include "HavlornCore/ports/TcpSocketTable.h"
#include "HavlornCore/process/ProcessIdentity.h"
#include "HavlornCore/process/ProcessSnapshot.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace havlorn {

// One process that listens.
struct ListeningProcess {
    ProcessIdentity identity;
    std::uint32_t uid = 0;            // from the process record
    std::vector<std::uint16_t> ports; // distinct, ascending, never 0, never empty
    bool operator==(const ListeningProcess&) const = default;
};

// One listener of another user, or one whose owner cannot be seen.
struct ForeignListener {
    std::uint16_t port = 0;
    // The owning process when its descriptors can be read (as root), else
    // absent: never guessed.
    std::optional<std::int32_t> pid;
    std::string processName; // the owner's name; empty when the pid is absent
    std::uint32_t uid = 0;   // the owner's uid, else the socket's
    std::string userName;    // from the user database; the uid in decimal when unknown
    bool operator==(const ForeignListener&) const = default;
};

// The pure part of the foreign-listener list: merging and filtering.
namespace ForeignPortScanner {
// One entry per (port, pid), or per (port, uid) when the pid is absent (the
// IPv4 and IPv6 sockets of one server collapse; the first entry wins),
// sorted by port, then pid (absent last), then uid.
std::vector<ForeignListener> collate(const std::vector<ForeignListener>& listeners);
// Drops the listeners whose owner uidOf(pid) says is currentUID; entries
// without a pid, or whose owner cannot be told, stay.
std::vector<ForeignListener>
foreignListeners(const std::vector<ForeignListener>& listeners, std::uint32_t currentUID,
                 const std::function<std::optional<std::uint32_t>(std::int32_t)>& uidOf);
} // namespace ForeignPortScanner

class SocketScanner {
  public:
    // The system socket table and /proc.
    explicit SocketScanner(std::uint32_t currentUID);
    SocketScanner(std::uint32_t currentUID, std::shared_ptr<const TcpSocketTable> table,
                  const std::filesystem::path& procRoot);

    std::uint32_t currentUID() const { return currentUID_; }

    // The listening processes of currentUID in the snapshot (zombies and other
    // users' processes are never inspected), ordered by pid.
    std::vector<ListeningProcess> scan(const ProcessSnapshot& snapshot);

    // Listeners not owned by a currentUID process of the snapshot: other
    // users' (with pid and name where their descriptors can be read) and those
    // whose owner cannot be seen, with port, uid and user name.
    std::vector<ForeignListener> foreignListeners(const ProcessSnapshot& snapshot);

    // Remote ports (0 left out) of the ESTABLISHED TCP connections to a
    // loopback address held by each given pid; a pid that cannot be read
    // maps to an empty set.
    std::map<std::int32_t, std::set<std::uint16_t>>
    connectedLoopbackPorts(const std::vector<std::int32_t>& pids) const;

    // Inodes with a known owner, for tests and the benchmark.
    std::size_t cachedInodes() const { return owners_.size(); }
    // How many descriptor folders the last call walked.
    std::size_t lastWalks() const { return lastWalks_; }
    // For a program that looks once: no walk will stand in for a later one,
    // so no process's CPU clock is read for it.
    void looksOnce() { looksAgain_ = false; }

  private:
    struct Owner {
        ProcessIdentity identity;
        int fd = -1;
    };

    // Socket inode → the uid the kernel bills the socket to.
    using InodeUids = std::unordered_map<std::uint64_t, std::uint32_t>;

    // What a process's last walk found, and its CPU clock just before it.
    struct Walked {
        std::optional<std::uint64_t> clock;
        std::vector<SocketDescriptor> sockets;
    };

    void refreshOwners(const ProcessSnapshot& snapshot, const std::vector<TcpSocket>& listening,
                       bool includeOtherUsers);
    // pid's folder, with the clock read before it when the folder was read
    // in full.
    Walked read(std::int32_t pid, std::optional<std::uint64_t> clockBefore) const;
    // pid's CPU clock, when a later look may use it.
    std::optional<std::uint64_t> clockOf(std::int32_t pid) const;
    // Reads the process's folder (its clock first) and says whether it holds
    // any of `wanted`.
    bool walk(const ProcessIdentity& identity, const InodeUids& wanted);
    // The same, with the folder already read.
    bool walk(const ProcessIdentity& identity, const InodeUids& wanted, Walked walked);
    // Whether descriptors hold any of `wanted`, each one found an owner;
    // with check, only those the process still holds.
    bool join(const ProcessIdentity& identity, const InodeUids& wanted,
              const std::vector<SocketDescriptor>& descriptors, bool check);
    const std::string& userName(std::uint32_t uid);

    std::uint32_t currentUID_;
    std::shared_ptr<const TcpSocketTable> table_;
    SocketDescriptorReader descriptors_;
    std::unordered_map<std::uint64_t, std::vector<Owner>> owners_;
    std::unordered_map<ProcessIdentity, Walked> walked_;
    // Unmapped inodes already searched for among the older processes.
    std::unordered_set<std::uint64_t> searched_;
    std::unordered_map<std::uint32_t, std::string> userNames_;
    std::size_t lastWalks_ = 0;
    bool looksAgain_ = true;
};

} // namespace havlorn
