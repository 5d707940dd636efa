// Which TCP ports given processes listen on, and who listens on given ports
// right now: the tree killer's look just before a stop and right after it, so
// that a port a stopped tree handed on (a SIGTERM handler that forks an heir
// keeping the listening socket) is never called freed. Unlike the socket
// scanner it keeps no cache and needs no snapshot: one kernel dump of the
// listening sockets per call, joined to processes through /proc/<pid>/fd. A
// holder is named only when its descriptors can be read; never guessed.
// Thread-safe: const methods over thread-safe readers.
#pragma once

#include "HavlornCore/ports/SocketDescriptorReader.h"
#include "HavlornCore/ports/TcpSocketTable.h"
#include "HavlornCore/process/ProcessTableReader.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace havlorn {

// A port something listens on, and the process that holds its socket.
struct PortHolder {
    std::uint16_t port = 0;
    // Absent when no process whose descriptors can be read holds the socket.
    std::optional<std::int32_t> pid;
    std::string name; // the holder's name (comm); empty without a pid
    bool operator==(const PortHolder&) const = default;
};

class PortHolders {
  public:
    // The system socket table and /proc, with the reader's pid list and names.
    explicit PortHolders(std::shared_ptr<const ProcessTableReader> reader);
    PortHolders(std::shared_ptr<const TcpSocketTable> table, std::shared_ptr<const ProcessTableReader> reader,
                const std::filesystem::path& procRoot);

    // The distinct ports, ascending, of the listening sockets the processes hold.
    std::vector<std::uint16_t> listeningPorts(const std::vector<std::int32_t>& pids) const;
    // One entry per port of `ports` that something listens on now, ascending;
    // a port nothing listens on is left out.
    std::vector<PortHolder> holders(const std::vector<std::uint16_t>& ports) const;

  private:
    std::shared_ptr<const TcpSocketTable> table_;
    std::shared_ptr<const ProcessTableReader> reader_;
    SocketDescriptorReader descriptors_;
};

} // namespace havlorn
