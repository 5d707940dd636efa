// Parsers of the /proc text formats the process table reader uses: stat,
// status, the NUL-separated cmdline and environ, " (deleted)" links, btime,
// and the start-time arithmetic. Pure functions over bytes, so fixture text
// and the live reader share them. Thread-safe: pure.
#pragma once

#include "HavlornCore/process/ProcessRecord.h"

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace havlorn::procfs {

struct StatFields {
    std::string_view comm; // between the first '(' and the last ')'
    char state = '?';
    std::int64_t ppid = 0;
    std::int64_t pgrp = 0;
    std::int64_t session = 0;
    std::int64_t ttyNr = 0;
    std::uint64_t utime = 0;
    std::uint64_t stime = 0;
    std::int64_t numThreads = 1;           // field 20; 1 when not a positive number
    std::uint64_t starttime = 0;           // clock ticks since boot
    std::optional<std::uint64_t> rssPages; // field 24; absent from a line cut short
    bool kernelThread = false;             // field 9's flags hold PF_KTHREAD
};

// nullopt when the text is not a stat line (missing parentheses or fields).
std::optional<StatFields> parseStat(std::string_view text);

struct StatusFields {
    std::uint32_t effectiveUID = 0;
    // kB as the file gives them; a missing line is 0.
    std::uint64_t rssAnonKiB = 0;
    std::uint64_t vmSwapKiB = 0;
    std::uint64_t vmRSSKiB = 0;
};

// nullopt when there is no well-formed "Uid:" line.
std::optional<StatusFields> parseStatus(std::string_view text);

// statm's resident and shared sizes, in pages (resident − shared is the
// process's anonymous resident memory, RssAnon).
struct StatmFields {
    std::uint64_t residentPages = 0;
    std::uint64_t sharedPages = 0;
};
// nullopt when the first three numbers are not there.
std::optional<StatmFields> parseStatm(std::string_view text);

// io's disk counters: bytes the process caused to be read from and written
// to storage (read_bytes, write_bytes); a missing line is 0.
struct IOFields {
    std::uint64_t readBytes = 0;
    std::uint64_t writeBytes = 0;
};
// nullopt when neither line is there.
std::optional<IOFields> parseIO(std::string_view text);

// R, S, D, I running; T, t stopped; Z zombie; anything else other.
ProcessStatus statusFromState(char state);

// cmdline: trailing NUL padding stripped, then split at every NUL (inner
// empty fields kept). nullopt when nothing is left (kernel threads, zombies).
std::optional<std::vector<std::string>> splitCommandLine(std::string_view bytes);

// environ: entries up to the first empty one or the end.
std::vector<std::string> splitEnvironment(std::string_view bytes);

// A link target without a trailing " (deleted)".
std::string_view stripDeleted(std::string_view target);

// Whether an executable's link target (" (deleted)" stripped) is a memfd,
// "/memfd:NAME": a program run from memory (memfd_create and fexecve). The
// kernel names such a process, comm included, after the memfd.
bool isMemfd(std::string_view exe);

// The "btime" line of /proc/stat, seconds since 1970.
std::optional<std::uint64_t> parseBootTime(std::string_view procStat);

// One "cpuN" line of /proc/stat folded into the four counters the vitals
// use: user, nice, idle + iowait, system + irq + softirq + steal (guest time
// is already inside user and nice).
struct CPUTimes {
    std::uint64_t user = 0;
    std::uint64_t nice = 0;
    std::uint64_t system = 0;
    std::uint64_t idle = 0;
    bool operator==(const CPUTimes&) const = default;
};

// The per-processor lines (cpu0, cpu1, ...) in file order; the total "cpu"
// line and lines that do not parse are left out.
std::vector<CPUTimes> parseCPUTimes(std::string_view procStat);

// /proc/meminfo as key → figure ("MemTotal" → kB as written; lines without a
// unit, such as HugePages_Total, give their plain number).
std::map<std::string, std::uint64_t, std::less<>> parseMeminfo(std::string_view text);

// btime × 10⁶ + starttime × 10⁶ / CLK_TCK, in integers (floor), saturating.
std::uint64_t startTimeMicros(std::uint64_t btimeSeconds, std::uint64_t startTicks, long clockTicksPerSecond);

} // namespace havlorn::procfs
