// Stateless readers of the live process table: the list of pids, one
// process's kernel facts (ids, state, name, start time, terminal flag and the
// per-pass counters), its executable, arguments and environment, and its
// working directory. Every reader takes its /proc root, the current user id
// and CLK_TCK from ProcessTableConfig, so fixture trees reach all of them.
// The enumerator (ProcessEnumerator.h), the detail refresh, the system
// inspector (SystemProcessInspector.h), the ancestor walks and the resource
// sampler read through it. The Linux implementation is linux/ProcFsProcessTable.
// Readers never report errors: what cannot be read is nullopt or empty.
// Thread-safe: every method may run on any thread at the same time.
#pragma once

#include "HavlornCore/process/ProcessRecord.h"
#include "HavlornCore/process/ProcessSnapshot.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace havlorn {

struct ProcessTableConfig {
    std::filesystem::path procRoot{"/proc"};
    // Only this user's processes get path, arguments, environment, cwd and memory.
    std::uint32_t currentUID = 0;
    // Clock ticks per second of stat's time fields (sysconf(_SC_CLK_TCK)).
    long clockTicksPerSecond = 100;
    // The per-boot pin of btime ({bootID, btime}); nullopt reads btime from
    // <procRoot>/stat unpinned (fixtures).
    std::optional<std::filesystem::path> bootTimePinFile;
    // Whether the files read every pass (stat, statm, io) stay open between
    // passes. A reader that passes once (a command of the tool) keeps none:
    // they would only be closed again, and its own descriptors, walked for
    // socket owners, would be read one by one.
    bool keepFilesOpen = true;

    // "/proc", getuid(), sysconf(_SC_CLK_TCK), <app support>/boot-time.json
    // (no pin when the home folder is unknown).
    static ProcessTableConfig forCurrentUser();
};

// One process's kernel facts from stat and status.
struct ProcessKernelInfo {
    std::int32_t pid = 0;
    std::int32_t ppid = 0;
    std::int32_t pgid = 0;
    std::uint32_t uid = 0; // effective uid (status "Uid:", or the owner of /proc/<pid>)
    ProcessStatus status = ProcessStatus::other;
    // comm as stat gives it (at most 15 bytes for user processes).
    std::string comm;
    std::uint64_t startTime = 0;    // microseconds since 1970
    bool hasControllingTTY = false; // session leader and tty_nr != 0
    // CPU ticks always; memory only for the current user's processes.
    ProcessCounters counters;
    // stat's resident pages: the kernel's quick count, which may differ from
    // the exact one memory figures come from, so compared only with itself.
    std::uint64_t statResidentPages = 0;
    // Runs no program: no arguments, executable or memory of its own.
    bool kernelThread = false;

    ProcessIdentity identity() const { return {pid, startTime}; }
};

// What an earlier pass read of a process, handed to the next pass's read.
struct EarlierRead {
    std::uint64_t startTime = 0; // microseconds since 1970, as in ProcessKernelInfo
    std::uint32_t uid = 0;
    ProcessCounters counters;
    std::uint64_t statResidentPages = 0; // as in ProcessKernelInfo
};

// One listing of the table and every listed process's stat facts, taken
// once and handed to each reader of the same tick (the sampler's enumerator
// and the monitor's per-app sampler) instead of each walking /proc itself.
// The entries are ProcessKernelInfo without uid and memory (uid 0, memory
// unknown): a reader completes an entry with infoFrom.
struct TablePass {
    // Counts the reader's passes from 1; a caller that remembers the last one
    // it used never gets the same pass twice (its rates need time to pass).
    std::uint64_t generation = 0;
    std::chrono::steady_clock::time_point takenAt{};
    // Pids the listing gave, including those whose stat could not be read.
    std::size_t listed = 0;
    // In ascending pid order.
    std::vector<ProcessKernelInfo> processes;

    // Readers of one tick wake together (whole seconds); this is how far
    // apart their asks may be and still share, well under the 2 s cadence.
    static constexpr std::chrono::milliseconds tickWindow{1000};
};

struct ProcessArguments {
    std::vector<std::string> argv;
    std::vector<std::string> environment;
};

class ProcessTableReader {
  public:
    virtual ~ProcessTableReader() = default;

    virtual const ProcessTableConfig& config() const = 0;
    std::uint32_t currentUID() const { return config().currentUID; }

