// One pass over the process table: the records by pid, the children by parent
// pid, and a side table of raw per-pass counters (CPU ticks and memory lines
// from /proc/<pid>/status) that the resource sampler and the watchdogs reuse
// instead of reading the kernel again. The counters are not part of any
// record, so records taken without details keep their zero figures and record
// equality does not move with every tick. The sampler builds one per refresh
// and hands copies around. Thread-safe: plain value.
#pragma once

#include "HavlornCore/process/ProcessRecord.h"
#include "HavlornLogic/foundation/Time.h"

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <unordered_map>
#include <vector>

namespace havlorn {

class ProcessTableReader;

// Raw counters of one process in one pass.
struct ProcessCounters {
    // utime + stime in clock ticks (CLK_TCK per second).
    std::uint64_t cpuTicks = 0;
    // Memory lines of status in bytes (kB × 1024); a missing line counts 0.
    // All 0 and memoryKnown false for other users' processes.
    std::uint64_t rssAnon = 0;
    std::uint64_t vmSwap = 0;
    std::uint64_t vmRSS = 0;
    bool memoryKnown = false;
    // Threads (num_threads of stat); 0 when the reader did not count them.
    std::int64_t threads = 0;
    // Bytes written to storage (write_bytes of io), only when the pass was
    // asked for them and could read them.
    std::optional<std::uint64_t> writeBytes;

    // The footprint and resident size a record gets with details.
    std::uint64_t footprint() const { return rssAnon + vmSwap; }
    std::uint64_t residentSize() const { return vmRSS; }

    bool operator==(const ProcessCounters&) const = default;
};

struct ProcessSnapshot {
    using PID = std::int32_t;

    Timestamp takenAt;
    // Ordered by pid, so iteration (and the children lists built from it) is
    // deterministic.
    std::map<PID, ProcessRecord> processes;
    // For each pid that is some record's ppid, those records' pids in the order
    // the records were given. A key need not have a record (pid 0).
    std::unordered_map<PID, std::vector<PID>> children;
    // Per-pass counters by pid, for the pids the reader could count.
    std::unordered_map<PID, ProcessCounters> counters;

    ProcessSnapshot() = default;
    // A later record with the same pid replaces the earlier one; its pid is
    // still listed again under its parent.
    ProcessSnapshot(Timestamp takenAt, std::vector<ProcessRecord> records,
                    std::unordered_map<PID, ProcessCounters> counters = {});
    // Records already keyed by their pids; children listed in pid order.
    static ProcessSnapshot keyed(Timestamp takenAt, std::map<PID, ProcessRecord> processes,
                                 std::unordered_map<PID, ProcessCounters> counters);

    // The pid's record, or nullptr.
    const ProcessRecord* operator[](PID pid) const;
    const ProcessCounters* countersOf(PID pid) const;

    // Breadth first, without the pid itself; empty for a leaf or unknown pid.
    std::vector<ProcessRecord> descendants(PID pid) const;
    // Parent steps from pid up to ancestor (0 when equal); nullopt when the
    // chain ends or loops without meeting it.
    std::optional<int> depth(PID pid, PID below) const;

    // The records of `pids` refreshed with ProcessRecord::withDetails, the
    // rest unchanged; same takenAt, children and counters.
    ProcessSnapshot withDetails(const std::set<PID>& pids, const ProcessTableReader& reader) const;
};

} // namespace havlorn
