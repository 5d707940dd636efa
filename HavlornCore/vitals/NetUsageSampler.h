// Network traffic per process, for the network tab and the app inspector,
// which start() it while shown and stop() it when they go. Each sample() (the
// monitor's read phase) takes one sock_diag dump of the user's ESTABLISHED TCP
// sockets with their byte counters, turns the growth of each socket (keyed by
// its cookie) into bytes per second since the previous sample, and bills it to
// the process holding the socket. Owners come from a cache of socket inodes
// filled from /proc/<pid>/fd: new processes are walked on sight, older ones
// again only when a socket has no owner and the re-walk interval has passed.
// What it covers: TCP only; a socket opened and closed between two samples is
// missed; other users' traffic is not seen, and bytes of a socket whose owner
// is not found yet are dropped (never billed to "System"). Loopback pairs are
// skipped unless asked for.
// Thread-safety: one caller at a time.
#pragma once

#include "HavlornCore/ports/SocketDescriptorReader.h"
#include "HavlornCore/ports/TcpSocketTable.h"
#include "HavlornCore/vitals/PidTable.h"

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace havlorn {

class NetUsageSampler {
  public:
    struct Rates { // bytes per second
        double down = 0;
        double up = 0;
        bool operator==(const Rates&) const = default;
    };

    struct Options {
        bool skipLoopback = true;
        double rewalkSeconds = 10;
        std::filesystem::path procRoot = "/proc";
    };

    NetUsageSampler(std::uint32_t uid, std::shared_ptr<const TcpSocketTable> table, Options options);
    // The system socket table and /proc for the current user.
    NetUsageSampler();

    // One more watcher; sampling starts with the first.
    void start();
    // One watcher less (never below 0); the last one forgets every figure.
    void stop();
    bool running() const { return watchers_ > 0; }
    int watchers() const { return watchers_; }

    // Reads once; `ownPids` are the user's live processes. Nothing while not
    // running. The first sample after start() only sets the baseline.
    void sample(const std::vector<std::int32_t>& ownPids, double nowMonotonic);
    void sample(const std::vector<std::int32_t>& ownPids);

    // Rates of the last sample by pid.
    const std::map<std::int32_t, Rates>& latest() const { return latest_; }
    // Per application name through the per-app sampler's pid map; a pid the
    // map lacks is left out.
    std::map<std::string, Rates> byApp(const PidTable<std::string>& appOfPID) const;

    // Descriptor folders walked by the last sample (for tests and the bench).
    std::size_t lastWalks() const { return lastWalks_; }

  private:
    struct Counters {
        std::uint64_t received = 0;
        std::uint64_t acked = 0;
    };
    void walk(std::int32_t pid, const std::unordered_set<std::uint64_t>& wanted);
    void forget();

    std::uint32_t uid_;
    std::shared_ptr<const TcpSocketTable> table_;
    Options options_;
    SocketDescriptorReader descriptors_;
    int watchers_ = 0;
    std::unordered_map<std::uint64_t, Counters> counters_;   // by cookie
    std::unordered_map<std::uint64_t, std::int32_t> owners_; // inode → pid
    std::unordered_set<std::int32_t> walked_;
    std::optional<double> lastAt_;
    double lastRewalk_ = -1e300;
    std::map<std::int32_t, Rates> latest_;
    std::size_t lastWalks_ = 0;
};

} // namespace havlorn
