// The /proc implementation of ProcessTableReader. Holds one open descriptor of
// the /proc root and reads every file with openat on it (no path building
// from the root, no iostreams). Start times use the per-boot pinned btime,
// read once at construction. On the real /proc the uid is the process
// folder's owner, and own memory comes from statm while the system swaps
// nothing: status, which the kernel is slow to write, is read only for own
// processes while swap is in use. Fixture trees (not the real /proc) always
// read status. Other layers that walk /proc (socket owners) may reuse
// directoryFD() for their own openat calls.
// One listing with every stat read may be shared by the readers of a tick
// (sharedPass); a process whose CPU clock has not moved since the last pass
// keeps what that pass read of it, for a few seconds, while its parent lives.
// Thread-safe: the descriptor is only used with *at calls; buffers are per
// thread; the swap state is atomic; the kept descriptors are behind a mutex
// and each is shared by its readers, so none is closed under a read; the
// owners and statm the readers of a tick share are behind another.
#pragma once

#include "HavlornCore/process/ProcessTableReader.h"
#include "HavlornCore/process/linux/ProcFsParse.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace havlorn {

class ProcFsProcessTable final : public ProcessTableReader {
  public:
    // Opens config.procRoot; an unopenable root gives a reader that sees no process.
    explicit ProcFsProcessTable(ProcessTableConfig config);
    ~ProcFsProcessTable() override;
    ProcFsProcessTable(const ProcFsProcessTable&) = delete;
    ProcFsProcessTable& operator=(const ProcFsProcessTable&) = delete;

    const ProcessTableConfig& config() const override { return config_; }
    std::vector<std::int32_t> allPIDs() const override;
    std::optional<ProcessKernelInfo> info(std::int32_t pid) const override;
    // On the real /proc only: a fixture tree's files change without the
    // kernel's rules, so they are always read.
    std::optional<ProcessKernelInfo> infoSince(std::int32_t pid, const EarlierRead& earlier) const override;
    // Listed and read on a few threads; the pass is kept for the next asker.
    std::shared_ptr<const TablePass> sharedPass(std::chrono::steady_clock::duration maxAge,
                                                std::uint64_t after) const override;
    std::optional<ProcessKernelInfo> infoFrom(const ProcessKernelInfo& facts,
                                              const EarlierRead* earlier) const override;
    // The folder's owner, or status in a fixture tree.
    std::optional<ProcessKernelInfo> ownerFrom(const ProcessKernelInfo& facts) const override;
    std::optional<ProcessKernelInfo> owner(std::int32_t pid) const override;
    // Passes taken so far (the latest pass's generation).
    std::uint64_t passesTaken() const;
    std::optional<std::string> path(std::int32_t pid) const override;
    std::optional<ProcessArguments> arguments(std::int32_t pid) const override;
    std::optional<std::vector<std::string>> commandLine(std::int32_t pid) const override;
    std::vector<std::string> environment(std::int32_t pid) const override;
    std::optional<std::string> cwd(std::int32_t pid) const override;
    std::optional<ProcessCounters> counters(std::int32_t pid) const override;
    std::optional<std::uint64_t> writeBytes(std::int32_t pid) const override;
    // Through ioOf: the io read the tick's other readers share.
    std::optional<std::uint64_t> writeBytesOf(const ProcessKernelInfo& facts) const override;
    std::optional<std::string> cgroup(std::int32_t pid) const override;

    // The open /proc root (-1 when it could not be opened).
    int directoryFD() const { return dirFD_; }
    // The btime start times are counted from (seconds since 1970).
    std::uint64_t bootTime() const { return bootTime_; }
    // <pid>/<name> for a file the kernel makes whole in one read (stat,
    // statm, status, io, cgroup), viewed in a per-thread buffer that the next
    // readFile on the same thread reuses; nullopt when gone or unreadable.
    std::optional<std::string_view> readFile(std::int32_t pid, const char* name) const;
    // stat, statm and io as readFile gives them, through the descriptors kept
    // open between passes (one read, no path lookup) while the budget lasts.
    std::optional<std::string_view> readStat(std::int32_t pid) const;
    std::optional<std::string_view> readIO(std::int32_t pid) const;

    // The owner of the process `facts` come from (folderOwner), read once for
    // the readers of a tick and of the next: a reader that passes again gets
    // the answer of a read made at most a few seconds ago while the process's
    // CPU time stood where `facts` has it (it cannot change its uid without
    // running).
    std::optional<std::uint32_t> ownerOf(const ProcessKernelInfo& facts) const;
    // statm of that process, read once for the readers of a tick: within a
    // second, while its CPU time and stat's resident size stand as in `facts`.
    std::optional<procfs::StatmFields> statmOf(const ProcessKernelInfo& facts) const;
    // io of that process, read again only once the process's CPU clock
    // (exact, where stat counts whole clock ticks) has moved since the last
    // read, whichever reader made it: a process that has not run since has
    // read and written nothing.
    std::optional<procfs::IOFields> ioOf(const ProcessKernelInfo& facts) const;
    // The CPU time all of <pid>'s threads, living and ended, have used, in
    // nanoseconds; nullopt on a fixture tree or when gone.
    std::optional<std::uint64_t> cpuNanoseconds(std::int32_t pid) const;
    // Whether meminfo shows swap in use (or cannot be read); checked at most
    // once a second.
    bool swapInUse() const;

