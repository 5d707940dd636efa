// The running apps of the current user, from /proc: every own process of the
// process layer's snapshot (with details), its app ID from the sandbox's
// /proc/PID/root/.flatpak-info, else from the app unit of /proc/PID/cgroup
// when the desktop-ID index knows it, and its path from its APPIMAGE
// variable, else its executable, and the StartupWMClass of the desktop entry
// of its app ID or, for an AppImage, of the user's entry that runs it.
// `processes` adds each process's open files from /proc/PID/fd. Linux has no
// polite quit that keeps unsaved work (SIGTERM loses it), so nothing can be
// asked to quit: `canQuit` is false and `terminate` sends nothing.
// Not thread-safe: one caller at a time (the enumerator's cache).
#pragma once

#include "HavlornCore/process/ProcessEnumerator.h"
#include "HavlornCore/apps/AppReaders.h"
#include "HavlornCore/apps/AppsEnvironment.h"
#include "HavlornCore/desktop/DesktopIndex.h"
#include "HavlornCore/process/linux/ProcFsProcessTable.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace havlorn {

class ProcRunningApps : public RunningAppChecking {
  public:
    ProcRunningApps(std::uint32_t userID, std::shared_ptr<const ProcFsProcessTable> table,
                    DesktopIndex index);
    // The environment's /proc root, user and desktop folders; processes read
    // through `table` when it reads that root for that user, else through a
    // table of its own.
    static std::unique_ptr<ProcRunningApps> live(const AppsEnvironment& environment,
                                                 std::shared_ptr<const ProcFsProcessTable> table = nullptr);

    std::vector<RunningAppInfo> runningApps() override;
    bool terminate(const RunningAppInfo&) override { return false; }
    LivenessInput processes() override;

    // "name" of the [Application] group.
    static std::optional<std::string> flatpakID(std::string_view flatpakInfo);

  private:
    std::optional<std::string> appID(std::int32_t pid) const;

    std::uint32_t userID_;
    std::shared_ptr<const ProcFsProcessTable> table_;
    ProcessEnumerator enumerator_;
    DesktopIndex index_;
};

} // namespace havlorn
