#include "HavlornCore/ports/SocketScanner.h"

#include "HavlornCore/process/ParallelIndex.h"

#include <algorithm>
#include <pwd.h>
#include <set>
#include <tuple>
#include <unistd.h>

namespace havlorn {

namespace ForeignPortScanner {

std::vector<ForeignListener> collate(const std::vector<ForeignListener>& listeners) {
    std::set<std::tuple<std::uint16_t, bool, std::int64_t>> taken;
    std::vector<ForeignListener> out;
    for (const ForeignListener& l : listeners) {
        const auto key =
            std::make_tuple(l.port, l.pid.has_value(),
                            l.pid ? static_cast<std::int64_t>(*l.pid) : static_cast<std::int64_t>(l.uid));
        if (!taken.insert(key).second) continue;
        out.push_back(l);
    }
    std::stable_sort(out.begin(), out.end(), [](const ForeignListener& a, const ForeignListener& b) {
        if (a.port != b.port) return a.port < b.port;
        if (a.pid.has_value() != b.pid.has_value()) return a.pid.has_value();
        if (a.pid && *a.pid != *b.pid) return *a.pid < *b.pid;
        return a.uid < b.uid;
    });
    return out;
}

std::vector<ForeignListener>
foreignListeners(const std::vector<ForeignListener>& listeners, std::uint32_t currentUID,
                 const std::function<std::optional<std::uint32_t>(std::int32_t)>& uidOf) {
    std::vector<ForeignListener> out;
    for (const ForeignListener& l : listeners) {
        if (l.pid) {
            auto owner = uidOf(*l.pid);
            if (owner && *owner == currentUID) continue;
        }
        out.push_back(l);
    }
    return out;
}

} // namespace ForeignPortScanner

SocketScanner::SocketScanner(std::uint32_t currentUID)
    : SocketScanner(currentUID, makeTcpSocketTable(), "/proc") {}

SocketScanner::SocketScanner(std::uint32_t currentUID, std::shared_ptr<const TcpSocketTable> table,
                             const std::filesystem::path& procRoot)
    : currentUID_(currentUID), table_(std::move(table)), descriptors_(procRoot) {}

namespace {

const ProcessRecord* liveRecord(const ProcessSnapshot& snapshot, const ProcessIdentity& identity) {
    const ProcessRecord* record = snapshot[identity.pid];
    if (!record || record->identity != identity || record->status == ProcessStatus::zombie) return nullptr;
    return record;
}

} // namespace

SocketScanner::Walked SocketScanner::read(std::int32_t pid, std::optional<std::uint64_t> clockBefore) const {
    Walked walked;
    bool whole = true;
    walked.sockets = descriptors_.socketDescriptors(pid, &whole);
    // Only a list read in full may stand in for a later walk.
    if (whole) walked.clock = clockBefore;
    return walked;
}

std::optional<std::uint64_t> SocketScanner::clockOf(std::int32_t pid) const {
    if (!looksAgain_) return std::nullopt;
    return descriptors_.runClock(pid);
}

bool SocketScanner::walk(const ProcessIdentity& identity, const InodeUids& wanted) {
    // The clock first: a descriptor taken after it moves it for the next look.
    const auto clock = clockOf(identity.pid);
    return walk(identity, wanted, read(identity.pid, clock));
}

bool SocketScanner::walk(const ProcessIdentity& identity, const InodeUids& wanted, Walked walked) {
    ++lastWalks_;
    const bool holds = join(identity, wanted, walked.sockets, false);
    walked_.insert_or_assign(identity, std::move(walked));
    return holds;
}

bool SocketScanner::join(const ProcessIdentity& identity, const InodeUids& wanted,
                         const std::vector<SocketDescriptor>& descriptors, bool check) {
    bool holds = false;
    for (const SocketDescriptor& d : descriptors) {
        if (!wanted.contains(d.inode)) continue;
        if (check && !descriptors_.holds(identity.pid, d.fd, d.inode)) continue;
        holds = true;
        auto& owners = owners_[d.inode];
        const bool known = std::any_of(owners.begin(), owners.end(), [&](const Owner& o) {
            return o.identity == identity && o.fd == d.fd;
        });
        if (!known) owners.push_back({identity, d.fd});
    }
    return holds;
}

void SocketScanner::refreshOwners(const ProcessSnapshot& snapshot, const std::vector<TcpSocket>& listening,
                                  bool includeOtherUsers) {
    lastWalks_ = 0;
    // Listening inode → the uid the kernel bills the socket to.
    InodeUids live;
    for (const TcpSocket& s : listening)
        if (s.inode != 0) live.emplace(s.inode, s.uid);

    // Drop what has gone: the socket, the process, or its descriptor (closed,
    // or the number reused for something else).
    for (auto it = owners_.begin(); it != owners_.end();) {
        if (!live.contains(it->first)) {
            it = owners_.erase(it);
            continue;
        }
        std::erase_if(it->second, [&](const Owner& o) {
            return !liveRecord(snapshot, o.identity) || !descriptors_.holds(o.identity.pid, o.fd, it->first);
        });
        it = it->second.empty() ? owners_.erase(it) : std::next(it);
    }
    std::erase_if(walked_, [&](const auto& entry) {
        const ProcessRecord* record = snapshot[entry.first.pid];
        return !record || record->identity != entry.first;
    });
    std::erase_if(searched_,
                  [&](std::uint64_t inode) { return !live.contains(inode) || owners_.contains(inode); });

    const auto inScope = [&](std::uint32_t uid) { return uid == currentUID_ || includeOtherUsers; };
    const auto unmappedNow = [&] {
        InodeUids unmapped;
        for (const auto& [inode, uid] : live)
            if (!owners_.contains(inode) && !searched_.contains(inode) && inScope(uid))
                unmapped.emplace(inode, uid);
        return unmapped;
    };

    // A process seen for the first time can only change the answer when it
    // forked from a listener (a worker holding its sockets) or when a
    // listener has no known owner yet; under churn neither holds for most
    // new processes, so they cost no descriptor walk.
    std::unordered_set<ProcessIdentity> listeners;
    for (const auto& [inode, owners] : owners_)
        for (const Owner& o : owners)
            listeners.insert(o.identity);
    const bool anyUnmapped = !unmappedNow().empty();
    std::vector<const ProcessRecord*> unwalked;
    for (const auto& [pid, record] : snapshot.processes)
        if (record.status != ProcessStatus::zombie && inScope(record.uid) &&
            !walked_.contains(record.identity))
            unwalked.push_back(&record);
    // While a listener is unmapped every one of them is walked (the first
    // look walks the whole table): their folders are read on several
    // threads first, and joined below in the same order.
    std::vector<Walked> folders;
    if (anyUnmapped) {
        folders.resize(unwalked.size());
        forEachIndex(unwalked.size(), [&](std::size_t i) {
            const std::int32_t pid = unwalked[i]->pid();
            const auto clock = clockOf(pid);
            folders[i] = read(pid, clock);
        });
    }
    std::unordered_set<ProcessIdentity> fresh;
    for (std::size_t i = 0; i < unwalked.size(); ++i) {
        const ProcessRecord& record = *unwalked[i];
        const ProcessRecord* parent = snapshot[record.ppid];
        const bool forkOfListener = parent && listeners.contains(parent->identity);
        if (!forkOfListener && !anyUnmapped) continue;
        if (anyUnmapped ? walk(record.identity, live, std::move(folders[i])) : walk(record.identity, live))
            listeners.insert(record.identity);
        fresh.insert(record.identity);
    }

    // Listeners still without an owner, opened since their owner was walked:
    // look among the older processes of the socket's uid, once per inode.
    const InodeUids unmapped = unmappedNow();
    if (unmapped.empty()) return;
    std::unordered_set<std::uint32_t> uids;
    for (const auto& [inode, uid] : unmapped)
        uids.insert(uid);
    // A process that has not run since its last walk has taken no descriptor
    // since: what that walk found still holds, each match checked. Only
    // another process sharing its table (a clone with CLONE_FILES, not a
    // thread) can give it one. So a still one is walked again when it shares
    // with a process that ran and holds one of these sockets, or when a
    // socket is left without an owner (its opener may have gone).
    std::vector<const ProcessRecord*> still;
    std::vector<std::int32_t> ranAndHolds;
    for (const auto& [pid, record] : snapshot.processes) {
        // uids holds only uids in scope.
        if (record.status == ProcessStatus::zombie || !uids.contains(record.uid)) continue;
        if (fresh.contains(record.identity)) continue;
        const auto clock = clockOf(pid);
        const auto last = walked_.find(record.identity);
        if (last != walked_.end() && clock && *clock != 0 && last->second.clock == clock) {
            still.push_back(&record);
            continue;
        }
        if (walk(record.identity, unmapped, read(pid, clock))) ranAndHolds.push_back(pid);
    }
    std::vector<const ProcessRecord*> unsure;
    for (const ProcessRecord* record : still) {
        join(record->identity, unmapped, walked_.at(record->identity).sockets, true);
        const bool shares = std::any_of(ranAndHolds.begin(), ranAndHolds.end(), [&](std::int32_t pid) {
            return descriptors_.mayShareDescriptors(pid, record->pid());
        });
        if (shares)
            walk(record->identity, unmapped);
        else
            unsure.push_back(record);
    }
    const bool unowned = std::any_of(unmapped.begin(), unmapped.end(),
                                     [&](const auto& entry) { return !owners_.contains(entry.first); });
    if (unowned)
        for (const ProcessRecord* record : unsure)
            walk(record->identity, unmapped);
    for (const auto& [inode, unused] : unmapped)
        if (!owners_.contains(inode)) searched_.insert(inode);
}

std::vector<ListeningProcess> SocketScanner::scan(const ProcessSnapshot& snapshot) {
    const std::vector<TcpSocket> listening = table_->sockets(false);
    refreshOwners(snapshot, listening, false);

    std::map<std::int32_t, ListeningProcess> byPid;
    for (const TcpSocket& s : listening) {
        if (s.localPort == 0) continue;
        auto it = owners_.find(s.inode);
        if (it == owners_.end()) continue;
        for (const Owner& o : it->second) {
            const ProcessRecord* record = liveRecord(snapshot, o.identity);
            if (!record || record->uid != currentUID_) continue;
            ListeningProcess& entry = byPid[record->pid()];
            entry.identity = record->identity;
            entry.uid = record->uid;
            entry.ports.push_back(s.localPort);
        }
    }
    std::vector<ListeningProcess> out;
    out.reserve(byPid.size());
    for (auto& [pid, entry] : byPid) {
        std::sort(entry.ports.begin(), entry.ports.end());
        entry.ports.erase(std::unique(entry.ports.begin(), entry.ports.end()), entry.ports.end());
        out.push_back(std::move(entry));
    }
    return out;
}

std::vector<ForeignListener> SocketScanner::foreignListeners(const ProcessSnapshot& snapshot) {
    const std::vector<TcpSocket> listening = table_->sockets(false);
    refreshOwners(snapshot, listening, true);

    std::vector<ForeignListener> all;
    for (const TcpSocket& s : listening) {
        if (s.localPort == 0) continue;
        bool seen = false;
        if (auto it = owners_.find(s.inode); it != owners_.end()) {
            for (const Owner& o : it->second) {
                const ProcessRecord* record = liveRecord(snapshot, o.identity);
                if (!record) continue;
                seen = true;
                all.push_back({s.localPort, record->pid(), record->name, record->uid, userName(record->uid)});
            }
        }
        if (!seen) all.push_back({s.localPort, std::nullopt, {}, s.uid, userName(s.uid)});
    }
    return ForeignPortScanner::foreignListeners(ForeignPortScanner::collate(all), currentUID_,
                                                [&](std::int32_t pid) -> std::optional<std::uint32_t> {
                                                    if (const ProcessRecord* record = snapshot[pid])
                                                        return record->uid;
                                                    return std::nullopt;
                                                });
}

std::map<std::int32_t, std::set<std::uint16_t>>
SocketScanner::connectedLoopbackPorts(const std::vector<std::int32_t>& pids) const {
    std::unordered_map<std::uint64_t, std::uint16_t> remotePorts;
    for (const TcpSocket& s : table_->sockets(true))
        if (s.state == TcpState::established && s.inode != 0 && s.remotePort != 0 && s.remoteIsLoopback())
            remotePorts.emplace(s.inode, s.remotePort);
    std::map<std::int32_t, std::set<std::uint16_t>> out;
    for (std::int32_t pid : pids) {
        auto& ports = out[pid];
        if (remotePorts.empty()) continue;
        for (const SocketDescriptor& d : descriptors_.socketDescriptors(pid))
            if (auto it = remotePorts.find(d.inode); it != remotePorts.end()) ports.insert(it->second);
    }
    return out;
}

const std::string& SocketScanner::userName(std::uint32_t uid) {
    auto it = userNames_.find(uid);
    if (it != userNames_.end()) return it->second;
    std::string name = std::to_string(uid);
    passwd entry{};
    passwd* result = nullptr;
    std::vector<char> buffer(16384);
    if (::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &result) == 0 && result && result->pw_name)
        name = result->pw_name;
    return userNames_.emplace(uid, std::move(name)).first->second;
}

} // namespace havlorn