  private:
    std::optional<ProcessKernelInfo> read(std::int32_t pid, const EarlierRead* earlier) const;
    // stat's facts alone: uid 0, memory unknown.
    std::optional<ProcessKernelInfo> statFacts(std::int32_t pid) const;
    // The uid and own memory on top of stat's facts.
    std::optional<ProcessKernelInfo> complete(ProcessKernelInfo info, const EarlierRead* earlier) const;
    std::optional<std::string> link(std::int32_t pid, const char* name) const;
    // The owner of <pid> on the real /proc (its effective uid); nullopt on a
    // fixture tree or when gone.
    std::optional<std::uint32_t> folderOwner(std::int32_t pid) const;

    // stat, statm and io are read every pass: their descriptors stay open
    // between passes (a read from the start makes the kernel write them
    // afresh) while the program's DescriptorBudget has room, which every
    // table of the program shares. A descriptor outlives its process only as
    // a failing read; the listing drops those of pids no longer listed.
    enum Slot { statSlot, statmSlot, ioSlot, slotCount };
    struct KeptFile;
    // The whole file, through its kept descriptor when there is one.
    template <typename Buffer>
    std::optional<std::string_view> readKept(std::int32_t pid, Slot slot, Buffer& buf) const;
    std::shared_ptr<KeptFile> keptFile(std::int32_t pid, Slot slot) const;
    void keep(std::int32_t pid, Slot slot, std::shared_ptr<KeptFile> file) const;
    void forget(std::int32_t pid, Slot slot, const std::shared_ptr<KeptFile>& file) const;
    void forgetUnlisted(const std::vector<std::int32_t>& sortedPIDs) const;

    ProcessTableConfig config_;
    int dirFD_ = -1;
    bool realProc_ = false;
    std::uint64_t bootTime_ = 0;
    std::uint64_t pageSize_ = 4096;
    bool keeps_ = false; // keeps descriptors open between passes
    mutable std::mutex keptMutex_;
    mutable std::unordered_map<std::int32_t, std::array<std::shared_ptr<KeptFile>, slotCount>> kept_;
    // What ownerOf and statmOf read, by pid, for a process as it stood
    // (start time and CPU time); dropped with the pid's listing. Kept only by
    // a reader of the real /proc that passes again.
    template <typename T> struct Kept {
        std::chrono::steady_clock::time_point at{}; // never read: the epoch
        std::uint64_t statResidentPages = 0;        // stat's resident size then
        T value{};
    };
    struct Known {
        std::uint64_t startTime = 0;
        std::uint64_t cpuTicks = 0;
        Kept<std::uint32_t> owner;
        Kept<procfs::StatmFields> statm;
        Kept<procfs::IOFields> io;
        std::optional<std::uint64_t> ioClock; // the CPU clock just before io was read
    };
    bool sharesReads() const { return realProc_ && config_.keepFilesOpen; }
    // The entry for the process `facts` come from, emptied when it held
    // another's or the process has run since. knownMutex_ held.
    Known& knownFor(const ProcessKernelInfo& facts) const;
    // read(), or what it gave another reader at most keptFor ago for the
    // process as `facts` have it (and with stat's resident size unchanged
    // when sameResidentSize).
    template <typename T, typename Read>
    std::optional<T> keptRead(const ProcessKernelInfo& facts, Kept<T> Known::*kept,
                              std::chrono::steady_clock::duration keptFor, bool sameResidentSize,
                              const Read& read) const;
    mutable std::mutex knownMutex_;
    mutable std::unordered_map<std::int32_t, Known> known_;
    // The latest shared pass; taking one holds the mutex, so a reader that
    // asks meanwhile waits and gets that pass.
    mutable std::mutex passMutex_;
    mutable std::shared_ptr<const TablePass> pass_;
    // For each entry of pass_: the process's CPU clock read just before its
    // stat, and when that stat was read. The next pass takes the entry over
    // while the clock stands still, for a few seconds, with its parent alive.
    struct StatRead {
        std::optional<std::uint64_t> clock;
        std::chrono::steady_clock::time_point at{};
    };
    mutable std::vector<StatRead> statReads_;
    mutable std::atomic<bool> swapInUse_{true};
    mutable std::atomic<std::int64_t> swapCheckedAt_{0}; // steady clock ticks; 0: never
};

} // namespace havlorn
