#include "HavlornCore/process/ProcessEnumerator.h"

#include "HavlornCore/process/ParallelIndex.h"

#include <algorithm>
#include <string_view>
#include <vector>

namespace havlorn {

namespace {

// The longest an idle process's uid, memory and write count are carried over.
constexpr auto kRecheck = std::chrono::seconds(30);

} // namespace

SharedTextList ProcessEnumerator::intern(std::vector<std::string>&& list) {
    std::uint64_t h = list.size();
    for (const auto& s : list)
        h = (h ^ std::hash<std::string_view>{}(s)) * 0x100000001b3ULL + 0x9e3779b97f4a7c15ULL;
    auto& slot = interned_[h];
    if (auto existing = slot.lock(); existing && *existing == list)
        return SharedTextList(std::move(existing));
    list.shrink_to_fit(); // kept for the identity's life
    auto made = std::make_shared<const SharedTextList::List>(std::move(list));
    slot = made; // a colliding older list simply stops being shared
    return SharedTextList(std::move(made));
}

ProcessEnumerator::ProcessEnumerator(std::shared_ptr<const ProcessTableReader> reader)
    : reader_(std::move(reader)) {}

ProcessEnumerator::ProcessEnumerator()
    : ProcessEnumerator(makeProcessTableReader(ProcessTableConfig::forCurrentUser())) {}

ProcessSnapshot ProcessEnumerator::snapshot(Timestamp at, SnapshotReads reads) {
    const bool details = reads.details;
    ++pass_;
    const ProcessTableReader& reader = *reader_;
    const std::uint32_t me = reader.currentUID();
    // The stat facts of a shared pass, or none: each pid read below.
    std::shared_ptr<const TablePass> shared;
    const auto asked = std::chrono::steady_clock::now();
    if (reads.sharedWithin > std::chrono::steady_clock::duration::zero())
        shared = reader.sharedPass(reads.sharedWithin, sharedGeneration_);
    std::vector<std::int32_t> pids;
    if (shared) {
        sharedGeneration_ = shared->generation;
        // Rates over this snapshot must cover what another reader's pass saw.
        if (shared->takenAt < asked) at = at - std::chrono::duration<double>(asked - shared->takenAt).count();
        pids.reserve(shared->processes.size());
        for (const auto& p : shared->processes)
            pids.push_back(p.pid);
    } else {
        pids = reader.allPIDs();
    }

    // Everything the kernel is asked, pid by pid, on several threads: the
    // cache is only looked at here and changes below on this thread alone.
    struct Read {
        std::optional<ProcessKernelInfo> info;
        bool fresh = false;         // the static parts were read (new identity or exec)
        bool carried = false;       // an earlier read was handed to the reader
        bool carriedWrites = false; // the write count is the earlier pass's
        bool young = false;         // first seen: the static parts and memory wait a pass
        bool bornWrites = false;    // born since the last pass: nothing written to read
        std::optional<ProcessArguments> arguments;
        std::optional<std::string> path; // own: the executable; other: only for a cut name
        std::optional<std::string> cwd;
    };
    std::vector<Read> done(pids.size());
    const auto steadyNow = std::chrono::steady_clock::now();
    const auto readOne = [&](std::size_t i) {
        const std::int32_t pid = pids[i];
        Read& read = done[i];
        const auto carried = carry_.find(pid);
        const Carry* carry = carried == carry_.end() ? nullptr : &carried->second;
        const bool carrying = carry && steadyNow - carry->checkedAt < kRecheck;
        // First seen (see SnapshotReads::settleNew): most such processes are
        // gone by the next pass, so only the uid is asked now.
        const auto firstSeen = [&](std::uint64_t startTime) {
            return reads.settleNew && !carry_.empty() && (!carry || carry->earlier.startTime != startTime);
        };
        if (shared && (!reads.memory || firstSeen(shared->processes[i].startTime)))
            read.info = reader.ownerFrom(shared->processes[i]);
        else if (shared)
            read.info = reader.infoFrom(shared->processes[i], carrying ? &carry->earlier : nullptr);
        else if (!reads.memory)
            read.info = reader.owner(pid);
        else if (carrying)
            read.info = reader.infoSince(pid, carry->earlier);
        else
            read.info = reader.info(pid);
        read.carried = carrying;
        if (!read.info) return; // gone since the listing, or unreadable
        const ProcessKernelInfo& info = *read.info;
        if (info.uid != me) {
            if (info.comm.size() == 15) read.path = reader.path(pid);
            return;
        }
        const bool young = firstSeen(info.startTime);
        const auto cached = cache_.find(info.identity());
        // A process caught inside exec has its new name before its new
        // arguments: an empty answer is asked again, but for those that
        // never have any (zombies, kernel threads).
        const bool neverHasArguments =
            info.status == ProcessStatus::zombie || info.pid == 2 || info.ppid == 2;
        read.young = young;
        if (young) {
            // Nothing to read until the next pass.
        } else if (info.kernelThread) {
            // Nothing to read ever: no arguments, no executable.
            read.fresh = cached == cache_.end() || cached->second.comm != info.comm;
        } else if (cached == cache_.end() || cached->second.comm != info.comm ||
                   (!cached->second.argv && !neverHasArguments) ||
                   (reads.environment && cached->second.argv && !cached->second.environmentRead)) {
            read.fresh = true;
            if (reads.environment) {
                read.arguments = reader.arguments(pid);
            } else if (auto argv = reader.commandLine(pid)) {
                read.arguments = ProcessArguments{std::move(*argv), {}};
            }
            if (read.arguments) read.path = reader.path(pid);
        }
        if (details) read.cwd = reader.cwd(pid);
        if (reads.writeBytes && info.status != ProcessStatus::zombie) {
            if (young && previousAt_ && info.identity().startDate() >= *previousAt_ - 1.0) {
                // Its counter started at zero when it was born, after the last
                // pass (a second allows for the start time's rounding): the
                // next read holds all it wrote.
                read.info->counters.writeBytes = 0;
                read.bornWrites = true;
            } else if (carry && carry->earlier.counters.writeBytes &&
                       carry->earlier.startTime == info.startTime &&
                       carry->earlier.counters.cpuTicks == info.counters.cpuTicks &&
                       steadyNow - carry->writesAt < kRecheck) {
                read.info->counters.writeBytes = carry->earlier.counters.writeBytes;
                read.carriedWrites = true;
            } else {
                read.info->counters.writeBytes = reader.writeBytesOf(info);
            }
        }
    };
    // The first pass reads every process's arguments, a pass with details
    // every cwd; later ones mostly carry what they know.
    forEachIndex(pids.size(), readOne, carry_.empty() || details ? kIndicesPerHelper : kWarmIndicesPerHelper);

    // Pids come in ascending order: each record goes in at the end, once.
    std::map<std::int32_t, ProcessRecord> records;
    std::vector<std::int32_t> readPIDs;
    readPIDs.reserve(pids.size());
    std::unordered_map<std::int32_t, ProcessCounters> counters;
    counters.reserve(pids.size());
    cache_.reserve(pids.size());

    for (std::size_t i = 0; i < pids.size(); ++i) {
        Read& read = done[i];
        if (!read.info) continue;
        ProcessKernelInfo& info = *read.info;
        const std::int32_t pid = pids[i];
        ProcessRecord r;
        r.identity = info.identity();
        r.ppid = info.ppid;
        r.pgid = info.pgid;
        r.uid = info.uid;
        r.status = info.status;
        r.hasControllingTTY = info.hasControllingTTY;
        counters.emplace(pid, info.counters);
        {
            // Updated in place: most pids carry over from pass to pass.
            auto [earlier, added] = carry_.try_emplace(pid);
            Carry& next = earlier->second;
            const bool same = !added && next.earlier.startTime == info.startTime;
            next.checkedAt = read.carried && same ? next.checkedAt : steadyNow;
            next.writesAt = read.carriedWrites && same ? next.writesAt : steadyNow;
            next.earlier = {info.startTime, info.uid, info.counters, info.statResidentPages};
            // The zero was not read: the next pass reads the counter.
            if (read.bornWrites) next.earlier.counters.writeBytes.reset();
            readPIDs.push_back(pid);
        }

        if (info.uid != me) {
            // Only the name may use the executable: the kernel cut comm, and
            // the record must not carry another user's path.
            r.name = ProcessTableReader::processName(info.comm, read.path);
            records.emplace_hint(records.end(), pid, std::move(r));
            continue;
        }

        // A young process gets no cache entry: the next pass reads it fresh.
        Static youngEntry;
        Static& entry = read.young ? youngEntry : cache_[r.identity];
        if (read.fresh) {
            // An empty cmdline leaves argv, environment and path absent
            // until a later look reads them (see above).
            entry = Static{};
            entry.comm = info.comm;
            if (read.arguments) {
                entry.argv = intern(std::move(read.arguments->argv));
                if (reads.environment) entry.environment = intern(std::move(read.arguments->environment));
                entry.environmentRead = reads.environment;
                entry.path = std::move(read.path);
            }
        }
        entry.lastPass = pass_;

        r.name = ProcessTableReader::processName(info.comm, entry.path);
        r.path = entry.path;
        r.argv = entry.argv;
        r.environment = entry.environment;
        if (details) {
            if (info.counters.memoryKnown) {
                r.footprint = info.counters.footprint();
                r.residentSize = info.counters.residentSize();
            }
            r.cwd = std::move(read.cwd);
        }
        records.emplace_hint(records.end(), pid, std::move(r));
    }

    // Only what this pass read carries over.
    std::sort(readPIDs.begin(), readPIDs.end());
    std::erase_if(carry_, [&readPIDs](const auto& item) {
        return !std::binary_search(readPIDs.begin(), readPIDs.end(), item.first);
    });
    std::erase_if(cache_, [this](const auto& item) { return item.second.lastPass != pass_; });
    std::erase_if(interned_, [](const auto& item) { return item.second.expired(); });
    previousAt_ = at;
    return ProcessSnapshot::keyed(at, std::move(records), std::move(counters));
}

void ProcessEnumerator::readMemory(ProcessSnapshot& snapshot, const std::vector<std::int32_t>& pids) const {
    const std::uint32_t me = reader_->currentUID();
    std::vector<std::int32_t> wanted;
    for (const std::int32_t pid : pids) {
        const ProcessRecord* record = snapshot[pid];
        const ProcessCounters* counters = snapshot.countersOf(pid);
        if (record && record->uid == me && counters && !counters->memoryKnown) wanted.push_back(pid);
    }
    std::vector<std::optional<ProcessKernelInfo>> read(wanted.size());
    forEachIndex(wanted.size(), [&](std::size_t i) { read[i] = reader_->info(wanted[i]); });
    for (std::size_t i = 0; i < wanted.size(); ++i) {
        // The same process only: the pid may have been taken again since.
        if (!read[i] || read[i]->startTime != snapshot[wanted[i]]->identity.startTime) continue;
        ProcessCounters& counters = snapshot.counters[wanted[i]];
        const ProcessCounters& fresh = read[i]->counters;
        counters.rssAnon = fresh.rssAnon;
        counters.vmSwap = fresh.vmSwap;
        counters.vmRSS = fresh.vmRSS;
        counters.memoryKnown = fresh.memoryKnown;
    }
}

} // namespace havlorn