    // The latest pass when it is newer than generation `after` and at most
    // `maxAge` old, else a new one that replaces it. nullptr from a reader
    // that does not share passes: the caller lists and reads by itself.
    virtual std::shared_ptr<const TablePass> sharedPass(std::chrono::steady_clock::duration maxAge,
                                                        std::uint64_t after) const {
        (void)maxAge;
        (void)after;
        return nullptr;
    }
    // A pass entry completed as info gives it (uid and memory), or as
    // infoSince when `earlier` is given, without reading stat again.
    virtual std::optional<ProcessKernelInfo> infoFrom(const ProcessKernelInfo& facts,
                                                      const EarlierRead* earlier) const {
        return earlier ? infoSince(facts.pid, *earlier) : info(facts.pid);
    }
    // A pass entry with its uid alone, its memory unread (memoryKnown false):
    // for a process first seen, whose memory waits for its second pass.
    virtual std::optional<ProcessKernelInfo> ownerFrom(const ProcessKernelInfo& facts) const {
        return withoutMemory(infoFrom(facts, nullptr));
    }
    // As info, with the uid alone: memory unread (memoryKnown false).
    virtual std::optional<ProcessKernelInfo> owner(std::int32_t pid) const {
        return withoutMemory(info(pid));
    }
    // Pids of the table, all > 0, in ascending order (the order /proc lists them).
    virtual std::vector<std::int32_t> allPIDs() const = 0;
    // nullopt when the process has gone or cannot be read.
    virtual std::optional<ProcessKernelInfo> info(std::int32_t pid) const = 0;
    // As info, given an earlier read of the pid: a reader may keep that
    // read's uid for the same process when it has had no CPU time since, and
    // its memory figures when the resident size is the same too (a process
    // changes neither without running; reclaim and swap-out move the resident
    // size), rather than asking the kernel again. The caller bounds how old
    // an earlier read it passes; signalling never relies on one.
    virtual std::optional<ProcessKernelInfo> infoSince(std::int32_t pid, const EarlierRead&) const {
        return info(pid);
    }
    // The executable (" (deleted)" stripped); nullopt when unreadable. No
    // ownership check: callers apply the own-user rule.
    virtual std::optional<std::string> path(std::int32_t pid) const = 0;
    // argv and environment; nullopt when argv is unreadable or empty (kernel
    // threads, zombies); environment empty when only it is unreadable.
    virtual std::optional<ProcessArguments> arguments(std::int32_t pid) const = 0;
    // argv alone, as arguments gives it.
    virtual std::optional<std::vector<std::string>> commandLine(std::int32_t pid) const {
        auto read = arguments(pid);
        return read ? std::optional<std::vector<std::string>>(std::move(read->argv)) : std::nullopt;
    }
    // The environment alone; empty when unreadable.
    virtual std::vector<std::string> environment(std::int32_t pid) const {
        auto read = arguments(pid);
        return read ? std::move(read->environment) : std::vector<std::string>{};
    }
    // The working directory (" (deleted)" stripped); nullopt when unreadable.
    virtual std::optional<std::string> cwd(std::int32_t pid) const = 0;
    // Fresh counters (memory only for the current user's processes, as in
    // info); nullopt when unreadable.
    virtual std::optional<ProcessCounters> counters(std::int32_t pid) const = 0;
    // Bytes the process has caused to be written to storage; nullopt when
    // unreadable (another user's, not dumpable) or not counted by this reader.
    virtual std::optional<std::uint64_t> writeBytes(std::int32_t) const { return std::nullopt; }
    // The same for the process `facts` were read from in this pass; a reader
    // may share the read with the pass's other readers.
    virtual std::optional<std::uint64_t> writeBytesOf(const ProcessKernelInfo& facts) const {
        return writeBytes(facts.pid);
    }
    // The text of the process's cgroup file (its systemd unit); nullopt when
    // unreadable or not read by this reader.
    virtual std::optional<std::string> cgroup(std::int32_t) const { return std::nullopt; }

  protected:
    // A read's CPU time and thread count, its memory dropped.
    static std::optional<ProcessKernelInfo> withoutMemory(std::optional<ProcessKernelInfo> read) {
        if (read) {
            ProcessCounters counters;
            counters.cpuTicks = read->counters.cpuTicks;
            counters.threads = read->counters.threads;
            read->counters = counters;
        }
        return read;
    }

  public:
    // The most bytes the kernel keeps of a process's name (comm).
    static constexpr std::size_t commLimit = 15;
    // The record name: the executable's basename when comm is exactly
    // commLimit bytes and a prefix of it (the kernel cut it), else comm.
    static std::string processName(const std::string& comm, const std::optional<std::string>& path);
    // processName of one read, with the executable's path read only when
    // comm may have been cut.
    std::string nameOf(const ProcessKernelInfo& info) const {
        return processName(info.comm, info.comm.size() == commLimit ? path(info.pid) : std::nullopt);
    }
};

// The system's reader (the Linux /proc implementation).
std::shared_ptr<ProcessTableReader> makeProcessTableReader(const ProcessTableConfig& config);

} // namespace havlorn
