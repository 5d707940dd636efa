/*
 * Turns running byte totals into rates by comparing two socket dumps. sample() first brings the
 * inode-to-pid cache up to date, then bills each socket's growth to its cached owner and divides
 * by the time passed; byApp() sums the result by application. counters_ and lastAt_ carry one
 * sample over to the next, and the last stop() clears them, so a restart begins with a new
 * baseline.
 */
#include "HavlornCore/vitals/NetUsageSampler.h"

#include "HavlornCore/vitals/HostVitals.h"

#include <unistd.h>

#include <algorithm>

namespace havlorn {

NetUsageSampler::NetUsageSampler(std::uint32_t uid, std::shared_ptr<const TcpSocketTable> table,
                                 Options options)
    : uid_(uid), table_(std::move(table)), options_(std::move(options)), descriptors_(options_.procRoot) {}

NetUsageSampler::NetUsageSampler()
    : NetUsageSampler(static_cast<std::uint32_t>(::getuid()), makeTcpSocketTable(), Options{}) {}

void NetUsageSampler::start() { ++watchers_; }

void NetUsageSampler::stop() {
    if (watchers_ == 0) return;
    if (--watchers_ == 0) forget();
}

void NetUsageSampler::forget() {
    counters_.clear();
    owners_.clear();
    walked_.clear();
    lastAt_.reset();
    // Far enough in the past that the first re-walk passes the interval test.
    lastRewalk_ = -1e300;
    latest_.clear();
}

void NetUsageSampler::walk(std::int32_t pid, const std::unordered_set<std::uint64_t>& wanted) {
    ++lastWalks_;
    // When several processes hold the same socket, try_emplace keeps the first one walked, so its
    // bytes are billed once.
    for (const SocketDescriptor& d : descriptors_.socketDescriptors(pid))
        if (wanted.contains(d.inode)) owners_.try_emplace(d.inode, pid);
}

void NetUsageSampler::sample(const std::vector<std::int32_t>& ownPids) {
    sample(ownPids, HostVitals::monotonicSeconds());
}

void NetUsageSampler::sample(const std::vector<std::int32_t>& ownPids, double now) {
    lastWalks_ = 0;
    if (!running()) return;
    std::vector<TcpSocket> sockets = table_->establishedWithCounters(uid_);
    if (options_.skipLoopback)
        std::erase_if(sockets, [](const TcpSocket& s) { return s.remoteIsLoopback(); });

    std::unordered_set<std::uint64_t> inodes;
    for (const auto& s : sockets)
        if (s.inode != 0) inodes.insert(s.inode);
    const std::unordered_set<std::int32_t> alive(ownPids.begin(), ownPids.end());
    // An entry goes when its socket or its process is gone. A socket still held by another process
    // thereby becomes unmapped, and a later walk can find the new owner.
    std::erase_if(owners_,
                  [&](const auto& e) { return !inodes.contains(e.first) || !alive.contains(e.second); });
    std::erase_if(walked_, [&](std::int32_t pid) { return !alive.contains(pid); });

    // The insert succeeds only for a pid not walked yet, so known processes cost nothing here.
    for (std::int32_t pid : ownPids)
        if (walked_.insert(pid).second) walk(pid, inodes);
    const bool unmapped =
        std::any_of(inodes.begin(), inodes.end(), [&](std::uint64_t i) { return !owners_.contains(i); });
    // With an interval of 10 and a last re-walk at 100, a sample at 105 leaves the socket unmapped
    // and one at 110 looks again.
    if (unmapped && now - lastRewalk_ >= options_.rewalkSeconds) {
        // Sockets opened by processes walked before: look again, not on every sample.
        lastRewalk_ = now;
        std::unordered_set<std::uint64_t> missing;
        for (std::uint64_t i : inodes)
            if (!owners_.contains(i)) missing.insert(i);
        for (std::int32_t pid : ownPids)
            walk(pid, missing);
    }

    std::unordered_map<std::uint64_t, Counters> next;
    std::map<std::int32_t, Rates> bytes;
    const bool baseline = !lastAt_;
    for (const auto& s : sockets) {
        next[s.cookie] = {s.bytesReceived, s.bytesAcked};
        if (baseline) continue;
        // A socket without earlier counters is billed its whole total, as it was not in the
        // previous dump. One that went from 1000 to 1500 is billed 500; a counter that fell gives
        // 0, as the unsigned subtraction would wrap.
        std::uint64_t in = s.bytesReceived, out = s.bytesAcked;
        if (auto prev = counters_.find(s.cookie); prev != counters_.end()) {
            in = in >= prev->second.received ? in - prev->second.received : 0;
            out = out >= prev->second.acked ? out - prev->second.acked : 0;
        }
        auto owner = owners_.find(s.inode);
        if (owner == owners_.end() || (in == 0 && out == 0)) continue;
        auto& r = bytes[owner->second];
        r.down += static_cast<double>(in);
        r.up += static_cast<double>(out);
    }
    // Replacing the whole map also drops the cookies of sockets that are gone.
    counters_ = std::move(next);
    latest_.clear();
    // Rates need a positive time span, which also rules out division by zero: 3000 bytes over 2
    // seconds give 1500. A pid without growth gets no entry.
    if (!baseline && now > *lastAt_) {
        const double dt = now - *lastAt_;
        for (auto& [pid, r] : bytes)
            latest_[pid] = {r.down / dt, r.up / dt};
    }
    lastAt_ = now;
}

std::map<std::string, NetUsageSampler::Rates>
NetUsageSampler::byApp(const PidTable<std::string>& appOfPID) const {
    std::map<std::string, Rates> out;
    for (const auto& [pid, r] : latest_) {
        auto app = appOfPID.find(pid);
        if (app == appOfPID.end()) continue;
        auto& sum = out[app->second];
        sum.down += r.down;
        sum.up += r.up;
    }
    return out;
}

} // namespace havlorn
