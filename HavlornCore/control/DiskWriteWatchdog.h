// The disk-write watchdog: the user's processes that keep writing faster
// than the limit for the sustained time raise a DiskWriteAlert, at most once
// an hour, with the minutes left until the disk is full at that rate.
// DiskWriteSampler turns two readings of each process's bytes-written counter
// (/proc/<pid>/io write_bytes, read only while the rule is on: the sampler
// calls sample only then) into a rate; a snapshot that carries the counter
// in its counters (SnapshotReads::writeBytes) is not read again. Builds and excluded processes are
// never alerted on. The sampler owns one of each.
// Thread-safe: both have one owner.
#pragma once

#include "HavlornCore/process/ProcessSnapshot.h"
#include "HavlornCore/watchdogs/DiskWriteRules.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace havlorn {

// One of a tick's busiest disk writers, as the agent tools list them.
struct TopDiskWriter {
    ProcessIdentity identity;
    std::string name;
    std::string detail;
    double bytesPerMinute = 0;
    std::string id() const { return identity.description(); }
    bool operator==(const TopDiskWriter&) const = default;
};

struct DiskWriteUsage {
    ProcessIdentity identity;
    double bytesPerSecond = 0;
    std::uint64_t written = 0; // since `since`
    Timestamp since;

    double bytesPerMinute() const { return bytesPerSecond * 60; }
    bool operator==(const DiskWriteUsage&) const = default;
};

class DiskWriteSampler {
  public:
    using Reader = std::function<std::optional<std::uint64_t>(std::int32_t pid)>;
    // The system reader (linux/ProcIoWrites.h).
    DiskWriteSampler();
    explicit DiskWriteSampler(Reader read);

    std::vector<DiskWriteUsage> sample(const ProcessSnapshot& snapshot, std::uint32_t uid);

  private:
    using Reading = std::pair<std::uint64_t, Timestamp>;
    std::unordered_map<ProcessIdentity, Reading> previous_;
    std::unordered_map<ProcessIdentity, Reading> first_;
    Reader read_;
};

struct DiskWriteAlert {
    ProcessIdentity identity;
    std::string name;
    std::string command; // masked
    double bytesPerMinute = 0;
    std::uint64_t written = 0;
    Timestamp since;
    std::optional<double> minutesToFull;

    bool operator==(const DiskWriteAlert&) const = default;
};

class DiskWriteWatchdog {
  public:
    // Alerts in usage order.
    std::vector<DiskWriteAlert> evaluate(const std::vector<DiskWriteUsage>& usage,
                                         const ProcessSnapshot& snapshot, const DiskWriteRules& rules,
                                         std::optional<std::uint64_t> freeBytes,
                                         const std::function<bool(const ProcessRecord&)>& excluded,
                                         Timestamp now);
    static std::optional<double> minutesToFull(std::uint64_t freeBytes, double bytesPerSecond);

  private:
    std::unordered_map<ProcessIdentity, Timestamp> overSince_;
    std::unordered_map<ProcessIdentity, Timestamp> lastAlert_;
};

} // namespace havlorn
