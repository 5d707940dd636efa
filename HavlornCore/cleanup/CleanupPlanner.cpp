/*
 * Decides what happens to each ticked item: a step, a skip with its reason, or a command to copy.
 * make routes items by safety and clean kind, preflight compares the disk with what the scan
 * recorded, and resolve then finds the tool and builds the step. preflight has to come first,
 * because resolve doesn't repeat its identity, symlink or liveness checks. Nothing is deleted or
 * launched here; the result is only a plan.
 */
#include "HavlornCore/cleanup/CleanupPlanner.h"

#include "HavlornCore/integrations/ShellQuote.h"
#include "HavlornCore/disk/DiskItemCommand.h"
#include "HavlornCore/disk/DiskWalker.h"
#include "HavlornCore/disk/LivenessGuard.h"
#include "HavlornCore/disk/ToolLocator.h"
#include "HavlornLogic/foundation/Uuid.h"

#include <sys/stat.h>

#include <bit>

namespace havlorn {
namespace {

using Kind = CleanAction::Kind;

constexpr std::string_view ruleChanged = "Its rule changed since the scan. Scan again.";
constexpr std::string_view alreadyGone = "Already gone";
constexpr std::string_view nowSymlink = "Changed since the scan: it's a symlink now";
constexpr std::string_view noIdentity = "Couldn't confirm it's the same folder. Scan again.";
constexpr std::string_view changed = "Changed since the scan";
constexpr std::string_view unreadable = "Some folders inside can't be read, so Havlorn leaves it alone";
constexpr std::string_view chatUsed = "Changed since the scan: a chat here was used again";
constexpr std::string_view noMainRepo = "Couldn't find the main repo";

// The empty test comes first because front() on an empty string is undefined.
bool isAbsolute(const std::string& path) { return !path.empty() && path.front() == '/'; }
bool isWorktree(Kind kind) { return kind == Kind::gitWorktreeRemove || kind == Kind::gitWorktreePrune; }

FileIdentity identityOf(const struct stat& st) {
    return {std::bit_cast<std::int64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}

CleanupPlanner::Preflight skip(std::string_view reason) {
    return CleanupPlanner::Preflight::skip(std::string(reason));
}

// The last gate of every preflight path that hasn't already skipped. An item with no newestSession
// value counts as not being the newest session.
CleanupPlanner::Preflight liveness(const DiskItem& item, const LeftoverRule* rule, const LivenessInput& input,
                                   Timestamp now) {
    if (auto reason = LivenessGuard::blocked(item, rule, input, item.newestSession.value_or(false), now))
        return CleanupPlanner::Preflight::skip(std::move(*reason));
    return CleanupPlanner::Preflight::ok();
}

// A stale worktree's folder is gone by definition, so the look is at its
// main repository instead, and at the stale path staying gone.
CleanupPlanner::Preflight pruneLook(const DiskItem& item, const DiskProtectedList& protectedList,
                                    const LeftoverRule* rule, const LivenessInput& input, Timestamp now) {
    struct stat st {};
    // Success means something is at the path again, so the worktree is no longer stale. lstat also
    // notices a dangling symlink, which stat would report as missing.
    if (::lstat(item.path.c_str(), &st) == 0) return skip(changed);
    if (auto reason = protectedList.reason(item.path, item.containsGit, false))
        return CleanupPlanner::Preflight::skip(std::move(*reason));
    if (item.mainRepoPath) {
        const std::string& repo = *item.mainRepoPath;
        if (!isAbsolute(repo)) return skip(DiskProtectedList::notCleanable);
        if (::lstat(repo.c_str(), &st) != 0) return skip(noMainRepo);
        // Tested before the directory check: lstat describes the link itself, which is never a
        // directory, so the other order would report a missing repo instead of a symlink.
        if (S_ISLNK(st.st_mode)) return skip(nowSymlink);
        if (!S_ISDIR(st.st_mode)) return skip(noMainRepo);
        // The main repository is passed as containing git without a walk. It is checked as well as
        // the stale path because it is the folder that exists here.
        if (auto reason = protectedList.reason(repo, true, false))
            return CleanupPlanner::Preflight::skip(std::move(*reason));
    }
    return liveness(item, rule, input, now);
}

// Swaps the tool's name for the located program and keeps the arguments: /usr/bin/git with {git,
// worktree, prune} gives {/usr/bin/git, worktree, prune}. words must not be empty, or begin() + 1
// is undefined; the callers check that first.
std::vector<std::string> located(const std::string& program, const std::vector<std::string>& words) {
    std::vector<std::string> argv{program};
    argv.insert(argv.end(), words.begin() + 1, words.end());
    return argv;
}

} // namespace

// tools is borrowed, not owned, so it must outlive the planner. Null is allowed and makes every
// tool count as not installed.
CleanupPlanner::CleanupPlanner(std::string home, DiskProtectedList protectedList, LeftoverRuleSet ruleSet,
                               ToolLocator* tools)
    : home_(std::move(home)), protectedList_(std::move(protectedList)), ruleSet_(std::move(ruleSet)),
      tools_(tools) {}

CleanupPlanner CleanupPlanner::forHomes(const RealHomes& homes, const std::vector<std::string>& userPaths,
                                        LeftoverRuleSet ruleSet, ToolLocator* tools) {
    return CleanupPlanner(homes.home, DiskProtectedList::forHomes(homes, userPaths), std::move(ruleSet),
                          tools);
}

// Runs the cheap checks first and walks the folder only once its identity is confirmed. The first
// failure decides the reason shown.
CleanupPlanner::Preflight CleanupPlanner::preflight(const DiskItem& item,
                                                    const DiskProtectedList& protectedList,
                                                    const LeftoverRule* rule, const LivenessInput& input,
                                                    std::optional<bool> forTrash, Timestamp now) {
    if (!rule) return skip(ruleChanged);
    // An empty forTrash follows the item's own kind. A given value overrides it, so an item of
    // another kind can be checked as something to be trashed.
    const bool trashing = forTrash.value_or(item.clean.kind == Kind::trash);
    const bool worktree = isWorktree(item.clean.kind);

    // A relative path would be resolved against whatever folder we run in.
    if (!isAbsolute(item.path)) {
        // A tool command may go on without an absolute path, because the command does the work and
        // not the path. Only liveness is then checked, as there is no folder to compare.
        if (trashing || worktree) return skip(DiskProtectedList::notCleanable);
        return liveness(item, rule, input, now);
    }
    if (worktree && item.mainRepoPath && !isAbsolute(*item.mainRepoPath))
        return skip(DiskProtectedList::notCleanable);
    // A prune expects the folder to be gone, so it must branch off before the lstat below, which
    // would skip it as already gone. When the item is to be trashed instead, the folder has to
    // exist and the full checks apply.
    if (item.clean.kind == Kind::gitWorktreePrune && !trashing)
        return pruneLook(item, protectedList, rule, input, now);

    struct stat st {};
    if (::lstat(item.path.c_str(), &st) != 0) return skip(alreadyGone);
    if (S_ISLNK(st.st_mode)) return skip(nowSymlink);
    if (!item.identity) return skip(noIdentity);
    const FileIdentity current = identityOf(st);
    // Compares device and inode, so another folder put at the same path since the scan is refused
    // even though the path matches.
    if (current != *item.identity) return skip(changed);

    const Measurement measured = DiskWalker::measure(item.path);
    if (measured.noAccess) return skip(unreadable);
    // Git found by either the scan or this walk counts, so the protected list is asked with the
    // more cautious answer.
    const bool containsGit = item.containsGit || measured.containsGit;
    if (auto reason = protectedList.reason(item.path, containsGit, trashing))
        return Preflight::skip(std::move(*reason));
    // Allows one second of difference between the two times. With a scanned time of 1000.0, a
    // newest file at 1000.8 passes and one at 1001.5 skips the item. If either time is missing,
    // the test is passed over.
    if (item.category == DiskCategory::agentHistory && item.modified && measured.newest &&
        *measured.newest > *item.modified + 1.0)
        return skip(chatUsed);

    // Gives the liveness check the folder's present times and contents. The copy ends here: make
    // hands resolve the item as scanned, and that is what the plan stores.
    DiskItem refreshed = item;
    if (measured.newest) refreshed.modified = measured.newest;
    refreshed.identity = current;
    refreshed.containsGit = containsGit;
    return liveness(refreshed, rule, input, now);
}

// Returns either a step or a skip reason; callers must test step first. A missing tool is a normal
// outcome and not an exception.
CleanupPlanner::Resolution CleanupPlanner::resolve(const DiskItem& item) const {
    const double timeout =
        item.category == DiskCategory::docker || item.tool == "simctl" ? longTimeout : defaultTimeout;
    const auto command = commandArgv(item);
    const auto locate = [&](const std::string& name) -> std::optional<std::string> {
        if (!tools_) return std::nullopt;
        return tools_->locate(name);
    };
    const auto makeStep = [&](CleanupStep::Action action) {
        CleanupStep step;
        step.item = item;
        step.action = action;
        step.timeout = timeout;
        return step;
    };

    switch (item.clean.kind) {
    case Kind::toolCommand: {
        if (!command || command->empty()) return {std::nullopt, "No command for this item"};
        const std::string& tool = command->front();
        if (auto program = locate(tool)) {
            CleanupStep step = makeStep(CleanupStep::Action::toolCommand);
            // The first word becomes the located path because the launcher refuses a program that
            // isn't absolute.
            step.argv = located(*program, *command);
            return {step, {}};
        }
        // Without its tool, the item can still go to the Trash if the protected list allows
        // trashing. That has to be asked anew, since preflight asked about a tool command and not
        // a trash. The walk runs only when the scan saw no git.
        if (isAbsolute(item.path)) {
            const bool containsGit = item.containsGit || DiskWalker::measure(item.path).containsGit;
            if (!protectedList_.reason(item.path, containsGit, true)) {
                CleanupStep step = makeStep(CleanupStep::Action::trash);
                step.note = tool + " isn't installed, so this moves to the Trash";
                // Undoes the long timeout that makeStep gives docker and simctl items, since the
                // tool no longer runs.
                step.timeout = defaultTimeout;
                return {step, {}};
            }
        }
        return {std::nullopt, tool + " isn't installed"};
    }
    case Kind::trash: {
        CleanupStep step = makeStep(CleanupStep::Action::trash);
        step.timeout = defaultTimeout;
        // An empty stop command stops nothing: treated as none.
        const auto& stop = item.clean.stopFirst;
        if (!stop || stop->empty()) return {step, {}};
        if (auto program = locate(stop->front())) {
            step.stopFirst = located(*program, *stop);
            return {step, {}};
        }
        // The item is skipped rather than trashed without the stop, which would move the folder
        // while its tool may still be using it.
        return {std::nullopt, stop->front() + " isn't on your PATH, so Havlorn can't stop it first"};
    }
    case Kind::gitWorktreeRemove:
    case Kind::gitWorktreePrune: {
        if (!command || command->empty()) return {std::nullopt, std::string(noMainRepo)};
        // Looks up git by its fixed name, not by the command's first word, which located drops.
        auto git = locate("git");
        if (!git) return {std::nullopt, "git isn't installed"};
        CleanupStep step =
            makeStep(item.clean.kind == Kind::gitWorktreeRemove ? CleanupStep::Action::gitWorktreeRemove
                                                                : CleanupStep::Action::gitWorktreePrune);
        step.argv = located(*git, *command);
        return {step, {}};
    }
    // make handles both kinds before calling resolve, so they get here only from another caller.
    case Kind::copyOnly:
    case Kind::none:
        break;
    }
    return {std::nullopt, "Report only"};
}

// Works through the items in the given order, and each list keeps that order. One item's skip
// doesn't affect the others.
CleanupPlan CleanupPlanner::make(const std::vector<DiskItem>& items, const LivenessInput& input,
                                 const ProcessSnapshot* snapshot, Timestamp now) const {
    CleanupPlan plan;
    plan.id = uuid::make();
    plan.createdAt = now;
    plan.home = home_;

    for (const DiskItem& item : items) {
        // Comes before the clean kind, so a report-only item is skipped even if it carries a
        // command or could be trashed.
        if (item.safety == DiskSafety::reportOnly) {
            plan.skipped.push_back({item, "Report only"});
            continue;
        }
        // continue moves on to the next item, while break only leaves the switch and goes on to
        // preflight. A kind that changes the disk must therefore use break.
        switch (item.clean.kind) {
        case Kind::copyOnly:
            // Copy-only commands get no preflight and no tool lookup; they are quoted into one
            // shell line for the user to run.
            if (auto command = commandArgv(item)) plan.copyOnly.push_back({item, ShellQuote::line(*command)});
            continue;
        case Kind::none:
            plan.skipped.push_back({item, "Report only"});
            continue;
        case Kind::toolCommand:
        case Kind::trash:
        case Kind::gitWorktreeRemove:
        case Kind::gitWorktreePrune:
            break;
        }
        const Preflight verdict =
            preflight(item, protectedList_, ruleSet_[item.ruleID], input, std::nullopt, now);
        if (verdict.skipReason) {
            plan.skipped.push_back({item, *verdict.skipReason});
            // Holders are gathered for any preflight skip, not just a liveness one, but not when
            // resolve fails. item.id ties each process to its skipped item, so a process holding
            // two skipped folders is listed twice. Without a snapshot, or with a relative path,
            // none are listed.
            if (snapshot && isAbsolute(item.path))
                for (const ProcessRecord& record : LivenessGuard::holders(item.path, *snapshot))
                    plan.holders.push_back({record.pid(), record.identity.startTime, record.name, item.id});
            continue;
        }
        Resolution resolution = resolve(item);
        if (resolution.step)
            plan.steps.push_back(std::move(*resolution.step));
        else
            plan.skipped.push_back({item, std::move(resolution.skipReason)});
    }
    return plan;
}

} // namespace havlorn
