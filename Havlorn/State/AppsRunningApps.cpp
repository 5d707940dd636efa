/*
 * Lists the running apps, decides which can be asked to quit, and passes the request on.
 * SerialRunningApps holds one lock around the service it wraps. ClosingRunningApps sets canQuit
 * per group of records and remembers which pids had windows, and terminate() relies on both, so a
 * listing has to come first.
 */
#include "Havlorn/State/AppsRunningApps.h"

#include "Havlorn/State/WindowCloser.h"

#include <csignal>
#include <cstdlib>
#include <string_view>

namespace havlorn {

// Callers hold lock_, so the factory runs once even when two threads make the first call.
RunningAppChecking& SerialRunningApps::inner() {
    if (!inner_) inner_ = make_();
    return *inner_;
}

std::vector<RunningAppInfo> SerialRunningApps::runningApps() {
    std::lock_guard guard(lock_);
    return inner().runningApps();
}

bool SerialRunningApps::terminate(const RunningAppInfo& app) {
    std::lock_guard guard(lock_);
    return inner().terminate(app);
}

LivenessInput SerialRunningApps::processes() {
    std::lock_guard guard(lock_);
    return inner().processes();
}

ClosingRunningApps::ClosingRunningApps(std::shared_ptr<RunningAppChecking> inner, Desktop desktop,
                                       std::set<std::int32_t> ownPIDs)
    : inner_(std::move(inner)), desktop_(std::move(desktop)), own_(std::move(ownPIDs)) {}

std::vector<RunningAppInfo> ClosingRunningApps::runningApps() {
    auto records = inner_->runningApps();
    std::map<std::string, std::vector<std::size_t>> groups;
    for (std::size_t i = 0; i < records.size(); ++i) {
        // The wrapped service's own verdict is dropped. A record with neither app ID nor path
        // joins no group and so stays false.
        records[i].canQuit = false;
        if (records[i].bundleID)
            groups["id:" + *records[i].bundleID].push_back(i);
        else if (records[i].path)
            groups["path:" + *records[i].path].push_back(i);
    }
    std::set<std::int32_t> all;
    for (const auto& r : records)
        if (!own_.contains(r.pid)) all.insert(r.pid);
    // One look at the windows per listing, whatever the number of groups.
    const std::set<std::int32_t> owners =
        desktop_.withWindows ? desktop_.withWindows(all) : std::set<std::int32_t>{};
    std::set<std::int32_t> windowed;
    for (const auto& [key, members] : groups) {
        bool ownGroup = false, hasWindows = false;
        for (const auto i : members) {
            ownGroup = ownGroup || own_.contains(records[i].pid);
            hasWindows = hasWindows || owners.contains(records[i].pid);
        }
        // Havlorn never quits itself, nor what shares its app ID or path.
        if (ownGroup) continue;
        // The whole group is marked, not just the window's owner: with a window on pid 40 and a
        // helper 41, both are in windowed_ and 40 alone in owners_. terminate() then closes 40's
        // windows and returns false for 41.
        if (hasWindows)
            for (const auto i : members)
                windowed.insert(records[i].pid);
        if (!hasWindows && !desktop_.seesEveryWindow) continue;
        for (const auto i : members)
            records[i].canQuit = true;
    }
    // Taken just to publish the result, so the slow window query runs without the lock.
    std::lock_guard guard(lock_);
    windowed_ = std::move(windowed);
    owners_ = owners;
    return records;
}

bool ClosingRunningApps::terminate(const RunningAppInfo& app) {
    if (!app.canQuit || own_.contains(app.pid)) return false;
    bool windowed = false, owner = false;
    {
        std::lock_guard guard(lock_);
        windowed = windowed_.contains(app.pid);
        owner = owners_.contains(app.pid);
    }
    // A helper process of a windowed app ends with it; only windows are asked.
    if (windowed) return owner && desktop_.close && !desktop_.close({app.pid}).empty();
    // A start time of 0 gives the signal nothing to compare the pid with, so it is refused.
    if (!desktop_.seesEveryWindow || !desktop_.signal || app.startTime == 0) return false;
    return desktop_.signal(app.pid, app.startTime, SIGTERM);
}

} // namespace havlorn
