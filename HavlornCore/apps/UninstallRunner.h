// Carrying out an uninstall plan: running apps are held back (Linux has no
// quit request that keeps unsaved work, so nothing is asked to quit unless
// the checker can), each target is re-checked by the guard right before it
// moves, moved to the Trash only while it is still the object that was
// picked, and logged with an "attempt" line before and a "result" line after
// the move in cleanup.jsonl. A leftover or orphan stays while anything uses
// it: a process working in it, running from it or holding a file in it open,
// or, for a folder named for an app, a running app that may own it or that
// goes by a name of the app being removed (another version or copy of the
// same AppImage shares its folders). Reports one Result per target path, Events while
// it works, and the one-line summary the apps views show afterwards; the
// texts are built here only, so the runner and the views word them alike.
// Called by the apps state on a worker thread. Thread-safe: `run` keeps its
// state local; the static functions are pure.
#pragma once

#include "HavlornCore/apps/AppReaders.h"
#include "HavlornCore/apps/AppsEnvironment.h"
#include "HavlornCore/apps/UninstallGuard.h"
#include "HavlornCore/apps/UninstallPlan.h"
#include "HavlornCore/cleanup/CleanupLog.h"
#include "HavlornCore/disk/FileIdentity.h"

#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

namespace havlorn {

class UninstallRunner {
  public:
    struct Result {
        enum class Kind { trashed, trashedWithFinder, skipped, failed, needsAdmin };
        Kind kind = Kind::skipped;
        std::optional<std::string> trashPath; // the trashed kinds: where it lies now
        std::optional<FileIdentity> trashIdentity;
        std::string text; // skipped, failed, needsAdmin: why

        static Result trashed(std::string path, std::optional<FileIdentity> identity) {
            return {Kind::trashed, std::move(path), identity, {}};
        }
        static Result trashedWithFinder(std::optional<std::string> path,
                                        std::optional<FileIdentity> identity) {
            return {Kind::trashedWithFinder, std::move(path), identity, {}};
        }
        static Result skipped(std::string why) { return {Kind::skipped, {}, {}, std::move(why)}; }
        static Result failed(std::string why) { return {Kind::failed, {}, {}, std::move(why)}; }
        static Result needsAdmin(std::string why) { return {Kind::needsAdmin, {}, {}, std::move(why)}; }

        bool isTrashed() const { return kind == Kind::trashed || kind == Kind::trashedWithFinder; }
        // The cleanup log's result text.
        std::string logText() const;
        bool operator==(const Result&) const = default;
    };

    struct Event {
        enum class Kind { quitting, started, finished };
        Kind kind = Kind::started;
        std::string text;             // the app's name (quitting) or the target's path
        std::optional<Result> result; // finished only
    };

    // Moves a path to the Trash while it is still `expected`; returns where
    // it now lies; throws (a std::system_error for refused moves).
    using TrashMover = std::function<std::string(const std::string& path, const FileIdentity& expected)>;
    using EventSink = std::function<void(const Event&)>;

    static constexpr double defaultQuitTimeout = 10.0;
    static constexpr double defaultPollInterval = 0.25;
    static constexpr std::string_view logFailedText = "couldn't write the cleanup log, so nothing moved";

    UninstallRunner(CleanupLog log, TrashMover trash, std::shared_ptr<AdminTrashing> admin,
                    std::shared_ptr<RunningAppChecking> running, AppsEnvironment environment,
                    double quitTimeout = defaultQuitTimeout, double pollInterval = defaultPollInterval);
    // The freedesktop Trash of the environment's data home (other volumes'
    // Trash folders as the Trash layer picks them), with its identity check.
    static TrashMover systemTrash(const AppsEnvironment& environment);

    // App path -> its running instances; apps without one are absent.
    std::map<std::string, std::vector<RunningAppInfo>> runningApps(const UninstallPlan& plan) const;
    // Never throws; one result per distinct target path that was started.
    // A stop ends the quit wait and takes no further target.
    std::map<std::string, Result> run(const UninstallPlan& plan, bool quitFirst, bool useAdmin,
                                      const EventSink& onEvent, std::stop_token stop = {}) const;

    // "Moved NAME and 3 files (12 MB) to the Trash", or "Nothing was moved to the Trash."
    static std::string summary(const UninstallPlan& plan, const std::map<std::string, Result>& results);
    // A std::system_error with EACCES or EPERM, here or along nested causes.
    static bool isPermissionError(const std::exception_ptr& error);
    static std::string needsAdminMessage(const std::string& name);
    static std::string quitFirstMessage(const std::string& name);
    static std::string inUseMessage(const std::string& name);

  private:
    bool quitAndWait(const InstalledApp& app, const EventSink& onEvent, const std::stop_token& stop) const;
    Result moveTarget(const UninstallTarget& target, const UninstallPlan& plan, bool useAdmin,
                      bool& logFailed) const;
    void logResult(const UninstallTarget& target, const UninstallPlan& plan, const Result& result) const;
    // The name of what uses a leftover or orphan now, if anything does.
    std::optional<std::string> userOf(const UninstallTarget& target, const UninstallPlan& plan) const;

    CleanupLog log_;
    TrashMover trash_;
    std::shared_ptr<AdminTrashing> admin_;
    std::shared_ptr<RunningAppChecking> running_;
    AppsEnvironment environment_;
    UninstallGuard guardian_;
    double quitTimeout_;
    double pollInterval_;
};

} // namespace havlorn
