/*
 * Turns the process table into a ProcessSnapshot, one pass per snapshot() call. Texts that cost
 * extra reads (arguments, environment, path) are kept in cache_ per process identity and read
 * again when the identity is new or its comm changed. intern() lets processes with equal lists
 * share one copy through interned_. Each pass ends by dropping what it no longer saw. Calls change
 * pass_, cache_ and interned_, so two calls on one object must not overlap.
 */
#include "HavlornCore/ProcessEnumerator.h"

#include <string_view>

namespace havlorn {

SharedTextList ProcessEnumerator::intern(std::vector<std::string>&& list) {
    // The hash starts from the length and mixes in each element in turn, so order matters. It
    // picks the slot; the full comparison below decides, so two different lists with one hash are
    // never taken for each other.
    std::uint64_t h = list.size();
    for (const auto& s : list)
        h = (h ^ std::hash<std::string_view>{}(s)) * 0x100000001b3ULL + 0x9e3779b97f4a7c15ULL;
    // The slot holds a weak reference: the map alone does not keep a list alive.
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

ProcessSnapshot ProcessEnumerator::snapshot(Timestamp at, bool details) {
    ++pass_;
    const ProcessTableReader& reader = *reader_;
    const std::uint32_t me = reader.currentUID();
    const std::vector<std::int32_t> pids = reader.allPIDs();

    std::vector<ProcessRecord> records;
    records.reserve(pids.size());
    std::unordered_map<std::int32_t, ProcessCounters> counters;
    counters.reserve(pids.size());
    cache_.reserve(pids.size());

    for (const std::int32_t pid : pids) {
        auto info = reader.info(pid);
        if (!info) continue; // gone since the listing, or unreadable
        ProcessRecord r;
        r.identity = info->identity();
        r.ppid = info->ppid;
        r.pgid = info->pgid;
        r.uid = info->uid;
        r.status = info->status;
        r.hasControllingTTY = info->hasControllingTTY;
        counters.emplace(pid, info->counters);

        if (info->uid != me) {
            // Only the name may use the executable: the kernel cut comm, and
            // the record must not carry another user's path.
            r.name = ProcessTableReader::processName(info->comm, info->comm.size() == 15 ? reader.path(pid)
                                                                                         : std::nullopt);
            records.push_back(std::move(r));
            continue;
        }

        // The identity, not the pid, is the key, so a reused pid with another start time gets a
        // fresh entry instead of the old program's arguments.
        auto [it, isNew] = cache_.try_emplace(r.identity);
        Static& entry = it->second;
        if (isNew || entry.comm != info->comm) {
            // An empty cmdline (kernel thread, zombie) leaves argv,
            // environment and path absent until the next exec.
            entry = Static{};
            entry.comm = info->comm;
            if (auto args = reader.arguments(pid)) {
                entry.argv = intern(std::move(args->argv));
                entry.environment = intern(std::move(args->environment));
                entry.path = reader.path(pid);
            }
        }
        // Marks the entry as seen; without this the sweep after the loop would drop it and the
        // next pass would read everything again.
        entry.lastPass = pass_;

        r.name = ProcessTableReader::processName(info->comm, entry.path);
        r.path = entry.path;
        r.argv = entry.argv;
        r.environment = entry.environment;
        // Memory figures and working directory can change at any time, so they are read on each
        // detailed pass and not cached.
        if (details) {
            if (info->counters.memoryKnown) {
                r.footprint = info->counters.footprint();
                r.residentSize = info->counters.residentSize();
            }
            r.cwd = reader.cwd(pid);
        }
        records.push_back(std::move(r));
    }

    // Entries not stamped in this pass belong to processes that are gone or could not be read.
    // They go first, because they may hold the last reference to a list that the next line then
    // finds expired.
    std::erase_if(cache_, [this](const auto& item) { return item.second.lastPass != pass_; });
    std::erase_if(interned_, [](const auto& item) { return item.second.expired(); });
    return ProcessSnapshot(at, std::move(records), std::move(counters));
}

} // namespace havlorn
