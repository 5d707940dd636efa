// The apps model's live services on Linux.
#include "Havlorn/State/AppsRunningApps.h"
#include "Havlorn/State/AppsState.h"
#include "Havlorn/State/WindowCloser.h"

#include "HavlornCore/apps/linux/GnomeShellUsageReader.h"
#include "HavlornCore/apps/linux/ProcRunningApps.h"
#include "HavlornCore/apps/linux/SystemBundleIDResolver.h"
#include "HavlornCore/control/linux/SystemSignaller.h"
#include "HavlornCore/process/linux/ProcFsProcessTable.h"

#include <unistd.h>

#include <cstdlib>
#include <string_view>

namespace havlorn {

ClosingRunningApps::Desktop
ClosingRunningApps::Desktop::live(std::shared_ptr<const ProcFsProcessTable> table) {
    // Without a table from the caller one is made here. The signal function holds it by shared
    // pointer, so it lives as long as the Desktop's copies do.
    if (!table) table = std::make_shared<const ProcFsProcessTable>(ProcessTableConfig::forCurrentUser());
    Desktop d;
    d.withWindows = [](const std::set<std::int32_t>& pids) { return WindowCloser().pidsWithWindows(pids); };
    d.close = [](const std::set<std::int32_t>& pids) { return WindowCloser().close(pids); };
    d.signal = [table](std::int32_t pid, std::uint64_t startTime, int signal) {
        // Pin first, then compare: the pinned process is the one checked.
        auto pinned = SystemSignaller().pin(pid);
        if (!pinned.pin) return false;
        // Read after the pin. If the listing saw start time 8000 and the pid now belongs to a
        // process started at 9500, nothing is sent.
        const auto now = table->info(pid);
        if (!now || now->startTime != startTime) return false;
        return pinned.pin->send(signal) == SignalOutcome::sent;
    };
    const char* display = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    const char* session = std::getenv("XDG_SESSION_TYPE");
    // X must be there and Wayland must not. With DISPLAY=:0 and WAYLAND_DISPLAY=wayland-0, as
    // under XWayland, this is false, since native Wayland windows do not show through X. An unset
    // XDG_SESSION_TYPE does not count against X11.
    d.seesEveryWindow =
        display && *display && !(wayland && *wayland) && !(session && std::string_view(session) == "wayland");
    return d;
}

AppsState::Services AppsState::liveServices(AppsEnvironment environment, CleanupLog log, std::stop_token stop,
                                            std::shared_ptr<const ProcFsProcessTable> table) {
    // The factory below copies the environment, and only afterwards is it moved into the services.
    // In the other order the factory would get a moved-from one. The service itself is built at
    // the first call.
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
