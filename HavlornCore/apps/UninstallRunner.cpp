/*
 * Carries out a plan in two passes: first it finds the apps that still run, quitting them if
 * asked, then it takes the targets in plan order. An app that keeps running or fails to move
 * enters a map of held-back apps, and its later files are skipped with that reason. A target that
 * may go is checked, logged as an attempt, moved and logged again with its outcome. If the attempt
 * cannot be logged, that target and the rest of the plan fail unmoved.
 */
#include "HavlornCore/apps/UninstallRunner.h"

#include "HavlornCore/apps/AppImage.h"
#include "HavlornCore/disk/HomePath.h"
#include "HavlornCore/disk/LivenessGuard.h"
#include "HavlornCore/trash/FreedesktopTrash.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace havlorn {
namespace {

// "/opt/Foo.AppImage" gives "Foo.AppImage"; text without a slash comes back whole, and a trailing
// slash gives an empty name. The result is a view into the argument, which must outlive it.
std::string_view lastComponent(std::string_view path) {
    const auto slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

std::vector<RunningAppInfo> belonging(const std::vector<RunningAppInfo>& running, const InstalledApp& app) {
    std::vector<RunningAppInfo> out;
    for (const auto& r : running)
        if (r.belongs(app)) out.push_back(r);
    return out;
}

} // namespace

// Members are initialised in declaration order, so environment_ is copied before guardian_ takes
// the moved argument. Declaring guardian_ first would leave environment_ copied from a moved-from
// value.
UninstallRunner::UninstallRunner(CleanupLog log, TrashMover trash, std::shared_ptr<AdminTrashing> admin,
                                 std::shared_ptr<RunningAppChecking> running, AppsEnvironment environment,
                                 double quitTimeout, double pollInterval)
    : log_(std::move(log)), trash_(std::move(trash)), admin_(std::move(admin)), running_(std::move(running)),
      environment_(environment), guardian_(std::move(environment)), quitTimeout_(quitTimeout),
      pollInterval_(pollInterval) {}

// The returned function owns its Trash object, so it does not depend on the environment reference
// after this call.
UninstallRunner::TrashMover UninstallRunner::systemTrash(const AppsEnvironment& environment) {
    FreedesktopTrash::Places places;
    places.homeTrash = environment.dataHome + "/Trash";
    return [trash = FreedesktopTrash(places, TrashSyscalls::system())](
               const std::string& path, const FileIdentity& expected) { return trash.trash(path, expected); };
}

std::map<std::string, std::vector<RunningAppInfo>>
UninstallRunner::runningApps(const UninstallPlan& plan) const {
    std::map<std::string, std::vector<RunningAppInfo>> out;
    // One snapshot serves the whole plan, so the apps are all judged at the same moment.
    const auto running = running_->runningApps();
    for (const auto& app : plan.apps)
        if (auto mine = belonging(running, app); !mine.empty()) out[app.path] = std::move(mine);
    return out;
}

// True means that no instance of the app was seen running. False covers an instance that can't
// quit, a stop and a timeout alike; run then holds the app back.
bool UninstallRunner::quitAndWait(const InstalledApp& app, const EventSink& onEvent,
                                  const std::stop_token& stop) const {
    const auto mine = belonging(running_->runningApps(), app);
    if (mine.empty()) return true;
    // Every instance is tested before the first is asked, so an app is not left half quit because
    // a later instance can't.
    for (const auto& r : mine)
        if (!r.canQuit) return false;
    onEvent(Event{Event::Kind::quitting, app.name, std::nullopt});
    for (const auto& r : mine)
        running_->terminate(r);
    // The steady clock keeps a change of the system time from stretching or cutting the wait.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(quitTimeout_);
    // 0.25 seconds becomes 250,000,000 nanoseconds.
    const auto poll = std::chrono::nanoseconds(static_cast<std::int64_t>(pollInterval_ * 1e9));
    // The lock guards no data and nothing notifies the condition variable. They serve only to make
    // the sleep between polls one that a stop request can end early.
    std::mutex lock;
    std::condition_variable_any woken;
    while (std::chrono::steady_clock::now() < deadline) {
        // The predicate is constantly false, so wait_for returns false after a timeout and after a
        // stop alike; the separate stop test tells them apart. The deadline is looked at only
        // before a wait, so the last wait may run past it by up to one poll interval.
        std::unique_lock held(lock);
        // Quitting Havlorn must not wait on the app's save question.
        if (woken.wait_for(held, stop, poll, [] { return false; }) || stop.stop_requested()) return false;
        held.unlock();
        if (belonging(running_->runningApps(), app).empty()) return true;
    }
    return false;
}

// Writes the line that closes a target's record, also for targets refused before any attempt line
// was written.
void UninstallRunner::logResult(const UninstallTarget& target, const UninstallPlan& plan,
                                const Result& result) const {
    CleanupLogEntry entry;
    entry.time = Timestamp::now();
    entry.planID = plan.id;
    entry.ruleID = std::string(target.ruleID());
    entry.path = HomePath::display(target.path, plan.home);
    entry.bytes = target.bytes.value_or(0);
    entry.action = result.kind == Result::Kind::trashedWithFinder ? "trash with the file manager" : "trash";
    entry.phase = CleanupLogEntry::Phase::result;
    entry.result = result.logText();
    entry.trigger = CleanupLogEntry::Trigger::manual;
    // The file manager may report a move without saying where the item went; the entry then has no
    // Trash path or identity.
    if (result.isTrashed() && result.trashPath) {
        entry.trashPath = HomePath::display(*result.trashPath, plan.home);
        entry.trashIdentity = result.trashIdentity;
    }
    try {
        log_.append(entry);
    } catch (...) {
        // The move already happened (or was refused); the result stands.
    }
}

// Looks for a user in two ways: by name, for items lying directly in a shared library folder, then
// by the processes' use of the path. The first match is returned, and no value means that neither
// way found one.
std::optional<std::string> UninstallRunner::userOf(const UninstallTarget& target,
                                                   const UninstallPlan& plan) const {
    // The parent is resolved because it is compared below with resolved library folders; a linked
    // folder would otherwise not match.
    const std::string real = environment_.resolvingParent(target.path);
    const auto slash = real.rfind('/');
    const std::string parent = slash == std::string::npos ? std::string() : real.substr(0, slash);
    bool namedForApp = false;
    // Only the direct parent counts: with a library folder "/h/data", "/h/data/foo" is matched by
    // name but "/h/data/foo/cache" is not. Launcher folders are left out.
    for (const LibraryFolder f : libraryfolder::allCases)
        namedForApp = namedForApp || (!libraryfolder::isLauncher(f) &&
                                      parent == environment_.resolve(environment_.libraryFolder(f)));
    // A launcher runs one app's path and is no one else's; a folder named
    // for an app is shared by every version and copy of it: a running app
    // that may own a folder of this name, or one of the names of the app
    // being removed, holds it.
    if (namedForApp) {
        // Starts with the item's own name. A leftover adds the names of its app, so a running copy
        // is found even when the folder is called something else; an orphan has no app path and
        // keeps just the one name.
        std::vector<std::string> names{real.substr(slash + 1)};
        for (const auto& a : plan.apps) {
            if (!target.appPath || a.path != *target.appPath) continue;
            if (a.kind == AppKind::appImage) names.push_back(appimage::stem(lastComponent(a.path)));
            if (a.desktopID) names.push_back(*a.desktopID);
            if (a.startupWMClass) names.push_back(*a.startupWMClass);
        }
        for (const auto& r : running_->runningApps())
            for (const auto& name : names)
                if (r.mayOwnFolderNamed(name)) return r.displayName();
    }
    // Both spellings are tried, since the listed path and the resolved one differ when a parent
    // folder is a link.
    const LivenessInput input = running_->processes();
    for (const std::string& path : {target.path, real})
        if (const auto* p = LivenessGuard::user(path, input)) return p->name;
    return std::nullopt;
}

// Takes one target from the last checks to its logged outcome. Apart from a failed attempt line,
// each way out goes through finish, so the returned result and the log agree.
UninstallRunner::Result UninstallRunner::moveTarget(const UninstallTarget& target, const UninstallPlan& plan,
                                                    bool useAdmin, bool& logFailed) const {
    auto finish = [&](Result r) {
        logResult(target, plan, r);
        return r;
    };
    // Comes first, so that nothing below works on a target the guard refuses.
    if (auto why = guardian_.applyProblem(target)) return finish(Result::skipped(*why));
    if (target.kind != UninstallTarget::Kind::app)
        if (auto user = userOf(target, plan)) return finish(Result::skipped(inUseMessage(*user)));
    // Run made this check before the first target, and moving earlier targets takes time; an app
    // started since then is caught here.
    if (target.kind == UninstallTarget::Kind::app) {
        for (const auto& app : plan.apps) {
            if (app.path != target.path) continue;
            if (!belonging(running_->runningApps(), app).empty())
                return finish(Result::skipped(quitFirstMessage(app.name)));
            break;
        }
    }
    CleanupLogEntry attempt;
    attempt.time = Timestamp::now();
    attempt.planID = plan.id;
    attempt.ruleID = std::string(target.ruleID());
    attempt.path = HomePath::display(target.path, plan.home);
    attempt.bytes = target.bytes.value_or(0);
    attempt.action = "trash";
    attempt.phase = CleanupLogEntry::Phase::attempt;
    attempt.trigger = CleanupLogEntry::Trigger::manual;
    // The attempt must be in the log before anything moves, so a move cut short still leaves a
    // trace. On failure the flag tells run to fail the remaining targets, and finish is bypassed
    // because the log has just refused a line.
    try {
        log_.append(attempt);
    } catch (...) {
        logFailed = true;
        return Result::failed(std::string(logFailedText));
    }

    Result result;
    try {
        // The identity goes along with the path, so the mover can refuse an object that has taken
        // the picked one's place. The item's identity is then read anew at its place in the Trash.
        const std::string moved = trash_(target.path, target.identity);
        result = Result::trashed(moved, FileIdentity::withTimes(moved));
    } catch (const std::exception& e) {
        const auto error = std::current_exception();
        // Administrator rights are considered only for an app that failed on permissions. A
        // leftover or orphan with the same error simply fails with the error's text.
        if (target.kind != UninstallTarget::Kind::app || !isPermissionError(error)) {
            result = Result::failed(e.what());
        } else if (useAdmin && admin_) {
            // The administrator call gets a path and no identity, so the guard is asked again
            // right before it; the first answer dates from before the failed move.
            if (auto why = guardian_.applyProblem(target)) {
                result = Result::skipped(*why);
            } else {
                // An outcome other than trashed, whatever its cause, is reported as still needing
                // an administrator.
                const AdminTrashOutcome outcome = admin_->trash(target.path);
                if (outcome.kind == AdminTrashOutcome::Kind::trashed)
                    result = Result::trashedWithFinder(
                        outcome.trashedPath,
                        outcome.trashedPath ? FileIdentity::withTimes(*outcome.trashedPath) : std::nullopt);
                else
                    result = Result::needsAdmin(needsAdminMessage(target.appName));
            }
        } else {
            result = Result::needsAdmin(needsAdminMessage(target.appName));
        }
    }
    return finish(result);
}

std::map<std::string, UninstallRunner::Result> UninstallRunner::run(const UninstallPlan& plan, bool quitFirst,
                                                                    bool useAdmin, const EventSink& onEvent,
                                                                    std::stop_token stop) const {
    std::map<std::string, Result> results;
    // App path to the reason its targets must stay. The first loop fills it with running apps, the
    // second adds apps that did not move.
    std::map<std::string, std::string> heldBack;
    bool logFailed = false;

    for (const auto& app : plan.apps) {
        // Nothing has moved yet, so a stop here returns an empty map.
        if (stop.stop_requested()) return results;
        if (belonging(running_->runningApps(), app).empty()) continue;
        // When quitting is not wanted or does not succeed, control falls through to the hold-back
        // below.
        if (quitFirst && quitAndWait(app, onEvent, stop)) continue;
        heldBack[app.path] = quitFirstMessage(app.name);
    }

    for (const auto& target : plan.targets) {
        // Targets not started stay where they are, unlogged.
        if (stop.stop_requested()) break;
        onEvent(Event{Event::Kind::started, target.path, std::nullopt});
        Result result;
        // These targets get a result for the caller but no log line.
        if (logFailed) {
            result = Result::failed(std::string(logFailedText));
        } else if (target.appPath && heldBack.contains(*target.appPath)) {
            // For an app named Foo, its own target reads "Quit Foo first" and its leftovers "Quit
            // Foo first, so its files stay".
            const std::string& why = heldBack[*target.appPath];
            result = Result::skipped(target.kind == UninstallTarget::Kind::app ? why
                                                                               : why + ", so its files stay");
            // A held-back target never reaches moveTarget, which does its own logging, so its
            // result is logged here.
            logResult(target, plan, result);
        } else {
            result = moveTarget(target, plan, useAdmin, logFailed);
            // The app stays, so its files must too: they are no leftovers yet.
            if (target.kind == UninstallTarget::Kind::app && !result.isTrashed())
                heldBack[target.path] = target.appName + " is still installed";
        }
        // Keyed by path: if a plan named one path twice, the later result would replace the
        // earlier.
        results.insert_or_assign(target.path, result);
        onEvent(Event{Event::Kind::finished, target.path, result});
    }
    return results;
}

} // namespace havlorn
