/*
 * Answers what one pid is now and which pids belong to a process group, both through the shared
 * reader. state reads a single process, while members filters a whole-table pass and goes pid by
 * pid only when the reader gives no pass.
 */
#include "HavlornCore/process/SystemProcessInspector.h"

namespace havlorn {

SystemProcessInspector::SystemProcessInspector(std::shared_ptr<const ProcessTableReader> reader)
    : reader_(std::move(reader)) {}

SystemProcessInspector::SystemProcessInspector()
    : SystemProcessInspector(makeProcessTableReader(ProcessTableConfig::forCurrentUser())) {}

std::optional<LiveProcessState> SystemProcessInspector::state(std::int32_t pid) const {
    auto info = reader_->info(pid);
    if (!info) return std::nullopt;
    LiveProcessState s;
    s.startTime = info->startTime;
    s.uid = info->uid;
    s.pgid = info->pgid;
    s.status = info->status;
    // A separate read after info, so a process that exits in between can have a state without a
    // path.
    if (info->uid == reader_->currentUID()) s.path = reader_->path(pid);
    return s;
}

std::vector<std::int32_t> SystemProcessInspector::members(std::int32_t groupID) const {
    std::vector<std::int32_t> out;
    // A new pass: only each process's stat, read on several threads. Asked
    // right before a group is signalled, so never an older one.
    if (const auto pass = reader_->sharedPass(std::chrono::steady_clock::duration::zero(), 0)) {
        for (const auto& p : pass->processes)
            if (p.pgid == groupID) out.push_back(p.pid);
        return out;
    }
    // A process that exits between the listing and its read has no info and is left out.
    for (const std::int32_t pid : reader_->allPIDs()) {
        auto info = reader_->info(pid);
        if (info && info->pgid == groupID) out.push_back(pid);
    }
    return out;
}

} // namespace havlorn
