// What the app inventory asks of the system beside the file system: when an
// app was last used, whether an app ID is still known, and which apps run.
// One interface per question, a Linux implementation in linux/, fakes in
// tests; the readers never throw: every failure is a defined value.
// Thread-safe: implementations may be called from any thread.
#pragma once

#include "HavlornCore/apps/InstalledApp.h"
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

    // The same ID, or a path equal to or inside the app's path or resolved path.
    bool belongs(const InstalledApp& app) const;
    bool operator==(const RunningAppInfo&) const = default;
};

class RunningAppChecking {
  public:
    virtual ~RunningAppChecking() = default;
    // The current user's processes that belong to some app; empty when none.
    virtual std::vector<RunningAppInfo> runningApps() = 0;
    // True when the app accepted a request to quit.
    virtual bool terminate(const RunningAppInfo& app) = 0;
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
