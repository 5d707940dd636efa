// The apps model's live services on Linux.
#include "Havlorn/State/AppsRunningApps.h"
#include "Havlorn/State/AppsState.h"

#include "HavlornCore/apps/linux/GnomeShellUsageReader.h"
#include "HavlornCore/apps/linux/ProcRunningApps.h"
#include "HavlornCore/apps/linux/SystemBundleIDResolver.h"

#include <unistd.h>

namespace havlorn {

AppsState::Services AppsState::liveServices(AppsEnvironment environment, CleanupLog log, std::stop_token stop,
                                            std::shared_ptr<const ProcFsProcessTable> table) {
    Services s;
    s.runningApps = std::make_shared<ClosingRunningApps>(
        std::make_shared<SerialRunningApps>([environment, table]() -> std::shared_ptr<RunningAppChecking> {
            return ProcRunningApps::live(environment, table);
        }),
        ClosingRunningApps::Desktop::live(table),
        std::set<std::int32_t>{static_cast<std::int32_t>(::getpid())});
    s.environment = std::move(environment);
    s.log = std::move(log);
    s.stop = std::move(stop);
    // Read afresh per pass: the shell rewrites its state file as apps are used.
    s.makeUsage = [](const AppsEnvironment& e) -> std::shared_ptr<AppUsageReading> {
        return std::make_shared<GnomeShellUsageReader>(e.gnomeStateFile);
    };
    s.makeResolver = [](const AppsEnvironment& e) -> std::shared_ptr<BundleIDResolving> {
        return std::make_shared<SystemBundleIDResolver>(e);
    };
    s.makeEnvironment = [](std::vector<std::string> paths) {
        return AppsEnvironment::live(std::move(paths));
    };
    return s;
}

} // namespace havlorn
