// The Linux defaults of the control engines: the tree killer's signaller,
// inspector, clock, port look and claims, the kernel's process limits for the storm
// watchdog and the io reader of the disk-write sampler. The engines see only
// their ports; the composition roots ask for these defaults.
#include "HavlornCore/control/DiskWriteWatchdog.h"
#include "HavlornCore/control/StormWatchdog.h"
#include "HavlornCore/control/TreeKiller.h"
#include "HavlornCore/control/linux/FileKillClaims.h"
#include "HavlornCore/control/linux/ProcIoWrites.h"
#include "HavlornCore/control/linux/ProcessLimits.h"
#include "HavlornCore/control/linux/SystemKillClock.h"
#include "HavlornCore/control/linux/SystemSignaller.h"
#include "HavlornCore/process/SystemProcessInspector.h"

#include <vector>

namespace havlorn {

TreeKiller TreeKiller::system(ProtectedList protectedList, ProtectionContext context,
                              const std::filesystem::path& killLogFolder,
                              std::shared_ptr<const ProcessTableReader> reader) {
    if (!reader) reader = makeProcessTableReader(ProcessTableConfig::forCurrentUser());
    return TreeKiller(std::make_shared<SystemSignaller>(), std::make_shared<SystemProcessInspector>(reader),
                      std::move(protectedList), std::move(context), std::make_shared<SystemKillClock>(),
                      std::make_shared<PortHolders>(reader), std::make_shared<FileKillClaims>(killLogFolder));
}

namespace {

// The threads the snapshot's own stat read counted; the kernel is asked only
// for processes it did not count.
std::int64_t snapshotThreads(const ProcessSnapshot& snapshot, const std::vector<std::int32_t>& pids) {
    std::int64_t threads = 0;
    std::vector<std::int32_t> uncounted;
    for (const auto pid : pids) {
        const ProcessCounters* counters = snapshot.countersOf(pid);
        if (counters && counters->threads > 0)
            threads += counters->threads;
        else
            uncounted.push_back(pid);
    }
    return uncounted.empty() ? threads : threads + ProcessLimits::threadsOf(uncounted);
}

} // namespace

ProcessTableFill ProcessTableFill::read(const ProcessSnapshot& snapshot, std::uint32_t uid) {
    std::vector<std::int32_t> all, mine;
    for (const auto& [pid, record] : snapshot.processes) {
        all.push_back(pid);
        if (record.uid == uid) mine.push_back(pid);
    }
    ProcessTableFill fill;
    const auto system = ProcessLimits::systemFill();
    fill.total = system.used > 0 ? system.used : snapshotThreads(snapshot, all);
    fill.maxProc = system.limit;
    fill.user = snapshotThreads(snapshot, mine);
    fill.maxPerUser = ProcessLimits::perUserLimit();
    return fill;
}

DiskWriteSampler::DiskWriteSampler()
    : DiskWriteSampler([](std::int32_t pid) { return ProcIoWrites::writeBytes(pid); }) {}

} // namespace havlorn
