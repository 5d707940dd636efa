/*
 * Links listening TCP ports to processes by socket inode: the socket table gives inode to port,
 * and a process's descriptors give the inodes it holds. listeningPorts() starts from known pids
 * and finds their ports; holders() starts from ports and searches all processes for an owner. Both
 * return ports in ascending order without duplicates.
 */
#include "HavlornCore/ports/PortHolders.h"

#include <map>
#include <set>
#include <unordered_map>

namespace havlorn {

PortHolders::PortHolders(std::shared_ptr<const ProcessTableReader> reader)
    : PortHolders(makeTcpSocketTable(), std::move(reader), "/proc") {}

PortHolders::PortHolders(std::shared_ptr<const TcpSocketTable> table,
                         std::shared_ptr<const ProcessTableReader> reader,
                         const std::filesystem::path& procRoot)
    : table_(std::move(table)), reader_(std::move(reader)), descriptors_(procRoot) {}

std::vector<std::uint16_t> PortHolders::listeningPorts(const std::vector<std::int32_t>& pids) const {
    if (pids.empty()) return {};
    std::unordered_map<std::uint64_t, std::uint16_t> portOf;
    for (const TcpSocket& s : table_->sockets(false))
        if (s.state == TcpState::listen && s.localPort != 0) portOf.emplace(s.inode, s.localPort);
    std::set<std::uint16_t> ports;
    // With no listening sockets there is nothing to match, so no descriptors are read.
    if (!portOf.empty())
        for (const std::int32_t pid : pids)
            for (const SocketDescriptor& d : descriptors_.socketDescriptors(pid))
                if (const auto it = portOf.find(d.inode); it != portOf.end()) ports.insert(it->second);
    return {ports.begin(), ports.end()};
}

std::vector<PortHolder> PortHolders::holders(const std::vector<std::uint16_t>& ports) const {
    const std::set<std::uint16_t> wanted(ports.begin(), ports.end());
    std::unordered_map<std::uint64_t, std::uint16_t> portOf; // listening inodes on a wanted port
    std::map<std::uint16_t, PortHolder> held;
    for (const TcpSocket& s : table_->sockets(false))
        if (s.state == TcpState::listen && wanted.contains(s.localPort)) {
            portOf.emplace(s.inode, s.localPort);
            // One port can have several listening sockets, such as IPv4 and IPv6. Each inode goes
            // into portOf, but the port gets a single entry here, so unnamed counts ports and not
            // sockets.
            held.try_emplace(s.localPort, PortHolder{s.localPort, std::nullopt, {}});
        }
    // Only while some port still lacks a holder: the walk reads every
    // process's descriptors it may read.
    std::size_t unnamed = held.size();
    for (const std::int32_t pid : unnamed ? reader_->allPIDs() : std::vector<std::int32_t>{}) {
        for (const SocketDescriptor& d : descriptors_.socketDescriptors(pid)) {
            const auto it = portOf.find(d.inode);
            if (it == portOf.end()) continue;
            PortHolder& holder = held[it->second];
            // The first process found keeps the port, even when others share the socket, as after
            // a fork. It also keeps unnamed from being lowered twice for one port.
            if (holder.pid) continue;
            const auto info = reader_->info(pid);
            // The process may have ended since the pid list was read; the port then stays open for
            // a later pid.
            if (!info) continue;
            holder.pid = pid;
            holder.name = reader_->nameOf(*info);
            --unnamed;
        }
        if (unnamed == 0) break;
    }
    std::vector<PortHolder> out;
    // A port whose owner was not found is still returned, with an empty pid; a wanted port nobody
    // listens on is left out.
    for (auto& [port, holder] : held)
        out.push_back(std::move(holder));
    return out;
}

} // namespace havlorn
