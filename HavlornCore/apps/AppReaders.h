// What the app inventory asks of the system beside the file system: when an
// app was last used, whether an app ID is still known, which apps run and
// what the user's processes hold open.
// One interface per question, a Linux implementation in linux/, fakes in
// tests; the readers never throw: every failure is a defined value.
// Thread-safe: implementations may be called from any thread.
#pragma once

#include "HavlornCore/apps/InstalledApp.h"
#include "HavlornCore/disk/LivenessInput.h"
#include "HavlornLogic/foundation/Time.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace havlorn {

struct AppLastUsed {
    enum class Kind { date, never, unknown };
    Kind kind = Kind::unknown;
    std::optional<Timestamp> date; // kind date only

    static AppLastUsed at(Timestamp t) { return {Kind::date, t}; }
    static AppLastUsed unknown() { return {}; }
    bool operator==(const AppLastUsed&) const = default;
};

class AppUsageReading {
  public:
    virtual ~AppUsageReading() = default;
    virtual AppLastUsed lastUsed(const InstalledApp& app) const = 0;
};

class BundleIDResolving {
  public:
    virtual ~BundleIDResolving() = default;
    // Whether any app with this ID is installed for the system or the user.
    virtual bool isKnown(std::string_view bundleID) const = 0;
};

struct RunningAppInfo {
    std::int32_t pid = 0;
    std::string name;
    std::optional<std::string> bundleID;
    std::optional<std::string> path; // the AppImage it runs from, else its executable
    bool canQuit = false;
    std::optional<std::string> startupWMClass{}; // of the desktop entry that launches it
    std::uint64_t startTime = 0;                 // microseconds since 1970; 0 when unknown

    // The same ID, or a path equal to or inside the app's path or resolved path.
    bool belongs(const InstalledApp& app) const;
    // Whether a folder of this name in the user's folders may be its own:
    // the name is, in any letter case, its AppImage's stem, its app ID or
    // its StartupWMClass. Another version of an app shares its folders.
    bool mayOwnFolderNamed(std::string_view folderName) const;
    // The AppImage's file name without ".AppImage", else the process name.
    std::string displayName() const;
    bool operator==(const RunningAppInfo&) const = default;
};

class RunningAppChecking {
  public:
    virtual ~RunningAppChecking() = default;
    // The current user's processes that belong to some app; empty when none.
    virtual std::vector<RunningAppInfo> runningApps() = 0;
    // True when the app accepted a request to quit.
    virtual bool terminate(const RunningAppInfo& app) = 0;
    // The current user's processes with their working folders, executables
    // and open files, read afresh, for the liveness guard.
    virtual LivenessInput processes() = 0;
};

// A mover that can ask for an administrator's consent itself. None on Linux
// today; the runner works without one.
struct AdminTrashOutcome {
    enum class Kind { trashed, declined };
    Kind kind = Kind::declined;
    std::optional<std::string> trashedPath; // trashed: where it lies, when known
    std::string reason;                     // declined: why
    bool operator==(const AdminTrashOutcome&) const = default;
};

class AdminTrashing {
  public:
    virtual ~AdminTrashing() = default;
    virtual AdminTrashOutcome trash(const std::string& path) = 0;
};

} // namespace havlorn
