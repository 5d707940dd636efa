#include "HavlornCore/process/linux/ProcFsProcessTable.h"

#include "HavlornCore/process/ParallelIndex.h"
#include "HavlornCore/process/linux/ProcFsBootTime.h"
#include "HavlornCore/process/linux/ProcFsParse.h"
#include "HavlornCore/process/linux/ProcFsRoot.h"
#include "HavlornCore/system/DescriptorBudget.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

namespace havlorn {
namespace {

// "<pid>/<name>" for the *at calls.
struct RelPath {
    char text[48];
    explicit RelPath(const char* name) { std::snprintf(text, sizeof text, "%s", name); }
    RelPath(std::int32_t pid, const char* name) {
        auto r = std::to_chars(text, text + 16, pid);
        *r.ptr++ = '/';
        std::size_t n = std::strlen(name);
        std::memcpy(r.ptr, name, n + 1);
    }
};

// A per-thread read buffer that only grows (no clearing, no zero fill).
struct ReadBuffer {
    std::unique_ptr<char[]> data;
    std::size_t capacity = 0;
    void reserve(std::size_t n) {
        if (n <= capacity) return;
        auto bigger = std::make_unique<char[]>(n);
        if (capacity) std::memcpy(bigger.get(), data.get(), capacity);
        data = std::move(bigger);
        capacity = n;
    }
};

// The whole of an open file from its start, viewed in buf; nullopt when it
// cannot be read (the process behind a kept descriptor has gone). A short
// read is the end, which saves the read that would return 0: stat, status
// and the like are written whole by one read into a buffer large enough,
// and cmdline and environ are copied until the request is full or the
// process's area ends.
std::optional<std::string_view> readWhole(int fd, ReadBuffer& buf) {
    buf.reserve(8192);
    std::size_t used = 0;
    for (;;) {
        if (used == buf.capacity) buf.reserve(buf.capacity * 2);
        const std::size_t want = buf.capacity - used;
        const ssize_t n = ::pread(fd, buf.data.get() + used, want, static_cast<off_t>(used));
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::nullopt;
        }
        if (n == 0) break;
        used += static_cast<std::size_t>(n);
        if (static_cast<std::size_t>(n) < want) break;
    }
    return std::string_view(buf.data.get(), used);
}

// The whole file at dirFD/rel, viewed in buf; nullopt when it cannot be
// opened or read (gone, no access, a directory).
std::optional<std::string_view> readAt(int dirFD, const RelPath& rel, ReadBuffer& buf) {
    if (dirFD < 0) return std::nullopt;
    const int fd = ::openat(dirFD, rel.text, O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return std::nullopt;
    const auto text = readWhole(fd, buf);
    ::close(fd);
    return text;
}

using Clock = std::chrono::steady_clock;

// How long ownerOf reuses a read: past the next pass at the watched 2 s
// cadence, well short of the half minute after which idle processes are
// looked at afresh.
constexpr auto kOwnerKnownFor = std::chrono::seconds(3);
// statm only serves the readers of one tick.
constexpr auto kStatmKnownFor = TablePass::tickWindow;
// The shortest a shared pass takes over a still process's stat from the
// last (each pid waits up to 4 s more, so that not all are read in one pass).
constexpr auto kStatKeptFor = std::chrono::seconds(8);

thread_local ReadBuffer tlsStat;
thread_local ReadBuffer tlsStatus;
thread_local ReadBuffer tlsArgs;
thread_local ReadBuffer tlsOther;
thread_local ReadBuffer tlsDirents;

bool fitsPID(std::int64_t v) { return v >= INT32_MIN && v <= INT32_MAX; }

} // namespace

struct ProcFsProcessTable::KeptFile {
    int fd = -1;
    DescriptorBudget::Share share; // given back after the close
    KeptFile(int descriptor, DescriptorBudget::Share place) : fd(descriptor), share(std::move(place)) {}
    ~KeptFile() {
        if (fd >= 0) ::close(fd);
    }
    KeptFile(const KeptFile&) = delete;
    KeptFile& operator=(const KeptFile&) = delete;
};

namespace {
constexpr const char* kSlotNames[] = {"stat", "statm", "io"};
} // namespace

std::shared_ptr<ProcFsProcessTable::KeptFile> ProcFsProcessTable::keptFile(std::int32_t pid,
                                                                           Slot slot) const {
    const std::lock_guard lock(keptMutex_);
    const auto it = kept_.find(pid);
    return it == kept_.end() ? nullptr : it->second[slot];
}

void ProcFsProcessTable::keep(std::int32_t pid, Slot slot, std::shared_ptr<KeptFile> file) const {
    const std::lock_guard lock(keptMutex_);
    // One read on another thread may have kept its own meanwhile: the one it
    // replaces closes when its reader lets go.
    kept_[pid][slot] = std::move(file);
}

void ProcFsProcessTable::forget(std::int32_t pid, Slot slot, const std::shared_ptr<KeptFile>& file) const {
    const std::lock_guard lock(keptMutex_);
    const auto it = kept_.find(pid);
    if (it == kept_.end() || it->second[slot] != file) return;
    it->second[slot].reset();
}

void ProcFsProcessTable::forgetUnlisted(const std::vector<std::int32_t>& sortedPIDs) const {
    const auto listed = [&](std::int32_t pid) {
        return std::binary_search(sortedPIDs.begin(), sortedPIDs.end(), pid);
    };
    {
        const std::lock_guard lock(keptMutex_);
        std::erase_if(kept_, [&](const auto& item) { return !listed(item.first); });
    }
    const auto now = Clock::now();
    const std::lock_guard lock(knownMutex_);
    std::erase_if(known_, [&](const auto& item) {
        const Known& known = item.second;
        return !listed(item.first) ||
               (now - known.owner.at > kOwnerKnownFor && now - known.statm.at > kStatmKnownFor &&
                known.io.at == Clock::time_point{});
    });
}

template <typename Buffer>
std::optional<std::string_view> ProcFsProcessTable::readKept(std::int32_t pid, Slot slot, Buffer& buf) const {
    if (dirFD_ < 0) return std::nullopt;
    const RelPath rel(pid, kSlotNames[slot]);
    if (!keeps_) return readAt(dirFD_, rel, buf);
    DescriptorBudget& budget = DescriptorBudget::program();
    if (const auto file = keptFile(pid, slot)) {
        const auto text = readWhole(file->fd, buf);
        // Gone (the pid may be another's now), or more kept than the limit
        // allows since it was lowered.
        if (!text || text->empty() || budget.over()) forget(pid, slot, file);
        if (text && !text->empty()) return text;
    }
    auto place = budget.take();
    if (!place) return readAt(dirFD_, rel, buf);
    const int fd = ::openat(dirFD_, rel.text, O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return std::nullopt;
    auto file = std::make_shared<KeptFile>(fd, std::move(place));
    const auto text = readWhole(file->fd, buf);
    if (text) keep(pid, slot, std::move(file));
    return text;
}

std::shared_ptr<ProcessTableReader> makeProcessTableReader(const ProcessTableConfig& config) {
    return std::make_shared<ProcFsProcessTable>(config);
}

ProcFsProcessTable::ProcFsProcessTable(ProcessTableConfig config) : config_(std::move(config)) {
    dirFD_ = ::open(config_.procRoot.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    realProc_ = procfs::isProcfs(dirFD_);
    bootTime_ = procfs::pinnedBootTime(config_.procRoot, config_.bootTimePinFile);
    const long page = ::sysconf(_SC_PAGESIZE);
    pageSize_ = page > 0 ? static_cast<std::uint64_t>(page) : 4096;
    // A fixture tree is read afresh every time.
    keeps_ = config_.keepFilesOpen && realProc_;
}

ProcFsProcessTable::~ProcFsProcessTable() {
    if (dirFD_ >= 0) ::close(dirFD_);
}

std::vector<std::int32_t> ProcFsProcessTable::allPIDs() const {
    std::vector<std::int32_t> pids;
    if (dirFD_ < 0) return pids;
    // A fresh descriptor per listing: a directory stream has a position, and
    // readers on other threads must not share it.
    const int fd = ::openat(dirFD_, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return pids;
    // The entries straight into a per-thread buffer: a directory stream
    // would allocate its own on every listing.
    ReadBuffer& buf = tlsDirents;
    buf.reserve(64 * 1024);
    pids.reserve(1024);
    for (;;) {
        const ssize_t n = ::getdents64(fd, buf.data.get(), buf.capacity);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break; // the end, or an error: what was listed so far
        for (ssize_t at = 0; at < n;) {
            const auto* entry = reinterpret_cast<const dirent64*>(buf.data.get() + at);
            at += entry->d_reclen;
            if (entry->d_type != DT_DIR && entry->d_type != DT_UNKNOWN) continue;
            const char* name = entry->d_name;
            const std::size_t len = std::strlen(name);
            std::int32_t pid = 0;
            auto r = std::from_chars(name, name + len, pid);
            if (r.ec != std::errc() || r.ptr != name + len || pid <= 0 || name[0] == '0') continue;
            pids.push_back(pid);
        }
    }
    ::close(fd);
    // /proc lists pids in ascending order; a fixture folder lists them in
    // hash order. Sorting makes both the same.
    std::sort(pids.begin(), pids.end());
    forgetUnlisted(pids);
    // The limit may have moved since the last pass.
    if (keeps_) DescriptorBudget::program().refresh();
    return pids;
}

std::optional<ProcessKernelInfo> ProcFsProcessTable::info(std::int32_t pid) const {
    return read(pid, nullptr);
}

std::optional<ProcessKernelInfo> ProcFsProcessTable::infoSince(std::int32_t pid,
                                                               const EarlierRead& earlier) const {
    return read(pid, realProc_ ? &earlier : nullptr);
}

std::optional<ProcessKernelInfo> ProcFsProcessTable::read(std::int32_t pid,
                                                          const EarlierRead* earlier) const {
    auto facts = statFacts(pid);
    if (!facts) return std::nullopt;
    return complete(std::move(*facts), earlier);
}

std::optional<ProcessKernelInfo> ProcFsProcessTable::statFacts(std::int32_t pid) const {
    const auto statText = readKept(pid, statSlot, tlsStat);
    if (!statText) return std::nullopt;
    const auto stat = procfs::parseStat(*statText);
    if (!stat || !fitsPID(stat->ppid) || !fitsPID(stat->pgrp) || !fitsPID(stat->session)) return std::nullopt;

    ProcessKernelInfo info;
    info.pid = pid;
    info.ppid = static_cast<std::int32_t>(stat->ppid);
    info.pgid = static_cast<std::int32_t>(stat->pgrp);
    info.status = procfs::statusFromState(stat->state);
    info.comm.assign(stat->comm);
    info.startTime = procfs::startTimeMicros(bootTime_, stat->starttime, config_.clockTicksPerSecond);
    info.hasControllingTTY = stat->session == pid && stat->ttyNr != 0;
    info.counters.cpuTicks = stat->utime + stat->stime;
    info.counters.threads = stat->numThreads;
    info.statResidentPages = stat->rssPages.value_or(0);
    info.kernelThread = stat->kernelThread;
    return info;
}

std::optional<ProcessKernelInfo> ProcFsProcessTable::infoFrom(const ProcessKernelInfo& facts,
                                                              const EarlierRead* earlier) const {
    return complete(facts, realProc_ ? earlier : nullptr);
}

std::optional<ProcessKernelInfo> ProcFsProcessTable::ownerFrom(const ProcessKernelInfo& facts) const {
    const auto uid = ownerOf(facts);
    // On the real /proc a folder that cannot be looked at is gone.
    if (!uid) return realProc_ ? std::nullopt : ProcessTableReader::ownerFrom(facts);
    ProcessKernelInfo info = facts;
    info.uid = *uid;
    return info;
}

std::optional<ProcessKernelInfo> ProcFsProcessTable::owner(std::int32_t pid) const {
    const auto facts = statFacts(pid);
    return facts ? ownerFrom(*facts) : std::nullopt;
}

std::shared_ptr<const TablePass> ProcFsProcessTable::sharedPass(std::chrono::steady_clock::duration maxAge,
                                                                std::uint64_t after) const {
    const std::lock_guard lock(passMutex_);
    const auto now = std::chrono::steady_clock::now();
    if (pass_ && pass_->generation > after && now - pass_->takenAt <= maxAge) return pass_;
    auto pass = std::make_shared<TablePass>();
    pass->generation = pass_ ? pass_->generation + 1 : 1;
    pass->takenAt = now;
    const auto pids = allPIDs();
    pass->listed = pids.size();
    std::vector<std::optional<ProcessKernelInfo>> read(pids.size());
    std::vector<StatRead> reads(pids.size());
    std::vector<char> taken(pids.size(), 0);
    const std::vector<ProcessKernelInfo> none;
    const auto& before = pass_ ? pass_->processes : none;
    // stat is the dearest file of a pass and most processes sleep through
    // it: one whose CPU clock stands where it stood just before its last
    // read has not run since, and what a process does not do for itself (its
    // resident size shrunk by reclaim, its terminal hung up while it ignores
    // the hang-up) waits at most a few seconds. The clock is read first, so
    // a change after it moves the clock for the next pass.
    const auto readOne = [&](std::size_t i) {
        const std::int32_t pid = pids[i];
        const auto clock = cpuNanoseconds(pid);
        if (clock && *clock != 0) {
            const auto it =
                std::lower_bound(before.begin(), before.end(), pid,
                                 [](const ProcessKernelInfo& p, std::int32_t id) { return p.pid < id; });
            if (it != before.end() && it->pid == pid) {
                const StatRead& last = statReads_[static_cast<std::size_t>(it - before.begin())];
                if (last.clock == clock && now - last.at < kStatKeptFor + std::chrono::seconds(pid % 5)) {
                    read[i] = *it;
                    reads[i] = last;
                    taken[i] = 1;
                    return;
                }
            }
        }
        read[i] = statFacts(pid);
        reads[i] = {clock, now};
    };
    // After the first pass every stat is read through its kept descriptor.
    forEachIndex(pids.size(), readOne, pass_ ? kWarmIndicesPerHelper : kIndicesPerHelper);
    // A parent that exits hands its children to another without their
    // running: a process taken over is read again unless its parent is
    // still there, alive and older than it.
    for (std::size_t i = 0; i < pids.size(); ++i) {
        if (!taken[i]) continue;
        const ProcessKernelInfo& child = *read[i];
        if (child.ppid <= 0) continue;
        const auto p = std::lower_bound(pids.begin(), pids.end(), child.ppid);
        const std::size_t k = static_cast<std::size_t>(p - pids.begin());
        const bool parentLives = p != pids.end() && *p == child.ppid && read[k] &&
                                 read[k]->status != ProcessStatus::zombie &&
                                 read[k]->startTime <= child.startTime;
        if (parentLives) continue;
        reads[i] = {cpuNanoseconds(pids[i]), now};
        read[i] = statFacts(pids[i]);
    }
    pass->processes.reserve(pids.size());
    std::vector<StatRead> kept;
    kept.reserve(pids.size());
    for (std::size_t i = 0; i < pids.size(); ++i)
        if (read[i]) {
            pass->processes.push_back(std::move(*read[i]));
            kept.push_back(reads[i]);
        }
    pass_ = std::move(pass);
    statReads_ = std::move(kept);
    return pass_;
}

std::uint64_t ProcFsProcessTable::passesTaken() const {
    const std::lock_guard lock(passMutex_);
    return pass_ ? pass_->generation : 0;
}

std::optional<ProcessKernelInfo> ProcFsProcessTable::complete(ProcessKernelInfo info,
                                                              const EarlierRead* earlier) const {
    const std::int32_t pid = info.pid;
    // The folder of a process belongs to its effective uid, dumpable or not
    // (its files go to root when it is not): the uid needs no status, which
    // the kernel is slow to write. Fixture trees carry their uids in status.
    // The same process, idle since the earlier read, has the uid it had then.
    const bool idle = earlier && earlier->startTime == info.startTime &&
                      earlier->counters.cpuTicks == info.counters.cpuTicks;
    const auto uid = idle ? std::optional<std::uint32_t>(earlier->uid) : ownerOf(info);
    if (!uid && realProc_) return std::nullopt; // gone since it was listed
    if (uid && *uid != config_.currentUID) {
        info.uid = *uid;
        return info;
    }
    // A kernel thread of our own (we run as root) has no memory to read.
    if (uid && info.kernelThread) {
        info.uid = *uid;
        info.counters.memoryKnown = true;
        return info;
    }
    // And its memory, while the resident size has not moved either.
    if (uid && idle && earlier->counters.memoryKnown && info.statResidentPages != 0 &&
        info.statResidentPages == earlier->statResidentPages) {
        info.uid = *uid;
        info.counters.rssAnon = earlier->counters.rssAnon;
        info.counters.vmSwap = earlier->counters.vmSwap;
        info.counters.vmRSS = earlier->counters.vmRSS;
        info.counters.memoryKnown = true;
        return info;
    }
    // Our own process: its memory. statm has all of it but the swap, which is
    // 0 for every process while the system swaps nothing.
    if (uid && !swapInUse()) {
        const auto statm = statmOf(info);
        if (!statm) return std::nullopt;
        info.uid = *uid;
        // resident − shared is the anonymous part, status's RssAnon.
        info.counters.rssAnon =
            (statm->residentPages - std::min(statm->sharedPages, statm->residentPages)) * pageSize_;
        info.counters.vmRSS = statm->residentPages * pageSize_;
        info.counters.memoryKnown = true;
        return info;
    }
    const auto statusText = readAt(dirFD_, RelPath(pid, "status"), tlsStatus);
    if (!statusText) return std::nullopt;
    const auto status = procfs::parseStatus(*statusText);
    if (!status) return std::nullopt;
    info.uid = status->effectiveUID;
    if (info.uid == config_.currentUID) {
        info.counters.rssAnon = status->rssAnonKiB * 1024;
        info.counters.vmSwap = status->vmSwapKiB * 1024;
        info.counters.vmRSS = status->vmRSSKiB * 1024;
        info.counters.memoryKnown = true;
    }
    return info;
}

bool ProcFsProcessTable::swapInUse() const {
    // Asked for every process: meminfo is read at most once a second.
    constexpr auto recheck =
        std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::seconds(1));
    const auto now = std::chrono::steady_clock::now().time_since_epoch().count();
    const auto checked = swapCheckedAt_.load(std::memory_order_relaxed);
    if (checked != 0 && now - checked < recheck.count()) return swapInUse_.load(std::memory_order_relaxed);
    bool inUse = true; // unknown: status has the swap line
    if (const auto text = readAt(dirFD_, RelPath("meminfo"), tlsOther)) {
        const auto info = procfs::parseMeminfo(*text);
        const auto total = info.find("SwapTotal"), free = info.find("SwapFree");
        if (total != info.end() && free != info.end()) inUse = total->second > free->second;
    }
    swapInUse_.store(inUse, std::memory_order_relaxed);
    swapCheckedAt_.store(now, std::memory_order_relaxed);
    return inUse;
}

std::optional<std::uint32_t> ProcFsProcessTable::folderOwner(std::int32_t pid) const {
    if (!realProc_) return std::nullopt; // fixture trees carry their uids in status
    char name[16];
    *std::to_chars(name, name + sizeof name - 1, pid).ptr = '\0';
    struct stat st {};
    if (::fstatat(dirFD_, name, &st, 0) != 0) return std::nullopt;
    return static_cast<std::uint32_t>(st.st_uid);
}

ProcFsProcessTable::Known& ProcFsProcessTable::knownFor(const ProcessKernelInfo& facts) const {
    Known& known = known_[facts.pid];
    if (known.startTime != facts.startTime || known.cpuTicks != facts.counters.cpuTicks) {
        known = Known{};
        known.startTime = facts.startTime;
        known.cpuTicks = facts.counters.cpuTicks;
    }
    return known;
}

template <typename T, typename Read>
std::optional<T> ProcFsProcessTable::keptRead(const ProcessKernelInfo& facts, Kept<T> Known::*kept,
                                              Clock::duration keptFor, bool sameResidentSize,
                                              const Read& read) const {
    if (!sharesReads()) return read();
    const auto now = Clock::now();
    {
        const std::lock_guard lock(knownMutex_);
        const Kept<T>& known = knownFor(facts).*kept;
        if (known.at != Clock::time_point{} && now - known.at <= keptFor &&
            (!sameResidentSize || known.statResidentPages == facts.statResidentPages))
            return known.value;
    }
    const std::optional<T> value = read();
    if (value) {
        const std::lock_guard lock(knownMutex_);
        knownFor(facts).*kept = {now, facts.statResidentPages, *value};
    }
    return value;
}

std::optional<std::uint32_t> ProcFsProcessTable::ownerOf(const ProcessKernelInfo& facts) const {
    return keptRead(facts, &Known::owner, kOwnerKnownFor, false, [&] { return folderOwner(facts.pid); });
}

std::optional<procfs::StatmFields> ProcFsProcessTable::statmOf(const ProcessKernelInfo& facts) const {
    return keptRead(facts, &Known::statm, kStatmKnownFor, true, [&]() -> std::optional<procfs::StatmFields> {
        const auto text = readKept(facts.pid, statmSlot, tlsStatus);
        return text ? procfs::parseStatm(*text) : std::nullopt;
    });
}

std::optional<procfs::IOFields> ProcFsProcessTable::ioOf(const ProcessKernelInfo& facts) const {
    const auto read = [&]() -> std::optional<procfs::IOFields> {
        const auto text = readIO(facts.pid);
        return text ? procfs::parseIO(*text) : std::nullopt;
    };
    if (!sharesReads()) return read();
    Kept<procfs::IOFields> last;
    std::optional<std::uint64_t> lastClock;
    {
        const std::lock_guard lock(knownMutex_);
        const Known& known = knownFor(facts);
        last = known.io;
        lastClock = known.ioClock;
    }
    // Reading io costs the kernel a lock and a sum over the threads; the
    // clock only the sum. It is read first, so a write between the two
    // moves it for the next look.
    const auto clock = cpuNanoseconds(facts.pid);
    if (clock && lastClock == clock && last.at != Clock::time_point{}) return last.value;
    const auto now = Clock::now();
    const auto value = read();
    const std::lock_guard lock(knownMutex_);
    Known& known = knownFor(facts);
    if (value) {
        known.io = {now, facts.statResidentPages, *value};
        known.ioClock = clock;
    } else {
        known.io = {};
        known.ioClock.reset();
    }
    return value;
}

std::optional<std::uint64_t> ProcFsProcessTable::cpuNanoseconds(std::int32_t pid) const {
    if (!realProc_) return std::nullopt;
    return procfs::cpuNanoseconds(pid);
}

std::optional<ProcessCounters> ProcFsProcessTable::counters(std::int32_t pid) const {
    auto i = info(pid);
    if (!i) return std::nullopt;
    return i->counters;
}

std::optional<std::string> ProcFsProcessTable::link(std::int32_t pid, const char* name) const {
    if (dirFD_ < 0) return std::nullopt;
    const RelPath rel(pid, name);
    thread_local std::string buf;
    if (buf.size() < PATH_MAX) buf.resize(PATH_MAX);
    std::size_t length = 0;
    for (;;) {
        const ssize_t n = ::readlinkat(dirFD_, rel.text, buf.data(), buf.size());
        if (n <= 0) return std::nullopt;
        if (static_cast<std::size_t>(n) < buf.size()) {
            length = static_cast<std::size_t>(n);
            break;
        }
        if (buf.size() >= (1u << 20)) return std::nullopt;
        buf.resize(buf.size() * 2);
    }
    // A copy of exactly the target's size: records keep these for long.
    const std::string_view target = procfs::stripDeleted(std::string_view(buf.data(), length));
    if (target.empty()) return std::nullopt;
    return std::string(target);
}

std::optional<std::string_view> ProcFsProcessTable::readFile(std::int32_t pid, const char* name) const {
    return readAt(dirFD_, RelPath(pid, name), tlsOther);
}

std::optional<std::string_view> ProcFsProcessTable::readStat(std::int32_t pid) const {
    return readKept(pid, statSlot, tlsStat);
}

std::optional<std::string_view> ProcFsProcessTable::readIO(std::int32_t pid) const {
    return readKept(pid, ioSlot, tlsOther);
}

std::optional<std::uint64_t> ProcFsProcessTable::writeBytes(std::int32_t pid) const {
    const auto text = readIO(pid);
    if (!text) return std::nullopt;
    const auto io = procfs::parseIO(*text);
    if (!io) return std::nullopt;
    return io->writeBytes;
}

std::optional<std::uint64_t> ProcFsProcessTable::writeBytesOf(const ProcessKernelInfo& facts) const {
    const auto io = ioOf(facts);
    if (!io) return std::nullopt;
    return io->writeBytes;
}

std::optional<std::string> ProcFsProcessTable::cgroup(std::int32_t pid) const {
    const auto text = readFile(pid, "cgroup");
    return text ? std::optional<std::string>(*text) : std::nullopt;
}

std::optional<std::string> ProcFsProcessTable::path(std::int32_t pid) const { return link(pid, "exe"); }

std::optional<std::string> ProcFsProcessTable::cwd(std::int32_t pid) const { return link(pid, "cwd"); }

std::optional<std::vector<std::string>> ProcFsProcessTable::commandLine(std::int32_t pid) const {
    const auto cmdline = readAt(dirFD_, RelPath(pid, "cmdline"), tlsArgs);
    if (!cmdline) return std::nullopt;
    return procfs::splitCommandLine(*cmdline);
}

std::vector<std::string> ProcFsProcessTable::environment(std::int32_t pid) const {
    if (auto env = readAt(dirFD_, RelPath(pid, "environ"), tlsArgs)) return procfs::splitEnvironment(*env);
    return {};
}

std::optional<ProcessArguments> ProcFsProcessTable::arguments(std::int32_t pid) const {
    auto argv = commandLine(pid);
    if (!argv) return std::nullopt;
    return ProcessArguments{std::move(*argv), environment(pid)};
}

} // namespace havlorn
